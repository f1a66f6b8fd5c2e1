#pragma once
// The wait loop of one transfer on libcurl's multi interface: waits in slices of at most
// kPumpSliceMs, processing the window's events between slices.
#include <curl/curl.h>

#include <optional>

// Runs easy on multi until it ends and returns its result; returns nothing when stop was set
// by an event processed between slices. The easy handle is detached from multi either way.
std::optional<CURLcode> RunTransfer(CURLM* multi, CURL* easy, const bool& stop);
