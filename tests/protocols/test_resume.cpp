// Downloads that go on after a break, against scripted FTP and HTTP servers: the exact commands
// and headers that ask for the rest of a file, what the target holds afterwards when the server
// continues, refuses, or serves a changed file, and which failures count as breaks.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "protocols/ftp/ProtocolFTP.h"
#include "protocols/http/ProtocolHTTP.h"
#include "tests/peers/ScriptedFtpServer.h"
#include "tests/peers/ScriptedHttpServer.h"
#include "tests/protocols/test_ftp_support.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"

namespace {

const std::string kFile = "HELLOWORLD";
const std::string kModified = "213 20260101120000";
const std::string kVersion = "10 20260101120000";  // SIZE and MDTM of kFile on the FTP server

// The bytes of a memory stream.
std::string Text(const TMemoryStream& stream) {
    return {stream.Bytes().begin(), stream.Bytes().end()};
}

// A target that holds held from earlier attempts and stands at its end.
void Hold(TMemoryStream& target, const std::string& held) {
    target.WriteBuffer(held.data(), static_cast<int64_t>(held.size()));
}

// The commands from SIZE on, with the PORT argument's port bytes replaced by "p1,p2".
std::vector<std::string> TransferCommands(ScriptedFtpServer& server) {
    return WithoutPortNumbers(server.CommandsFrom("SIZE"));
}

struct TFtpResumeCase {
    const char* Name;
    std::string Held;     // what earlier attempts got
    std::string Version;  // the version they were of
    std::map<std::string, std::string> Replies;
    std::vector<std::string> Commands;  // from SIZE on
    std::string Note;                   // a status line the debug list must show, or ""
};

const std::string kSize = "SIZE DovazuVizu/Source/Source3/Source_3.lzh";
const std::string kMdtm = "MDTM DovazuVizu/Source/Source3/Source_3.lzh";
const std::string kPort = "PORT 127,0,0,1,p1,p2";
const std::string kRetr = "RETR DovazuVizu/Source/Source3/Source_3.lzh";
const std::string kChanged = "STATUS: The file has changed on the server; it comes whole.";

const TFtpResumeCase kFtpResumeCases[] = {
    {"continues_with_REST", "HELLO", kVersion, {}, {kSize, kMdtm, kPort, "REST 5", kRetr}, ""},
    {"nothing_held_asks_for_no_restart", "", "", {}, {kSize, kMdtm, kPort, kRetr}, ""},
    {"restart_refused_starts_over",
     "HELLO",
     kVersion,
     {{"REST", "502 REST not implemented."}},
     {kSize, kMdtm, kPort, "REST 5", kRetr},
     "STATUS: The server does not restart at byte 5; the file comes whole."},
    {"changed_size_starts_over",
     "HELLO",
     "9 20260101120000",
     {},
     {kSize, kMdtm, kPort, kRetr},
     kChanged},
    {"changed_time_starts_over",
     "HELLO",
     "10 20251231120000",
     {},
     {kSize, kMdtm, kPort, kRetr},
     kChanged},
    {"more_held_than_the_file_starts_over",
     "HELLOWORLD!",
     kVersion,
     {},
     {kSize, kMdtm, kPort, kRetr},
     kChanged},
    {"server_without_MDTM_continues",
     "HELLO",
     "10 ",
     {{"MDTM", "502 MDTM not implemented."}},
     {kSize, kMdtm, kPort, "REST 5", kRetr},
     ""},
};

// A client connected to a scripted server that serves kFile with its date, script setting the
// server further before it starts.
struct TFtpResumeSession {
    explicit TFtpResumeSession(const std::function<void(ScriptedFtpServer&)>& script) : Ftp(Host) {
        Server.FileData = kFile;
        Server.Replies["MDTM"] = kModified;
        script(Server);
        Server.Start();
        TOurSite site;
        site.Host = "127.0.0.1:" + std::to_string(Server.Port());
        Ftp.Connect(site);
    }

    ScriptedFtpServer Server;
    FakeProtocolHost Host;
    TDMP_FTP Ftp;
};

class FtpResume : public ::testing::TestWithParam<TFtpResumeCase> {};

}  // namespace

