#pragma once
// The errors of a finished HTTP request: libcurl's result and the response received, told in
// the words of this program. Breaks (the connection cut under a response) are ETransferBroken,
// so that a run with retries goes on from the bytes held; unreachable sites EConnectFailed.
#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "protocols/http/HttpResponseHead.h"

// What is known of a request once libcurl has finished it.
struct THttpOutcome {
    CURLcode Code = CURLE_OK;
    std::string ErrorText;  // libcurl's error buffer, empty when it wrote none
    const THttpResponseHead* Head = nullptr;
    bool AwaitingTunnel = false;  // the proxy's answer to CONNECT had not ended
    int64_t Received = 0;         // body bytes received
    int64_t Offset = 0;           // bytes held when a resumed GET began
    std::string Host;             // the host last asked, for a certificate's failure
    long VerifyResult = 0;        // the TLS library's verification result
    std::string CaFile;
};

// Raises what went wrong in outcome, if anything; a 416 to a resumed GET raises EResumeRefused,
// a 429 or 503 EServerBusy with the wait its Retry-After asks for.
void RaiseFailure(const THttpOutcome& outcome);

// The message of a transfer that received nothing for seconds.
std::string StallMessage(int seconds);
