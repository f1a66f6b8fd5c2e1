#include "protocols/http/HttpFailure.h"

#include "protocols/ProtocolBase.h"
#include "protocols/http/HttpResumeRules.h"
#include "protocols/http/HttpTlsFailure.h"

namespace {
// The message of a body that ended before the end its response announced.
std::string ShortBodyMessage(int64_t received, int64_t announced) {
    std::string amount = std::to_string(received);
    if (announced >= 0) amount += " of " + std::to_string(announced);
    return "The connection closed after " + amount +
           " bytes of the response body; the download is incomplete.";
}

// libcurl's text for a failed transfer, never empty.
std::string CurlText(const THttpOutcome& outcome) {
    return outcome.ErrorText.empty() ? curl_easy_strerror(outcome.Code) : outcome.ErrorText;
}

// The status line as a message, or what stands in for one the server never sent.
std::string StatusMessage(const THttpResponseHead& head) {
    return head.StatusLine().empty() ? "The server sent no response." : head.StatusLine();
}

// Raises the failure libcurl reported.
void RaiseCurlFailure(const THttpOutcome& outcome) {
    switch (outcome.Code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            throw Exception("IOHandler value is not valid");  // a scheme not allowed here
        case CURLE_PEER_FAILED_VERIFICATION:
            throw Exception(CertificateFailureMessage(outcome.Host, outcome.VerifyResult,
                                                      outcome.ErrorText));
        case CURLE_SSL_CACERT_BADFILE:
            throw Exception("Cannot read the certificates of CaFile " + outcome.CaFile + ": " +
                            outcome.ErrorText);
        case CURLE_OPERATION_TIMEDOUT:
            // The only time limit libcurl keeps is the connect's.
            throw EConnectFailed("Connect timed out.");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            throw EConnectFailed(CurlText(outcome));
        case CURLE_PARTIAL_FILE:
            throw ETransferBroken(
                ShortBodyMessage(outcome.Received, outcome.Head->ContentLength()));
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            throw ETransferBroken(CurlText(outcome));
        default:
            throw Exception(CurlText(outcome));
    }
}
}  // namespace

void RaiseFailure(const THttpOutcome& outcome) {
    const THttpResponseHead& head = *outcome.Head;
    // A proxy that refused the tunnel is told by its status line, as for plain HTTP.
    if (outcome.Code != CURLE_OK && outcome.AwaitingTunnel && head.Complete())
        throw Exception(head.StatusLine());
    // A cut between the status line and the blank line leaves a response without its end.
    if (!head.StatusLine().empty() && !head.Complete())
        throw ETransferBroken("The connection closed inside the response head.");
    if (outcome.Code != CURLE_OK) RaiseCurlFailure(outcome);
    if (outcome.Offset > 0 && head.StatusCode() == kRangeNotSatisfiable)
        throw EResumeRefused("The server has no bytes after the " +
                             std::to_string(outcome.Offset) + " held.");
    if (!head.Success()) throw Exception(StatusMessage(head));
}

std::string StallMessage(int seconds) {
    return "No data arrived for " + std::to_string(seconds) + " s.";
}
