#pragma once
// Scripted HTTP peers on 127.0.0.1 for exact conversations and for peers that stall: a server
// that answers each request from a script (at once, one byte at a time, or not at all, keeping
// the connection open), and a listener whose accept queue is full, so that a connection
// attempt never gets an answer.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "site/OurSite.h"

// What the server does with one request.
struct THttpAnswer {
    THttpAnswer(std::string bytes = "") : Bytes(std::move(bytes)) {}

    std::string Bytes;
    int BytePauseMs = 0;    // more than 0: the bytes go one at a time, with this pause after each
    bool HoldOpen = false;  // after the bytes the connection stays open and silent until the
                            // client closes it
    // A stalling answer (paced or held) gives up after 20 s and closes the connection.
};

// Answers each connection's one request from the script, then closes the connection (or
// holds it until the server stops).
class TScriptedHttpServer {
  public:
    using TScript = std::function<THttpAnswer(int index, const std::string& request)>;

    explicit TScriptedHttpServer(TScript script);
    ~TScriptedHttpServer();
    TScriptedHttpServer(const TScriptedHttpServer&) = delete;
    TScriptedHttpServer& operator=(const TScriptedHttpServer&) = delete;

    int Port() const { return FPort; }
    // The heads of the requests received so far, whole.
    std::vector<std::string> Requests();

  private:
    void Serve();
    void Answer(int connection);
    using TClock = std::chrono::steady_clock;

    void Send(int connection, const THttpAnswer& answer, TClock::time_point giveUp);
    bool PauseUntil(TClock::time_point end) const;
    void HoldUntilClosed(int connection, TClock::time_point giveUp) const;

    TScript FScript;
    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStopping{false};
    std::mutex FMutex;
    std::vector<std::string> FRequests;
    std::thread FThread;
};

// A loopback listener whose accept queue is full, so that further connection attempts hang.
class TFullListener {
  public:
    TFullListener();
    ~TFullListener();
    TFullListener(const TFullListener&) = delete;
    TFullListener& operator=(const TFullListener&) = delete;
    int Port() const { return FPort; }

  private:
    int FListener = -1;
    int FPort = 0;
    int FFillers[4] = {};
};

// A response that closes its connection, with the given status line, extra headers and body.
std::string Response(const std::string& status, const std::string& headers,
                     const std::string& body);

// The Content-Length header line of body.
std::string WithLength(const std::string& body);

// An HTTP site on server's port of 127.0.0.1.
inline TOurSite SiteOn(const TScriptedHttpServer& server) {
    TOurSite site;
    site.SiteType = stHTTP;
    site.Host = "127.0.0.1:" + std::to_string(server.Port());
    return site;
}
