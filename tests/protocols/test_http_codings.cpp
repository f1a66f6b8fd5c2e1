// Bodies a server codes without being asked: gzip and deflate (with and without zlib's header,
// in one piece or in chunks) are saved decoded, while the progress counts the bytes as they
// arrive; any other coding is an error that names it, and a coded body is never resumed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "protocols/http/HttpContentDecoder.h"
#include "protocols/http/ProtocolHTTP.h"
#include "tests/peers/ScriptedHttpServer.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"
#include "tests/support/StreamText.h"

namespace {

// zlib's window bits for each format the tests code in.
constexpr int kGzip = 15 + 16;
constexpr int kZlib = 15;
constexpr int kRawDeflate = -15;

// text coded in the format windowBits names.
std::string Coded(const std::string& text, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A file large enough to decode in several pieces.
std::string FileText() {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
    return text;
}

// What decoder makes of coded fed in pieces of pieceSize bytes.
std::string Decoded(THttpContentDecoder& decoder, const std::string& coded, size_t pieceSize) {
    std::string out;
    for (size_t at = 0; at < coded.size(); at += pieceSize)
        decoder.Feed(std::string_view(coded).substr(at, pieceSize),
                     [&](std::string_view piece) { out += piece; });
    decoder.Finish();
    return out;
}

// A chunked body of data in chunks of size bytes.
std::string Chunked(const std::string& data, size_t size) {
    std::string body;
    for (size_t at = 0; at < data.size(); at += size) {
        std::string chunk = data.substr(at, size);
        char length[16];
        std::snprintf(length, sizeof length, "%zx", chunk.size());
        body += std::string(length) + "\r\n" + chunk + "\r\n";
    }
    return body + "0\r\n\r\n";
}

}  // namespace

TEST(HttpContentDecoder, UndoesEachCodingInPiecesOfAnySize) {
    const std::string file = FileText();
    const struct {
        const char* coding;
        int windowBits;
    } cases[] = {{"gzip", kGzip}, {"x-gzip", kGzip}, {"deflate", kZlib}, {"deflate", kRawDeflate}};
    for (const auto& c : cases) {
        for (size_t piece : {size_t(1), size_t(1000), size_t(1) << 20}) {
            SCOPED_TRACE(std::string(c.coding) + " " + std::to_string(c.windowBits) + " " +
                         std::to_string(piece));
            auto decoder = THttpContentDecoder::For(c.coding);
            ASSERT_TRUE(decoder);
            EXPECT_EQ(Decoded(*decoder, Coded(file, c.windowBits), piece), file);
        }
    }
}

TEST(HttpContentDecoder, GzipMembersFollowingEachOtherMakeOneFile) {
    auto decoder = THttpContentDecoder::For("gzip");
    EXPECT_EQ(Decoded(*decoder, Coded("HELLO", kGzip) + Coded("WORLD", kGzip), 3), "HELLOWORLD");
}

TEST(HttpContentDecoder, NoneOrIdentityNeedsNoDecoderAndOtherCodingsAreNamed) {
    EXPECT_FALSE(THttpContentDecoder::For(""));
    EXPECT_FALSE(THttpContentDecoder::For("identity"));
    EXPECT_EQ(ErrorOf([] { THttpContentDecoder::For("br"); }),
              "The server sent the file in the content coding \"br\", which cannot be decoded "
              "here.");
}

TEST(HttpContentDecoder, DamagedOrTruncatedDataIsAnError) {
    const std::string coded = Coded(FileText(), kGzip);
    const std::string damaged = coded.substr(0, 20) + std::string(50, '\xff') + coded.substr(70);
    const std::string truncated = coded.substr(0, coded.size() / 2);
    const std::string expected =
        "The server's gzip-coded body cannot be decoded: it is damaged or incomplete.";
    for (const std::string& bad : {damaged, truncated, std::string("not gzip at all")}) {
        auto decoder = THttpContentDecoder::For("gzip");
        EXPECT_EQ(ErrorOf([&] { Decoded(*decoder, bad, 4096); }), expected);
    }
}

TEST(HttpCodedBody, SavedDecodedWhileTheProgressCountsTheBytesAsTheyArrive) {
    const std::string file = FileText();
    const std::string gzip = Coded(file, kGzip);
    const std::string deflate = Coded(file, kZlib);
    const struct {
        const char* name;
        std::string answer;
        std::vector<std::string> events;
    } cases[] = {
        {"gzip with a length",
         Response("200 OK", "Content-Encoding: gzip\r\n" + WithLength(gzip), gzip),
         {"begin " + std::to_string(gzip.size()), "update " + std::to_string(gzip.size()), "end"}},
        {"deflate in chunks",
         "HTTP/1.1 200 OK\r\nContent-Encoding: Deflate\r\nTransfer-Encoding: chunked\r\n"
         "Connection: close\r\n\r\n" +
             Chunked(deflate, deflate.size() / 2 + 1),
         {"begin " + std::to_string(deflate.size() / 2 + 1),
          "update " + std::to_string(deflate.size() / 2 + 1), "end",
          "begin " + std::to_string(deflate.size() - deflate.size() / 2 - 1),
          "update " + std::to_string(deflate.size() - deflate.size() / 2 - 1), "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedHttpServer server([&](int, const std::string&) { return THttpAnswer(c.answer); });
        FakeProtocolHost host;
        TDMP_HTTP http(host);
        http.Connect(SiteOn(server));
        TMemoryStream target;
        http.DownloadStream("f.lzh", target);
        EXPECT_EQ(StreamText(target), file);
        // Updates come per read; the first and the last say where the count starts and ends.
        ASSERT_GE(host.Events.size(), 3u);
        std::vector<std::string> ends;
        for (size_t i = 0; i < host.Events.size(); ++i) {
            const std::string& e = host.Events[i];
            const bool lastUpdate = e.starts_with("update") &&
                                    (i + 1 == host.Events.size() || host.Events[i + 1] == "end");
            if (!e.starts_with("update") || lastUpdate) ends.push_back(e);
        }
        EXPECT_EQ(ends, c.events);
    }
}

TEST(HttpCodedBody, AnUnknownCodingFailsWithItsNameAndKeepsNothing) {
    TScriptedHttpServer server([](int, const std::string&) {
        return THttpAnswer(
            Response("200 OK", "Content-Encoding: br\r\n" + WithLength("xyz"), "xyz"));
    });
    FakeProtocolHost host;
    TDMP_HTTP http(host);
    http.Connect(SiteOn(server));
    TMemoryStream target;
    EXPECT_EQ(ErrorOf([&] { http.DownloadStream("f.lzh", target); }),
              "The server sent the file in the content coding \"br\", which cannot be decoded "
              "here.");
    EXPECT_EQ(target.Size(), 0);
}

// The bytes of a coded body are not the file's, so a break in one makes the next attempt start
// over, and a part sent coded does not continue the bytes held.
TEST(HttpCodedBody, ABreakInACodedBodyStartsOverAndACodedPartIsNotTaken) {
    const std::string file = "HELLOWORLD";
    const std::string gzip = Coded(file, kGzip);
    TScriptedHttpServer server([&](int index, const std::string&) {
        switch (index) {
            case 0:  // coded, cut in the middle
                return THttpAnswer("HTTP/1.1 200 OK\r\nETag: \"v\"\r\nContent-Encoding: gzip\r\n" +
                                   WithLength(gzip) + "\r\n" + gzip.substr(0, gzip.size() / 2));
            case 1:  // whole and plain
                return THttpAnswer(Response("200 OK", "ETag: \"v\"\r\n" + WithLength(file), file));
            default:  // a coded part, then the whole file
                return THttpAnswer(
                    index == 2 ? Response("206 Partial Content",
                                          "Content-Range: bytes 5-9/10\r\n"
                                          "ETag: \"v\"\r\nContent-Encoding: gzip\r\n" +
                                              WithLength(gzip),
                                          gzip)
                               : Response("200 OK", "ETag: \"v\"\r\n" + WithLength(file), file));
        }
    });
    FakeProtocolHost host;
    TDMP_HTTP http(host);
    http.Connect(SiteOn(server));
    TMemoryStream target;
    TResumePoint point;
    point.MoreAttempts = true;
    EXPECT_THROW(http.DownloadResumable("f.lzh", target, point), ETransferBroken);
    EXPECT_EQ(point.Version, "");
    EXPECT_EQ(point.TotalSize, -1);
    http.DownloadResumable("f.lzh", target, point);
    EXPECT_EQ(StreamText(target), file);
    EXPECT_EQ(server.Requests()[1].find("Range:"), std::string::npos);

    // Held: HELLO of "v"; the part comes coded and is refused, the whole file follows.
    target.SetSize(5);
    target.SetPosition(5);
    http.DownloadResumable("f.lzh", target, point);
    EXPECT_EQ(StreamText(target), file);
    ASSERT_EQ(server.Requests().size(), 4u);
    EXPECT_NE(server.Requests()[2].find("Range: bytes=5-"), std::string::npos);
    EXPECT_EQ(server.Requests()[3].find("Range:"), std::string::npos);
}
