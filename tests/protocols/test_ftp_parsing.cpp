// The pure pieces of the FTP client: reply splitting, command texts and their guards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exception.h"
#include "protocols/ftp/FtpCommands.h"
#include "protocols/ftp/FtpReplyReader.h"
#include "tests/support/Expect.h"

namespace {
// Feeds bytes in pieces of chunk bytes and collects every reply that comes out.
std::vector<TFtpReply> ReadAll(const std::string& bytes, size_t chunk) {
    // One reader takes all the pieces, because a line or a multi-line reply may begin in one piece
    // and end in a later one.
    TFtpReplyReader reader;
    std::vector<TFtpReply> replies;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        // The last piece may be shorter than chunk. Next is drained after each Feed, since one
        // piece can complete several replies.
        reader.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
        while (auto reply = reader.Next()) replies.push_back(*reply);
    }
    // An unfinished tail adds nothing here. An exception from the reader leaves the function, and
    // the replies collected so far are lost with it.
    return replies;
}
}  // namespace

// Empty codes mean that no reply may come out; firstLines is then not compared.
struct ReplyCase {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
    std::vector<std::string> firstLines;  // text lines of the first reply
};

class FtpReplyReaderTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(FtpReplyReaderTest, SplitsRepliesWhateverThePieces) {
    const ReplyCase& c = GetParam();
    // Single bytes cut between CR and LF and inside codes, while the full size hands over all
    // replies in one Feed. The bytes must not be empty, or a chunk of 0 would keep ReadAll looping
    // forever.
    for (size_t chunk : {size_t{1}, size_t{3}, c.bytes.size()}) {
        std::vector<TFtpReply> replies = ReadAll(c.bytes, chunk);
        std::vector<int> codes;
        for (const TFtpReply& r : replies) codes.push_back(r.Code);
        EXPECT_EQ(codes, c.codes) << "chunk " << chunk;
        // Guards replies[0]; a wrongly empty result has already failed the comparison of codes.
        if (!replies.empty()) {
            EXPECT_EQ(replies[0].Lines, c.firstLines) << "chunk " << chunk;
        }
    }
}

