#include "protocols/http/HttpTransfer.h"

#include <string>

#include "platform/Exception.h"
#include "platform/Pump.h"

namespace {
// Keeps easy attached to multi for the life of the object.
class TAttachedHandle {
  public:
    TAttachedHandle(CURLM* multi, CURL* easy) : FMulti(multi), FEasy(easy) {
        CURLMcode code = curl_multi_add_handle(multi, easy);
        if (code != CURLM_OK) throw Exception(curl_multi_strerror(code));
    }
    ~TAttachedHandle() { curl_multi_remove_handle(FMulti, FEasy); }
    TAttachedHandle(const TAttachedHandle&) = delete;
    TAttachedHandle& operator=(const TAttachedHandle&) = delete;

  private:
    CURLM* FMulti;
    CURL* FEasy;
};

// Lets the multi handle do its work and tells whether the transfer is still running.
bool Perform(CURLM* multi) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) throw Exception(curl_multi_strerror(code));
    return running > 0;
}

// The result of the finished transfer of easy.
CURLcode FinishedResult(CURLM* multi, CURL* easy) {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return message->data.result;
    }
    return CURLE_OK;
}
}  // namespace

std::optional<CURLcode> RunTransfer(CURLM* multi, CURL* easy,
                                    const std::function<bool()>& stopWanted) {
    TAttachedHandle attached(multi, easy);
    while (Perform(multi)) {
        const auto wait = TimeUntilPumpDue();
        if (wait.count() > 0)
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        PumpIfDue();
        if (stopWanted()) return std::nullopt;
    }
    if (stopWanted()) return std::nullopt;
    return FinishedResult(multi, easy);
}
