#include "tests/peers/ScriptedHttpServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {
constexpr int kStopCheckMs = 20;
// A stalling answer ends after this long, so that a client that never gives up fails its test
// instead of hanging it.
constexpr auto kStallLimit = std::chrono::seconds(20);

// A socket listening on a free port of 127.0.0.1 with the given backlog; sets port.
int LoopbackListener(int backlog, int& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) ::close(listener);
        throw std::runtime_error("scripted server cannot listen");
    }
    port = ntohs(address.sin_port);
    return listener;
}
}  // namespace

TScriptedHttpServer::TScriptedHttpServer(TScript script) : FScript(std::move(script)) {
    FListener = LoopbackListener(16, FPort);
    FThread = std::thread([this] { Serve(); });
}

TScriptedHttpServer::~TScriptedHttpServer() {
    FStopping = true;
    FThread.join();
    ::close(FListener);
}

std::vector<std::string> TScriptedHttpServer::Requests() {
    std::lock_guard lock(FMutex);
    return FRequests;
}

// Accepts connections until the server is stopped.
void TScriptedHttpServer::Serve() {
    while (!FStopping) {
        pollfd waiting{FListener, POLLIN, 0};
        if (::poll(&waiting, 1, kStopCheckMs) <= 0) continue;
        int connection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Answer(connection);
        ::close(connection);
    }
}

// Reads one request's head and carries out the scripted answer.
void TScriptedHttpServer::Answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<size_t>(got));
    }
    int index = 0;
    {
        std::lock_guard lock(FMutex);
        index = static_cast<int>(FRequests.size());
        FRequests.push_back(request);
    }
    THttpAnswer answer = FScript(index, request);
    const auto giveUp = std::chrono::steady_clock::now() + kStallLimit;
    Send(connection, answer, giveUp);
    if (answer.HoldOpen) HoldUntilClosed(connection, giveUp);
}

// Keeps connection open and silent until the client closes it, the server stops or giveUp.
void TScriptedHttpServer::HoldUntilClosed(int connection, TClock::time_point giveUp) const {
    char byte;
    while (TClock::now() < giveUp && !FStopping) {
        pollfd entry{connection, POLLIN, 0};
        if (::poll(&entry, 1, kStopCheckMs) > 0 && ::recv(connection, &byte, 1, 0) <= 0) return;
    }
}

// Sends the answer's bytes, all at once or one at a time until giveUp.
void TScriptedHttpServer::Send(int connection, const THttpAnswer& answer,
                               TClock::time_point giveUp) {
    if (answer.BytePauseMs <= 0) {
        ::send(connection, answer.Bytes.data(), answer.Bytes.size(), MSG_NOSIGNAL);
        return;
    }
    for (char byte : answer.Bytes) {
        if (::send(connection, &byte, 1, MSG_NOSIGNAL) != 1) return;
        auto next = TClock::now() + std::chrono::milliseconds(answer.BytePauseMs);
        if (!PauseUntil(std::min(next, giveUp)) || next > giveUp) return;
    }
}

// Waits until end; false, early, when the server is being stopped.
bool TScriptedHttpServer::PauseUntil(TClock::time_point end) const {
    while (TClock::now() < end) {
        if (FStopping) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
    }
    return !FStopping;
}

TFullListener::TFullListener() {
    FListener = LoopbackListener(0, FPort);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(FPort));
    for (int& filler : FFillers) {
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
}

TFullListener::~TFullListener() {
    for (int filler : FFillers) ::close(filler);
    ::close(FListener);
}

std::string Response(const std::string& status, const std::string& headers,
                     const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

std::string WithLength(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}