// The name becomes part of the test name, so it must be unique and use only letters, digits and
// underscores. Inside a multi-line reply, a line with the reply's own code loses that prefix
// ("211-MDTM" gives "MDTM"), while other lines stay whole, leading blank included.
INSTANTIATE_TEST_SUITE_P(
    Replies, FtpReplyReaderTest,
    ::testing::Values(
        ReplyCase{"single", "220 Ready\r\n", {220}, {"Ready"}},
        ReplyCase{"bare_lf_and_two", "331 Pass\n230 In\r\n", {331, 230}, {"Pass"}},
        ReplyCase{"code_alone", "200\r\n", {200}, {""}},
        ReplyCase{"multi_line",
                  "211-Features:\r\n SIZE\r\n211-MDTM\r\n211 End\r\n200 Next\r\n",
                  {211, 200},
                  {"Features:", " SIZE", "MDTM", "End"}},
        // Inside a multi-line reply, another code followed by a blank does not end it.
        ReplyCase{"foreign_code_inside",
                  "230-Hello\r\n150 not the end\r\n230 Done\r\n",
                  {230},
                  {"Hello", "150 not the end", "Done"}},
        ReplyCase{"unfinished", "220-Wait\r\n220 still", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FtpReplyReader, RejectsLinesThatAreNoReply) {
    // In turn: no code, two digits, a letter within the code, and a code followed by neither blank
    // nor hyphen. Feed accepts them all; the error comes from Next.
    for (std::string bytes : {"hello\r\n", "22 short\r\n", "2x0 bad\r\n", "220_x\r\n"}) {
        TFtpReplyReader reader;
        reader.Feed(bytes.data(), bytes.size());
        EXPECT_THROW(reader.Next(), Exception) << bytes;
    }
}

TEST(FtpReplyReader, TakesLinesUpToTheLimitAndRefusesLonger) {
    // The code and blank take 4 bytes, so this line is exactly at the limit. The line end does not
    // count towards it.
    std::string longest = "213 " + std::string(kFtpMaxLineLength - 4, '7') + "\r\n";
    ASSERT_EQ(ReadAll(longest, 1000).size(), 1u);

    std::string tooLong = "213 " + std::string(kFtpMaxLineLength - 3, '7') + "\r\n";
    EXPECT_THROW(ReadAll(tooLong, tooLong.size()), Exception);
    // A line without an end yet is refused as soon as it passes the limit, not left to grow.
    TFtpReplyReader endless;
    // The longest allowed line with its CR LF takes this many bytes, so without a line end this
    // can no longer become one.
    std::string piece(kFtpMaxLineLength + 2, 'x');
    endless.Feed(piece.data(), piece.size());
    // The message matters: a run of x is no valid reply either, but the length must be what gets
    // reported.
    EXPECT_EQ(ErrorOf([&] { endless.Next(); }), "Max line length exceeded.");
}

// A multi-line reply of a normal length is taken; one past the line or byte limit of a reply is
// refused with the user's words, so that a peer sending without end cannot fill memory.
TEST(FtpReplyReader, BoundsTheLinesAndBytesOfAReply) {
    // lines counts the first and last line too, so it must be at least 2. lineLength is the text
    // without the code, and with its 4 bytes must fit the line limit, or a different error would
    // come.
    struct Case {
        const char* name;
        size_t lines;
        size_t lineLength;
        bool taken;
    };
    const Case cases[] = {
        {"banner_of_dozens_of_lines", 60, 70, true},
        {"most_lines", kFtpMaxReplyLines, 10, true},
        {"one_line_too_many", kFtpMaxReplyLines + 1, 10, false},
        {"most_bytes", 32, kFtpMaxReplyBytes / 32, true},
        {"bytes_too_many", 32, kFtpMaxReplyBytes / 32 + 1, false},
    };
    for (const Case& c : cases) {
        std::string bytes = "220-" + std::string(c.lineLength, 'a') + "\r\n";
        // Starts at 2 because the first and last lines are built outside the loop: 60 lines need
        // 58 here.
        for (size_t i = 2; i < c.lines; ++i) bytes += std::string(c.lineLength, 'b') + "\r\n";
        bytes += "220 " + std::string(c.lineLength, 'c') + "\r\n";
        try {
            std::vector<TFtpReply> replies = ReadAll(bytes, 4096);
            // Reached only if nothing was thrown, so a case that should be refused fails here.
            EXPECT_TRUE(c.taken) << c.name;
            ASSERT_EQ(replies.size(), 1u) << c.name;
            EXPECT_EQ(replies[0].Lines.size(), c.lines) << c.name;
        } catch (const Exception& e) {
            EXPECT_FALSE(c.taken) << c.name;
            // The limits are written out in this text while the cases use the constants, so
            // changing a limit means changing both.
            EXPECT_STREQ(e.what(),
                         "The FTP server sent a reply of more than 1000 lines or 256 KiB.");
        }
    }
}

// A reply complete before an endless line is taken however the bytes were cut; only then
// comes the error.
TEST(FtpReplyReader, RepliesBeforeAnEndlessLineComeOutWhateverThePieces) {
    const std::string bytes = "220 Ready\r\n" + std::string(kFtpMaxLineLength + 8, 'x');
    for (size_t chunk : {size_t{1}, bytes.size()}) {
        TFtpReplyReader reader;
        std::vector<int> codes;
        std::string error;
        // Loops by itself instead of calling ReadAll, because codes must survive the exception.
        try {
            for (size_t at = 0; at < bytes.size(); at += chunk) {
                reader.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
                while (auto reply = reader.Next()) codes.push_back(reply->Code);
            }
        } catch (const Exception& e) {
            error = e.what();
        }
        EXPECT_EQ(codes, std::vector<int>{220}) << "chunk " << chunk;
        EXPECT_EQ(error, "Max line length exceeded.") << "chunk " << chunk;
    }
}

// The code is left out of the text, and no line break follows the last line.
TEST(FtpReplyText, JoinsLinesForErrorMessages) {
    EXPECT_EQ((TFtpReply{530, {"Login incorrect."}}).Text(), "Login incorrect.");
    EXPECT_EQ((TFtpReply{550, {"No such", "file"}}).Text(), "No such\nfile");
}

// Sizes above 2147483647 give -1 although the result is 64 bits wide; 4294967296 would turn into 0
// if cut to 32 bits. A negative number is passed on as sent, so -7 stays -7.
TEST(FtpSizeReply, ReadsTheNumberFirstOrSecond) {
    struct {
        TFtpReply reply;
        int64_t size;
    } cases[] = {
        {{213, {"12345"}}, 12345},
        {{213, {"  12345 \t"}}, 12345},
        {{213, {"bytes 12345"}}, 12345},
        {{213, {"12345 bytes"}}, 12345},
        {{213, {"0"}}, 0},
        {{213, {"-7"}}, -7},
        {{213, {"2147483647"}}, 2147483647},
        {{213, {"2147483648"}}, -1},
        {{213, {"4294967296"}}, -1},
        {{213, {"size unknown"}}, -1},
        {{213, {""}}, -1},
        {{550, {"12345"}}, -1},
        {{212, {"12345"}}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSizeReply(c.reply), c.size) << c.reply.Code << " " << c.reply.Lines[0];
    }
}

// EPSV needs three equal delimiters before the port and one after; a digit cannot be one, or
// "11164461" would read as 6446. PASV gives the port as high and low byte: 25 * 256 + 46 = 6446.
// Ports outside 1 to 65535 give -1.
TEST(FtpPassiveReply, TellsOnlyTheDataPort) {
    struct {
        TFtpReply reply;
        int epsv;
        int pasv;
    } cases[] = {
        {{229, {"Entering Extended Passive Mode (|||6446|)"}}, 6446, -1},
        {{229, {"Extended Passive (!!!21!)"}}, 21, -1},
        {{229, {"Entering Extended Passive Mode (|||0|)"}}, -1, -1},
        {{229, {"Entering Extended Passive Mode (|||65536|)"}}, -1, -1},
        {{229, {"Entering Extended Passive Mode (||6446|)"}}, -1, -1},
        {{229, {"Entering Extended Passive Mode (|||6446)"}}, -1, -1},
        {{229, {"Entering Extended Passive Mode (11164461)"}}, -1, -1},
        {{229, {"Entering Extended Passive Mode"}}, -1, -1},
        {{500, {"(|||6446|)"}}, -1, -1},
        {{227, {"Entering Passive Mode (127,0,0,1,25,46)."}}, -1, 6446},
        // The address is not the client's business; without brackets is fine too.
        {{227, {"Entering Passive Mode 10,1,2,3,0,21"}}, -1, 21},
        {{227, {"Entering Passive Mode (127,0,0,1,256,46)"}}, -1, -1},
        {{227, {"Entering Passive Mode (127,0,0,1,25)"}}, -1, -1},
        {{227, {"Entering Passive Mode (127,0,0,1,0,0)"}}, -1, -1},
        {{200, {"(127,0,0,1,25,46)"}}, -1, -1},
    };
    for (const auto& c : cases) {
        // Both parsers see every reply, so each must also answer -1 to the other's code.
        EXPECT_EQ(ParseEpsvPort(c.reply), c.epsv) << c.reply.Code << " " << c.reply.Lines[0];
        EXPECT_EQ(ParsePasvPort(c.reply), c.pasv) << c.reply.Code << " " << c.reply.Lines[0];
    }
}

// The highest byte comes first in both parts: 0x7F000001 starts with 127, and 62420 is 243 * 256 +
// 212.
TEST(FtpPortArgument, GivesAddressBytesThenPortBytes) {
    EXPECT_EQ(PortArgument(0x7F000001, 62420), "127,0,0,1,243,212");
    EXPECT_EQ(PortArgument(0xC0A80A01, 21), "192,168,10,1,0,21");
    EXPECT_EQ(PortArgument(0xFFFFFFFF, 65535), "255,255,255,255,255,255");
}

TEST(FtpLoginSteps, UnknownProxyKindsAreRefused) {
    for (uint8_t kind : {6, 7, 255}) {
        TFtpLoginSettings settings;
        settings.ProxyKind = kind;
        EXPECT_EQ(ErrorOf([&] { LoginSteps(settings); }), "Command not supported.");
    }
}

TEST(FtpCommandValue, RefusesBytesThatWouldSplitACommand) {
    EXPECT_NO_THROW(CheckCommandValue("path", "pub/Source 1/a@b.lzh"));
    // The explicit length 3 keeps the zero byte; without it the string would end at "a" and hold
    // nothing to refuse.
    for (std::string bad :
         {std::string("a\rb"), std::string("a\nDELE x"), std::string("a\0b", 3)}) {
        // The first argument only names the value, so that the error can say which one was
        // refused.
        const std::string error = ErrorOf([&] { CheckCommandValue("user name", bad); });
        EXPECT_NE(error.find("user name"), std::string::npos) << error;
    }
}
