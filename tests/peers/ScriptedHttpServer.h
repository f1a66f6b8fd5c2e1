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

// What the server does with one request.
struct THttpAnswer {
    THttpAnswer(std::string bytes = "") : Bytes(std::move(bytes)) {}

    std::string Bytes;
    int BytePauseMs = 0;    // more than 0: the bytes go one at a time, with this pause after each
    bool HoldOpen = false;  // after the bytes the connection stays open and silent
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

    int Port() const { return port_; }
    // The heads of the requests received so far, whole.
    std::vector<std::string> Requests();

  private:
    void Serve();
    void Answer(int connection);
    using TClock = std::chrono::steady_clock;

    void Send(int connection, const THttpAnswer& answer, TClock::time_point giveUp);
    bool PauseUntil(TClock::time_point end) const;

    TScript script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A loopback listener whose accept queue is full, so that further connection attempts hang.
class TFullListener {
  public:
    TFullListener();
    ~TFullListener();
    TFullListener(const TFullListener&) = delete;
    TFullListener& operator=(const TFullListener&) = delete;
    int Port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    int fillers_[4] = {};
};

// A response that closes its connection, with the given status line, extra headers and body.
std::string Response(const std::string& status, const std::string& headers,
                     const std::string& body);

// The Content-Length header line of body.
std::string WithLength(const std::string& body);
