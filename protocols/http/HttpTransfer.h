#pragma once
// The wait loop of one transfer on libcurl's multi interface: waits in slices of at most
// kPumpSliceMs, processing the window's events between slices.
#include <curl/curl.h>

#include <functional>
#include <optional>

// Runs easy on multi until it ends and returns its result. After every slice it asks
// stopWanted, and returns nothing as soon as that answers yes (an event processed between
// slices asked to stop). The easy handle is detached from multi either way.
std::optional<CURLcode> RunTransfer(CURLM* multi, CURL* easy,
                                    const std::function<bool()>& stopWanted);
