#include "protocols/ftp/FtpTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>

#include "protocols/ProtocolBase.h"
#include "protocols/http/HttpTlsFailure.h"

namespace {

// The TLS library's latest error in its own words, for the end of a message.
std::string LibraryErrorText() {
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    if (error == 0) return "the connection was closed during the TLS handshake";
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

// Whether host is an IPv4 or IPv6 address rather than a name.
bool IsAddress(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Keeps each session the server hands out, so that the next data connection resumes the newest
// (with TLS 1.3 the server sends them after the handshake).
int KeepNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* context = static_cast<TFtpTlsContext*>(SSL_get_app_data(ssl));
    if (!context) return 0;
    context->KeepSession(session);
    return 1;  // the reference is ours now
}

// Sets ssl up to check the server's certificate for host and to name host to the server.
void CheckPeerFor(SSL* ssl, const std::string& host) {
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (IsAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl, host.c_str());
        SSL_set_tlsext_host_name(ssl, host.c_str());
    }
}

// The message of a handshake that failed with result, for host.
std::string HandshakeFailure(SSL* ssl, const std::string& host) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK)
        return CertificateFailureMessage(
            host, verify,
            std::string("SSL certificate problem: ") + X509_verify_cert_error_string(verify));
    return "The TLS connection to " + host + " failed: " + LibraryErrorText();
}

}  // namespace

TFtpTlsContext::TFtpTlsContext(std::string host, const std::string& caFile)
    : FHost(std::move(host)), FContext(SSL_CTX_new(TLS_client_method())) {
    if (!FContext) throw ETlsRefused("TLS cannot be set up: " + LibraryErrorText());
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(FContext);
    if (!caFile.empty() && SSL_CTX_load_verify_locations(FContext, caFile.c_str(), nullptr) != 1) {
        const std::string reason = LibraryErrorText();
        SSL_CTX_free(FContext);
        throw ETlsRefused("The CaFile " + caFile + " cannot be read: " + reason);
    }
    SSL_CTX_set_mode(FContext, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A connection that ends without the TLS goodbye ends as a plain one: the size check tells
    // a cut transfer.
    SSL_CTX_set_options(FContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_session_cache_mode(FContext,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(FContext, KeepNewSession);
}

TFtpTlsContext::~TFtpTlsContext() {
    if (FSession) SSL_SESSION_free(FSession);
    SSL_CTX_free(FContext);
}

void TFtpTlsContext::KeepSession(SSL_SESSION* session) {
    if (FSession) SSL_SESSION_free(FSession);
    FSession = session;
}

TFtpTls::TFtpTls(TFtpTlsContext& context, const TFtpSocket& socket, bool resume)
    : FHost(context.Host()), FSsl(SSL_new(context.Get())) {
    if (!FSsl) throw ETlsRefused("TLS cannot be set up: " + LibraryErrorText());
    SSL_set_fd(FSsl, socket.Fd());
    CheckPeerFor(FSsl, context.Host());
    if (resume && context.ResumableSession()) SSL_set_session(FSsl, context.ResumableSession());
    // A server may take each session once only (TLS 1.3 tickets): the newest, from whichever
    // connection, is the next one resumed.
    SSL_set_app_data(FSsl, &context);
}

bool TFtpTls::TryHandshake() {
    ERR_clear_error();
    const int result = SSL_connect(FSsl);
    if (result == 1) return true;
    const int error = SSL_get_error(FSsl, result);
    FAwaited = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (FAwaited == 0) throw ETlsRefused(HandshakeFailure(FSsl, FHost));
    return false;
}

void TFtpTls::Handshake(const TFtpSocket& socket, const TFtpWait& wait) {
    while (!TryHandshake())
        if (!WaitForSocket(socket, FAwaited, wait)) throw EIdClosedSocket();
}

TFtpTls::~TFtpTls() {
    SSL_set_app_data(FSsl, nullptr);
    SSL_free(FSsl);
}

ssize_t TFtpTls::Receive(void* buffer, size_t size, const std::string& what) {
    FAwaited = POLLIN;
    ERR_clear_error();
    return Outcome(SSL_read(FSsl, buffer, static_cast<int>(size)), what);
}

ssize_t TFtpTls::Send(const void* data, size_t size, const std::string& what) {
    FAwaited = POLLOUT;
    ERR_clear_error();
    return Outcome(SSL_write(FSsl, data, static_cast<int>(size)), what);
}

// The recv-like outcome of an SSL_read or SSL_write that returned result.
ssize_t TFtpTls::Outcome(int result, const std::string& what) {
    if (result > 0) return result;
    switch (SSL_get_error(FSsl, result)) {
        case SSL_ERROR_WANT_READ:
            FAwaited = POLLIN;
            errno = EAGAIN;
            return -1;
        case SSL_ERROR_WANT_WRITE:
            FAwaited = POLLOUT;
            errno = EAGAIN;
            return -1;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_SYSCALL:
            // A peer that closes without ending its TLS session: as a plain connection's end.
            if (ERR_peek_error() == 0 && errno == 0) return 0;
            if (ERR_peek_error() == 0) throw ETransferBroken(OSErrorText(what, errno));
            [[fallthrough]];
        default:
            throw ETransferBroken(what + ": " + LibraryErrorText());
    }
}

void TFtpTls::Shutdown() {
    ERR_clear_error();
    SSL_shutdown(FSsl);
    ERR_clear_error();
}
