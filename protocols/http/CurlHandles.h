/*
 * Stateless deleters tie each handle type to its libcurl cleanup call at compile time; unique_ptr
 * skips them when a handle is null.
 */
#pragma once
// Owning handles for libcurl's objects, so each is cleaned up exactly once.
#include <curl/curl.h>

#include <memory>

struct TCurlEasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct TCurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct TCurlShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
// Frees every node from the head on, so one handle must own the head and no other node a handle.
struct TCurlListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using TCurlEasy = std::unique_ptr<CURL, TCurlEasyCleanup>;
using TCurlMulti = std::unique_ptr<CURLM, TCurlMultiCleanup>;
using TCurlShare = std::unique_ptr<CURLSH, TCurlShareCleanup>;
using TCurlList = std::unique_ptr<curl_slist, TCurlListCleanup>;
