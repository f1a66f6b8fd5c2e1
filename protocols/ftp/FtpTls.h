#pragma once
// TLS for FTP connections (RFC 4217), on the client's non-blocking sockets: every handshake,
// read and write waits in the same slices as the rest of the client, so the window stays alive
// and a cancel ends the wait. Certificates are checked against the system's store and an
// optional extra bundle, and the host name is checked, as for https sites.
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/Exception.h"
#include "protocols/ftp/FtpSocket.h"
#include "protocols/ftp/FtpWait.h"

// How a site's FTP session is protected.
enum class TFtpTlsMode {
    None,      // plain FTP
    Explicit,  // ftpes://: AUTH TLS after the greeting
    Implicit,  // ftps://: TLS from the first byte
};

// What every TLS connection of one FTP session shares: the trusted certificates, the server's
// name, and the session's newest TLS session, which each data connection resumes (servers such
// as vsftpd refuse a data connection that does not).
class TFtpTlsContext {
  public:
    // host is the name (or address) the certificate must be issued for; caFile, when not empty,
    // a PEM bundle trusted besides the system's certificates.
    TFtpTlsContext(std::string host, const std::string& caFile);
    ~TFtpTlsContext();
    TFtpTlsContext(const TFtpTlsContext&) = delete;
    TFtpTlsContext& operator=(const TFtpTlsContext&) = delete;

    const std::string& Host() const { return FHost; }
    SSL_CTX* Get() const { return FContext; }
    // The newest session the server handed out, to resume on a data connection; null before
    // the first.
    SSL_SESSION* ResumableSession() const { return FSession; }
    // Keeps session (taking its reference) as the one to resume.
    void KeepSession(SSL_SESSION* session);

  private:
    std::string FHost;
    SSL_CTX* FContext = nullptr;
    SSL_SESSION* FSession = nullptr;
};

// TLS on one connected socket, this side the client.
class TFtpTls {
  public:
    // Readies TLS on socket; resume: resume the context's session (data connections).
    TFtpTls(TFtpTlsContext& context, const TFtpSocket& socket, bool resume);
    ~TFtpTls();
    TFtpTls(const TFtpTls&) = delete;
    TFtpTls& operator=(const TFtpTls&) = delete;

    // Takes the handshake as far as it goes without waiting; true once it is complete, else
    // AwaitedEvents tells what to wait for. Raises ETlsRefused with the reason a certificate is
    // refused for, or the TLS library's error.
    bool TryHandshake();
    // Makes the whole handshake, waiting on socket within the limits of wait; raises as
    // TryHandshake does, and EIdClosedSocket when the socket is closed meanwhile.
    void Handshake(const TFtpSocket& socket, const TFtpWait& wait);

    // As recv: bytes read, 0 at the peer's end, -1 with errno EAGAIN when nothing can be read
    // without waiting; raises ETransferBroken naming what for a broken connection.
    ssize_t Receive(void* buffer, size_t size, const std::string& what);
    // As send: bytes written, -1 with errno EAGAIN when nothing can be written now.
    ssize_t Send(const void* data, size_t size, const std::string& what);
    // Whether bytes are held decrypted that a wait on the socket would not see.
    bool HasPending() const { return SSL_pending(FSsl) > 0; }
    // The poll events to wait for before the next Receive or Send: what the last one needs to
    // go on (TLS may have to write to read, and to read to write).
    short AwaitedEvents() const { return FAwaited; }
    // Whether this connection resumed the session it was given.
    bool Resumed() const { return SSL_session_reused(FSsl) == 1; }
    // Tells the server, without waiting, that this side closes.
    void Shutdown();

  private:
    ssize_t Outcome(int result, const std::string& what);

    std::string FHost;
    SSL* FSsl = nullptr;
    short FAwaited = POLLIN;
};

// A TLS handshake that failed: the certificate was refused, or the TLS library gave up.
class ETlsRefused : public Exception {
  public:
    using Exception::Exception;
};
