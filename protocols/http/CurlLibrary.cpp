// The libcurl functions the HTTP client calls, each passing the call on to the library, which
// the first of them loads. A library that cannot be loaded raises an Exception from that first
// call, which the run shows as for any other failure of the site.
#define CURL_DISABLE_TYPECHECK  // the definitions below, not the checking macros of the header
#include "protocols/http/CurlLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

#include "platform/Exception.h"
#include "protocols/LoadedLibrary.h"

namespace {

// The library's functions, as it defines them.
struct TCurlFunctions {
    decltype(&curl_easy_init) EasyInit;
    decltype(&curl_easy_cleanup) EasyCleanup;
    decltype(&curl_easy_setopt) EasySetopt;
    decltype(&curl_easy_getinfo) EasyGetinfo;
    decltype(&curl_easy_strerror) EasyStrerror;
    decltype(&curl_multi_init) MultiInit;
    decltype(&curl_multi_cleanup) MultiCleanup;
    decltype(&curl_multi_add_handle) MultiAddHandle;
    decltype(&curl_multi_remove_handle) MultiRemoveHandle;
    decltype(&curl_multi_perform) MultiPerform;
    decltype(&curl_multi_poll) MultiPoll;
    decltype(&curl_multi_info_read) MultiInfoRead;
    decltype(&curl_multi_strerror) MultiStrerror;
    decltype(&curl_share_init) ShareInit;
    decltype(&curl_share_setopt) ShareSetopt;
    decltype(&curl_share_cleanup) ShareCleanup;
    decltype(&curl_slist_append) SlistAppend;
    decltype(&curl_slist_free_all) SlistFreeAll;
    decltype(&curl_url) Url;
    decltype(&curl_url_set) UrlSet;
    decltype(&curl_url_get) UrlGet;
    decltype(&curl_url_cleanup) UrlCleanup;
    decltype(&curl_free) Free;
    decltype(&curl_getdate) Getdate;
};

bool TakeAll(void* library, TCurlFunctions& curl, std::string& failure) {
    return TakeFunction(library, "curl_easy_init", curl.EasyInit, failure) &&
           TakeFunction(library, "curl_easy_cleanup", curl.EasyCleanup, failure) &&
           TakeFunction(library, "curl_easy_setopt", curl.EasySetopt, failure) &&
           TakeFunction(library, "curl_easy_getinfo", curl.EasyGetinfo, failure) &&
           TakeFunction(library, "curl_easy_strerror", curl.EasyStrerror, failure) &&
           TakeFunction(library, "curl_multi_init", curl.MultiInit, failure) &&
           TakeFunction(library, "curl_multi_cleanup", curl.MultiCleanup, failure) &&
           TakeFunction(library, "curl_multi_add_handle", curl.MultiAddHandle, failure) &&
           TakeFunction(library, "curl_multi_remove_handle", curl.MultiRemoveHandle, failure) &&
           TakeFunction(library, "curl_multi_perform", curl.MultiPerform, failure) &&
           TakeFunction(library, "curl_multi_poll", curl.MultiPoll, failure) &&
           TakeFunction(library, "curl_multi_info_read", curl.MultiInfoRead, failure) &&
           TakeFunction(library, "curl_multi_strerror", curl.MultiStrerror, failure) &&
           TakeFunction(library, "curl_share_init", curl.ShareInit, failure) &&
           TakeFunction(library, "curl_share_setopt", curl.ShareSetopt, failure) &&
           TakeFunction(library, "curl_share_cleanup", curl.ShareCleanup, failure) &&
           TakeFunction(library, "curl_slist_append", curl.SlistAppend, failure) &&
           TakeFunction(library, "curl_slist_free_all", curl.SlistFreeAll, failure) &&
           TakeFunction(library, "curl_url", curl.Url, failure) &&
           TakeFunction(library, "curl_url_set", curl.UrlSet, failure) &&
           TakeFunction(library, "curl_url_get", curl.UrlGet, failure) &&
           TakeFunction(library, "curl_url_cleanup", curl.UrlCleanup, failure) &&
           TakeFunction(library, "curl_free", curl.Free, failure) &&
           TakeFunction(library, "curl_getdate", curl.Getdate, failure);
}

// Loads name into curl: "" when every function is there, else the text shown to the user.
std::string Load(const char* name, TCurlFunctions& curl) {
    std::string failure;
    void* library = LoadLibrary(name, failure);
    if (library != nullptr && TakeAll(library, curl, failure)) return "";
    return std::string("HTTP sites cannot be reached: the library ") + name +
           " cannot be loaded (Debian package libcurl4): " + failure;
}

// The loaded library's functions; the first call loads it, and raises the reason when it
// cannot (every later call raises it again).
const TCurlFunctions& Curl() {
    static TCurlFunctions curl{};
    static const std::string failure = Load(kCurlLibraryName, curl);
    if (!failure.empty()) throw Exception(failure);
    return curl;
}

}  // namespace

std::string TryCurlLibrary(const char* name) {
    TCurlFunctions curl{};
    return Load(name, curl);
}

extern "C" {

CURL* curl_easy_init() {
    return Curl().EasyInit();
}
void curl_easy_cleanup(CURL* easy) {
    Curl().EasyCleanup(easy);
}
const char* curl_easy_strerror(CURLcode code) {
    return Curl().EasyStrerror(code);
}

// The one value after option has the type its number's range gives, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
    va_list value;
    va_start(value, option);
    const auto set = Curl().EasySetopt;
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = set(easy, option, va_arg(value, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        result = set(easy, option, va_arg(value, curl_off_t));
    else
        result = set(easy, option, va_arg(value, void*));  // an object, function or blob
    va_end(value);
    return result;
}

// Every value asked for is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
    va_list value;
    va_start(value, info);
    const CURLcode result = Curl().EasyGetinfo(easy, info, va_arg(value, void*));
    va_end(value);
    return result;
}

CURLM* curl_multi_init() {
    return Curl().MultiInit();
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
    return Curl().MultiCleanup(multi);
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    return Curl().MultiAddHandle(multi, easy);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    return Curl().MultiRemoveHandle(multi, easy);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return Curl().MultiPerform(multi, running);
}
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned count, int timeoutMs,
                          int* ready) {
    return Curl().MultiPoll(multi, extra, count, timeoutMs, ready);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return Curl().MultiInfoRead(multi, left);
}
const char* curl_multi_strerror(CURLMcode code) {
    return Curl().MultiStrerror(code);
}

CURLSH* curl_share_init() {
    return Curl().ShareInit();
}
CURLSHcode curl_share_cleanup(CURLSH* share) {
    return Curl().ShareCleanup(share);
}

// What to share or stop sharing is an int; the other options take a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    va_list value;
    va_start(value, option);
    const auto set = Curl().ShareSetopt;
    CURLSHcode result;
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        result = set(share, option, va_arg(value, int));
    else
        result = set(share, option, va_arg(value, void*));
    va_end(value);
    return result;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return Curl().SlistAppend(list, text);
}
void curl_slist_free_all(curl_slist* list) {
    Curl().SlistFreeAll(list);
}

CURLU* curl_url() {
    return Curl().Url();
}
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned flags) {
    return Curl().UrlSet(url, part, text, flags);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned flags) {
    return Curl().UrlGet(url, part, text, flags);
}
void curl_url_cleanup(CURLU* url) {
    Curl().UrlCleanup(url);
}
void curl_free(void* pointer) {
    Curl().Free(pointer);
}
time_t curl_getdate(const char* text, const time_t* unused) {
    return Curl().Getdate(text, unused);
}

}  // extern "C"
