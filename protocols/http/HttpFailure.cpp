#include "protocols/http/HttpFailure.h"

#include <algorithm>
#include <ctime>

#include "protocols/ProtocolBase.h"
#include "protocols/http/HttpResumeRules.h"
#include "protocols/http/HttpTlsFailure.h"

namespace {
constexpr int kTooManyRequests = 429;
constexpr int kServiceUnavailable = 503;
// What stands for a Retry-After of more digits than an integer holds: longer than any wait.
constexpr int64_t kLongRetryAfterSeconds = 999999999;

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

// The seconds a Retry-After value asks to wait: a number of seconds or an HTTP date; -1 when
// absent or unreadable, 0 for a date already past.
int64_t RetryAfterSeconds(const std::string& value, time_t now) {
    if (value.empty()) return -1;
    if (value.find_first_not_of("0123456789") == std::string::npos)
        return value.size() > 9 ? kLongRetryAfterSeconds : std::stoll(value);
    const time_t date = curl_getdate(value.c_str(), nullptr);
    return date < 0 ? -1 : std::max<int64_t>(0, date - now);
}

// Raises the failure libcurl reported.
void RaiseCurlFailure(const THttpOutcome& outcome) {
    switch (outcome.Code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            throw Exception("IOHandler value is not valid");  // a scheme not allowed here
        case CURLE_PEER_FAILED_VERIFICATION:
            throw Exception(
                CertificateFailureMessage(outcome.Host, outcome.VerifyResult, outcome.ErrorText));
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
        throw Exception(StatusMessage(head));
    // A cut between the status line and the blank line leaves a response without its end.
    if (!head.StatusLine().empty() && !head.Complete())
        throw ETransferBroken("The connection closed inside the response head.");
    if (outcome.Code != CURLE_OK) RaiseCurlFailure(outcome);
    if (outcome.Offset > 0 && head.StatusCode() == kRangeNotSatisfiable)
        throw EResumeRefused("The server has no bytes after the " + std::to_string(outcome.Offset) +
                             " held.");
    if (head.StatusCode() == kTooManyRequests || head.StatusCode() == kServiceUnavailable)
        throw EServerBusy(StatusMessage(head), RetryAfterSeconds(head.RetryAfter(), time(nullptr)));
    if (!head.Success()) throw Exception(StatusMessage(head));
}

std::string StallMessage(int seconds) {
    return "No data arrived for " + std::to_string(seconds) + " s.";
}