TEST_P(FtpResume, TargetEndsWithTheWholeFileOnceAndTheProgressCountsTheFile) {
    const TFtpResumeCase& c = GetParam();
    TFtpResumeSession session([&](ScriptedFtpServer& server) {
        for (const auto& [verb, reply] : c.Replies) server.Replies[verb] = reply;
    });
    ScriptedFtpServer& server = session.Server;
    FakeProtocolHost& host = session.Host;
    TMemoryStream target;
    Hold(target, c.Held);
    TResumePoint point;
    point.Version = c.Version;

    session.Ftp.DownloadResumable(kFtpFileName, target, point);

    EXPECT_EQ(Text(target), kFile);
    EXPECT_EQ(TransferCommands(server), c.Commands);
    EXPECT_EQ(point.TotalSize, 10);
    EXPECT_EQ(point.Version, c.Replies.count("MDTM") ? "10 " : kVersion);
    EXPECT_EQ(host.Events.front(), "begin 10");
    EXPECT_EQ(host.Events[host.Events.size() - 2], "update 10");
    if (!c.Note.empty()) {
        EXPECT_TRUE(host.Logged(c.Note)) << c.Note;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpResume, ::testing::ValuesIn(kFtpResumeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A break leaves what arrived in the target and the file's version in the point, for the next
// attempt; a refusal is no break.
TEST(FtpResumeBreaks, ConnectionsTheServerBreaksOffAreBreaksAndRefusalsAreNot) {
    const struct {
        const char* Name;
        std::function<void(ScriptedFtpServer&)> Script;
        std::string Message;
        bool Broken;
    } cases[] = {
        {"426 after the data",
         [](ScriptedFtpServer& s) { s.FinalReply = "426 Connection closed; transfer aborted."; },
         "Connection closed; transfer aborted.", true},
        {"data short of the size", [](ScriptedFtpServer& s) { s.Replies["SIZE"] = "213 20"; },
         "The transfer ended after 10 of 20 bytes.", true},
        {"control connection closed before the data",
         [](ScriptedFtpServer& s) {
             s.Replies["RETR"] = "150 Opening data connection.";
             s.CloseAfter = "RETR";
         },
         "The FTP server closed the connection.", true},
        {"421 closing the service", [](ScriptedFtpServer& s) { s.Replies["PORT"] = "421 Bye."; },
         "Bye.", true},
        {"550 to RETR", [](ScriptedFtpServer& s) { s.Replies["RETR"] = "550 No such file."; },
         "No such file.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFtpResumeSession session(c.Script);
        TMemoryStream target;
        TResumePoint point;
        try {
            session.Ftp.DownloadResumable(kFtpFileName, target, point);
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_EQ(error.what(), c.Message);
            EXPECT_EQ(dynamic_cast<const ETransferBroken*>(&error) != nullptr, c.Broken);
        }
        EXPECT_FALSE(point.Version.empty());
        if (c.Message.starts_with("The transfer ended")) {
            EXPECT_EQ(Text(target), kFile);
        }
    }
}

// --- HTTP -------------------------------------------------------------------------------------

namespace {

const std::string kETag = "\"5f-a\"";
const std::string kDate = "Thu, 01 Jan 2026 12:00:00 GMT";

// A 206 answer with the rest of kFile after first, naming etag.
THttpAnswer Part(size_t first, const std::string& etag) {
    const std::string body = kFile.substr(first);
    return Response("206 Partial Content",
                    "Content-Range: bytes " + std::to_string(first) + "-9/10\r\n" +
                        (etag.empty() ? "" : "ETag: " + etag + "\r\n") + WithLength(body),
                    body);
}

// A 200 answer with all of kFile, naming etag and the modification date.
THttpAnswer Whole(const std::string& etag) {
    return Response("200 OK",
                    "ETag: " + etag + "\r\nLast-Modified: " + kDate + "\r\n" + WithLength(kFile),
                    kFile);
}

struct THttpResumeCase {
    const char* Name;
    std::string Held;
    std::string Version;
    std::vector<THttpAnswer> Answers;  // one per request, in order
    std::vector<std::string> Ranges;   // the Range and If-Range lines of each request, "" none
    std::string NewVersion;
};

const std::string kRangeFrom5 = "Range: bytes=5-\r\nIf-Range: " + kETag + "\r\n";

const THttpResumeCase kHttpResumeCases[] = {
    {"206_continues_after_an_etag", "HELLO", kETag, {Part(5, kETag)}, {kRangeFrom5}, kETag},
    {"206_continues_after_a_date",
     "HELLO",
     kDate,
     {Part(5, "")},
     {"Range: bytes=5-\r\nIf-Range: " + kDate + "\r\n"},
     kDate},
    {"200_replaces_the_bytes_held", "HELLO", kETag, {Whole("\"new\"")}, {kRangeFrom5}, "\"new\""},
    {"206_of_another_version_starts_over",
     "HELLO",
     kETag,
     {Part(5, "\"new\""), Whole("\"new\"")},
     {kRangeFrom5, ""},
     "\"new\""},
    {"206_elsewhere_starts_over",
     "HELLO",
     kETag,
     {Part(0, kETag), Whole(kETag)},
     {kRangeFrom5, ""},
     kETag},
    {"416_starts_over",
     "HELLO",
     kETag,
     {Response("416 Range Not Satisfiable", WithLength(""), ""), Whole(kETag)},
     {kRangeFrom5, ""},
     kETag},
    {"no_version_held_asks_for_the_whole", "HELLO", "", {Whole(kETag)}, {""}, kETag},
    {"weak_etag_gives_way_to_the_date", "", "", {Whole("W/\"weak\"")}, {""}, kDate},
};

class HttpResume : public ::testing::TestWithParam<THttpResumeCase> {};

// The Range and If-Range lines of a request head, in order.
std::string RangeLines(const std::string& request) {
    std::string lines;
    static const std::regex range(R"((Range|If-Range): [^\r]*\r\n)");
    for (std::sregex_iterator it(request.begin(), request.end(), range), end; it != end; ++it)
        lines += it->str();
    return lines;
}

// A resumable download over HTTP from server into a target that holds held, of version.
struct THttpDownload {
    THttpDownload(const TScriptedHttpServer& server, const std::string& held,
                  const std::string& version)
        : Http(Host) {
        TOurSite site;
        site.Host = "127.0.0.1:" + std::to_string(server.Port());
        Http.Connect(site);
        Hold(Target, held);
        Point.Version = version;
    }
    void Run() { Http.DownloadResumable("f.lzh", Target, Point); }

    FakeProtocolHost Host;
    TDMP_HTTP Http;
    TMemoryStream Target;
    TResumePoint Point;
};

}  // namespace

TEST_P(HttpResume, TargetEndsWithTheWholeFileOnce) {
    const THttpResumeCase& c = GetParam();
    TScriptedHttpServer server(
        [&](int index, const std::string&) { return c.Answers.at(static_cast<size_t>(index)); });
    THttpDownload download(server, c.Held, c.Version);

    download.Run();

    EXPECT_EQ(Text(download.Target), kFile);
    std::vector<std::string> ranges;
    for (const std::string& request : server.Requests()) ranges.push_back(RangeLines(request));
    EXPECT_EQ(ranges, c.Ranges);
    EXPECT_EQ(download.Point.Version, c.NewVersion);
    EXPECT_EQ(download.Point.TotalSize, 10);
    // The bar shows the whole file, the part continuing the bytes held.
    EXPECT_EQ(download.Host.Events, (std::vector<std::string>{"begin 10", "update 10", "end"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, HttpResume, ::testing::ValuesIn(kHttpResumeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(HttpResumeBreaks, BodyOrPartEndingShortIsABreakThatKeepsWhatArrivedAndAnErrorStatusIsNot) {
    const struct {
        const char* Name;
        std::string Before;  // what earlier attempts got, of kETag's version
        std::string Answer;
        std::string Held;  // the target afterwards
        bool Broken;
    } cases[] = {
        {"body cut short", "",
         "HTTP/1.1 200 OK\r\nETag: " + kETag +
             "\r\nContent-Length: 10\r\nConnection: close\r\n\r\nHELLO",
         "HELLO", true},
        {"nothing at all", "", "", "", true},
        {"404", "", Response("404 Not Found", WithLength(""), ""), "", false},
        // The rest was asked for; the server sends only two of its bytes, whole and in order.
        {"part stopping before the file's end", "HELLO",
         Response("206 Partial Content",
                  "Content-Range: bytes 5-6/10\r\nETag: " + kETag + "\r\n" + WithLength("WO"),
                  "WO"),
         "HELLOWO", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedHttpServer server([&](int, const std::string&) { return THttpAnswer(c.Answer); });
        THttpDownload download(server, c.Before, c.Before.empty() ? "" : kETag);
        try {
            download.Run();
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_EQ(dynamic_cast<const ETransferBroken*>(&error) != nullptr, c.Broken)
                << error.what();
        }
        EXPECT_EQ(Text(download.Target), c.Held);
        if (c.Broken && !c.Held.empty()) {
            EXPECT_EQ(download.Point.Version, kETag);
            EXPECT_EQ(download.Point.TotalSize, 10);
        }
    }
}

// A part may announce any length: the progress total stops at the largest count instead of
// running past it.
TEST(HttpResumeBreaks, PartOfAnAbsurdLengthShowsTheLargestTotal) {
    const std::string largest = std::to_string(std::numeric_limits<int64_t>::max());
    TScriptedHttpServer server([&](int, const std::string&) {
        return THttpAnswer(
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nETag: " + kETag +
            "\r\nContent-Length: " + largest + "\r\nConnection: close\r\n\r\nWORLD");
    });
    THttpDownload download(server, "HELLO", kETag);
    EXPECT_THROW(download.Run(), ETransferBroken);
    ASSERT_FALSE(download.Host.Events.empty());
    EXPECT_EQ(download.Host.Events.front(), "begin " + largest);
    EXPECT_EQ(Text(download.Target), kFile);
}

// A 429 or 503 says the site is busy for now, with the wait its Retry-After names in seconds or
// as a date; any other error status is no such answer.
TEST(HttpBusy, TooManyRequestsAndUnavailableAreBusyWithTheirRetryAfter) {
    char soon[64];
    const time_t inAMinute = time(nullptr) + 60;
    tm utc{};
    strftime(soon, sizeof soon, "%a, %d %b %Y %H:%M:%S GMT", gmtime_r(&inAMinute, &utc));
    const struct {
        const char* Name;
        std::string Status;
        std::string RetryAfter;  // empty: no header
        int64_t Least, Most;     // the seconds expected; Least -2: not busy
    } cases[] = {
        {"503 in seconds", "503 Service Unavailable", "120", 120, 120},
        {"429 as a date", "429 Too Many Requests", soon, 58, 60},
        {"a date gone by", "503 Service Unavailable", "Sun, 06 Nov 1994 08:49:37 GMT", 0, 0},
        {"503 saying nothing", "503 Service Unavailable", "", -1, -1},
        {"unreadable", "429 Too Many Requests", "soon", -1, -1},
        {"more digits than a number holds", "503 Service Unavailable", "99999999999999999999", 300,
         std::numeric_limits<int64_t>::max()},
        {"500", "500 Internal Server Error", "5", -2, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string header =
            c.RetryAfter.empty() ? "" : "Retry-After: " + c.RetryAfter + "\r\n";
        TScriptedHttpServer server([&](int, const std::string&) {
            return THttpAnswer(Response(c.Status, header + WithLength("busy"), "busy"));
        });
        THttpDownload download(server, "", "");
        try {
            download.Run();
            ADD_FAILURE() << "no error";
        } catch (const EServerBusy& busy) {
            EXPECT_EQ(std::string(busy.what()), "HTTP/1.1 " + c.Status);
            EXPECT_GE(busy.RetryAfterSeconds, c.Least);
            EXPECT_LE(busy.RetryAfterSeconds, c.Most);
        } catch (const Exception& error) {
            EXPECT_EQ(c.Least, -2) << error.what();
        }
    }
}
