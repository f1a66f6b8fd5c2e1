// The archive's minisign signature: keys and signature files made by the real minisign tool in
// both forms, read and verified as a run does (the hash made on the way to the file), and the
// faults a compromised or careless site shows: a changed archive, another key, a changed trusted
// comment, a malformed signature file, a profile key that is none; and the profile's options.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/ProfileOptions.h"
#include "app/integrity/Base64.h"
#include "app/integrity/HashingStream.h"
#include "app/integrity/Minisign.h"
#include "app/integrity/SignedArchive.h"
#include "platform/Exception.h"
#include "tests/app/MinisignTool.h"
#include "tests/support/Expect.h"
#include "tests/support/TempFolder.h"

namespace {

// The tests pass only names, never paths, into the messages they expect.
const std::string kArchive = "Source_1.lzh";
const std::string kSignatureName = "Source_1.lzh.minisig";

// bytes in base64, as the tool writes them.
std::string Encode(const std::vector<uint8_t>& bytes) {
    // Base64 takes four characters for each three bytes begun, and EVP_EncodeBlock adds a closing
    // NUL, hence the one more. For 74 bytes that is 4 * 25 + 1 = 101.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, which would otherwise stay in the string as a
    // character.
    text.resize(static_cast<size_t>(length));
    return text;
}

// The lines of a signature file's text, without their LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A last LF yields no empty line after it, so a signature file gives exactly four entries. A
    // CR would stay at the end of its line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// lines joined, each ended by end.
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    // The last line gets its end too, so Joined(Lines(text)) gives back a text that ended in LF.
    for (const std::string& line : lines) text += line + end;
    return text;
}

// The signature file text with the bytes of its base64 line index changed by change.
std::string WithLineBytes(const std::string& text, size_t index,
                          const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<std::string> lines = Lines(text);
    std::vector<uint8_t> bytes = *DecodeBase64(lines[index]);
    change(bytes);
    lines[index] = Encode(bytes);
    return Joined(lines);
}

// A publisher's key pair and a received archive, checked as a run checks it.
struct TSigningSetup {
    // The order of the members matters: the keys and the archive are both made inside Dir, and
    // Archive is written from Content.
    TTempFolder Dir;
    TMinisignKeyPair Keys{Dir.Path()};
    std::string Content = std::string(100000, 'x') + "help of language 1";
    std::string Archive = Dir.Write(kArchive, Content);

    TMinisignKey Key() const { return ReadMinisignKey(Keys.PublicKey()); }

    // The trusted comment of signature for received, an archive written as a download writes
    // it: a start that was given up, then the bytes in pieces through the hashing stream.
    std::string Check(const std::string& signature, const std::string& received,
                      const TMinisignKey& key) const {
        // The received bytes get a file of their own, so a changed copy never touches the archive
        // that the tool signed.
        TFileStream file(Dir / "received.lzh", TFileStream::fmCreate);
        // A prehashed minisign signature covers the BLAKE2b-512 of the file, a legacy one the
        // file's own bytes. That is why the check below is given both the hashing stream and the
        // file.
        THashingStream archive(file, EVP_blake2b512());
        // These 11 bytes must vanish from the hash as well as from the file. If either kept them,
        // even an untouched archive would be refused.
        archive.WriteBuffer("false start", 11);
        archive.SetSize(0);
        archive.SetPosition(0);
        // With an odd size the second piece is one byte longer: 100019 bytes go as 50009 and
        // 50010.
        const size_t half = received.size() / 2;
        archive.WriteBuffer(received.data(), static_cast<int64_t>(half));
        archive.WriteBuffer(received.data() + half, static_cast<int64_t>(received.size() - half));
        return CheckSignedArchive(key, kSignatureName, signature, archive, file);
    }
    // For tests where only the signature text varies: the archive is the one signed and the key is
    // the publisher's.
    std::string Check(const std::string& signature) const {
        return Check(signature, Content, Key());
    }
};

// Tests loop over both forms where the form can change the outcome, and take kForms[0], the
// prehashed one, where it cannot.
const TSignatureForm kForms[] = {TSignatureForm::Prehashed, TSignatureForm::Legacy};

std::string FormName(TSignatureForm form) {
    return form == TSignatureForm::Prehashed ? "prehashed" : "legacy";
}

}  // namespace

// Each byte string has just one accepted spelling. "Zg==" and "Zh==" differ only in the four spare
// bits that padding leaves over, so a lax decoder would read both as "f". Spare bits must be zero,
// and likewise the two in "Zm9=". Missing padding, blanks, line ends and the URL alphabet's "-"
// are refused too.
TEST(Base64, DecodesStrictlyAsKeysAreWritten) {
    const struct {
        std::string Text;
        bool Valid;
        std::string Bytes;
    } cases[] = {
        {"", true, ""},
        {"Zg==", true, "f"},
        {"Zm8=", true, "fo"},
        {"Zm9v", true, "foo"},
        {"+/+/", true, "\xfb\xff\xbf"},
        {"Zg=", false, ""},
        {"Zg", false, ""},
        {"Z===", false, ""},
        {"Zh==", false, ""},
        {"Zm9=", false, ""},
        {"Zm9v\n", false, ""},
        {"Zm 9v", false, ""},
        {"=Zg=", false, ""},
        {"Zg==Zg==", false, ""},
        {"Zm9-", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::optional<std::vector<uint8_t>> bytes = DecodeBase64(c.Text);
        ASSERT_EQ(bytes.has_value(), c.Valid);
        if (bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.Bytes);
        }
    }
}

// Ids as minisign writes them in its public key file's comment (one seen from the tool).
TEST(MinisignKey, KeyIdsAreWrittenAsTheToolWritesThem) {
    // The id is a little-endian number written in capital hexadecimal without leading zeros. The
    // first one ends in the byte a7, so its text begins with A7. The second ends in 0e, which
    // gives a single E and 15 digits in all.
    const struct {
        TMinisignKeyId Id;
        std::string Text;
    } cases[] = {
        {{0x3f, 0x2f, 0xc7, 0x46, 0x17, 0xab, 0xf1, 0xa7}, "A7F1AB1746C72F3F"},
        {{0x62, 0x6b, 0x7f, 0xf3, 0xb0, 0xee, 0xbd, 0x0e}, "EBDEEB0F37F6B62"},
        {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
        {{}, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyIdText(c.Id), c.Text);
}

TEST(MinisignKey, TheToolsPublicKeyLineGivesItsKeyIdAndOtherLinesAreRefused) {
    TTempFolder dir;
    const TMinisignKeyPair keys(dir.Path());
    // The tool's own id for the pair is the reference, so both the place of the id in the key and
    // the way it is written are checked.
    EXPECT_EQ(KeyIdText(PublisherKey(keys.PublicKey()).KeyId), keys.KeyId());

    std::vector<uint8_t> prehashedAlgorithm = *DecodeBase64(keys.PublicKey());
    // The first two bytes name the algorithm, "Ed" in a public key. "ED" is known only on
    // signatures, so a key that carries it is refused although its length is right.
    prehashedAlgorithm[1] = 'D';
    const std::string named = "The SignatureKey of streamconfig.txt is no minisign public key: ";
    const std::string notABase64Key = named + "it is not 42 bytes in base64.";
    // The length is checked before the algorithm: a signature line is good base64 and also begins
    // with an algorithm and an id, but it holds 74 bytes instead of 42 and gets the message about
    // the size.
    const struct {
        const char* Name;
        std::string Value;
        std::string Message;
    } cases[] = {
        {"none", "",
         "VerifySignature=1 needs the publisher's public key as SignatureKey in "
         "streamconfig.txt."},
        {"one character short", keys.PublicKey().substr(1), notABase64Key},
        {"a blank inside", keys.PublicKey().substr(0, 20) + " " + keys.PublicKey().substr(21),
         notABase64Key},
        {"the whole public key file",
         "untrusted comment: minisign public key " + keys.KeyId() + "\n" + keys.PublicKey(),
         notABase64Key},
        {"a signature line", Lines(keys.Sign(dir.Write("f", "x"), kForms[0]))[1], notABase64Key},
        {"another algorithm", Encode(prehashedAlgorithm), named + "it is no Ed25519 key."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorOf([&] { PublisherKey(c.Value); }), c.Message);
    }
}

TEST(SignedArchive, BothFormsOfTheToolVerifyAndGiveTheirTrustedComment) {
    const TSigningSetup setup;
    for (const TSignatureForm form : kForms) {
        SCOPED_TRACE(FormName(form));
        // The third argument becomes the trusted comment, which the check must return without the
        // prefix of its line and, in the CR LF case, without the CR.
        const std::string signature = setup.Keys.Sign(setup.Archive, form, "release 7, 2026");
        const struct {
            const char* Name;
            std::string Text;
        } cases[] = {
            {"as written", signature},
            {"CR LF", Joined(Lines(signature), "\r\n")},
            {"no last line end", signature.substr(0, signature.size() - 1)},
            {"blank lines after it", signature + "\n\r\n"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            EXPECT_EQ(setup.Check(c.Text), "release 7, 2026");
        }
    }
    // Signed without a comment of the test's choosing, the file carries the tool's own. What to
    // expect is therefore read from its third line, after the prefix.
    const std::string own = setup.Keys.Sign(setup.Archive, kForms[0]);
    EXPECT_EQ(setup.Check(own), Lines(own)[2].substr(std::string("trusted comment: ").size()));
}

TEST(SignedArchive, RefusesWhatThePublishersKeyDidNotSign) {
    const TSigningSetup setup;
    TTempFolder otherDir;
    const TMinisignKeyPair other(otherDir.Path());
    // The publisher's key id with another public key: the id alone proves nothing.
    TMinisignKey sameIdOtherKey = ReadMinisignKey(other.PublicKey());
    // With the id made equal, the comparison of ids passes and the refusal has to come from
    // verifying the signature itself.
    sameIdOtherKey.KeyId = setup.Key().KeyId;
    const std::string noMatch = "The downloaded archive does not match its publisher's signature.";
    // Two messages tell the two signatures of the file apart: the one over the archive and the one
    // that protects the trusted comment.
    const std::string commentNoMatch = "The trusted comment of the published signature " +
                                       kSignatureName + " does not match its signature.";
    for (const TSignatureForm form : kForms) {
        SCOPED_TRACE(FormName(form));
        const std::string signature = setup.Keys.Sign(setup.Archive, form, "release 7");
        std::string changedByte = setup.Content;
        // Flipping the lowest bit turns one 'x' into 'y' and keeps the length, so only the content
        // can give the change away.
        changedByte[5000] ^= 1;
        std::vector<std::string> otherComment = Lines(signature);
        // The comment signature on the fourth line stays as it was. The archive still verifies, so
        // the fault shows only in the second check.
        otherComment[2] = "trusted comment: release 8";
        // The fields of the decoded signature line are two bytes of algorithm, eight of key id and
        // 64 of signature. Byte 40 therefore lies in the signature, and changing it leaves the id
        // matching.
        const struct {
            const char* Name;
            std::string Signature;
            std::string Received;
            TMinisignKey Key;
            std::string Message;
        } cases[] = {
            {"a byte changed", signature, changedByte, setup.Key(), noMatch},
            {"a byte added", signature, setup.Content + "!", setup.Key(), noMatch},
            {"cut short", signature, setup.Content.substr(1), setup.Key(), noMatch},
            {"another key", signature, setup.Content, ReadMinisignKey(other.PublicKey()),
             "The published signature " + kSignatureName + " was made with the key " +
                 setup.Keys.KeyId() + ", not with the publisher's key " + other.KeyId() + "."},
            {"another key with the key id", signature, setup.Content, sameIdOtherKey, noMatch},
            {"signed by another key named as the publisher's",
             WithLineBytes(other.Sign(setup.Archive, form), 1,
                           [&](std::vector<uint8_t>& bytes) {
                               // Overwrites bytes 2 to 9, the key id, so that the other key's
                               // signature claims to be the publisher's. The temporary key lives
                               // until the end of the statement, which keeps the iterator valid
                               // during the copy.
                               std::copy_n(setup.Key().KeyId.begin(), 8, bytes.begin() + 2);
                           }),
             setup.Content, setup.Key(), noMatch},
            {"a signature byte changed",
             WithLineBytes(signature, 1, [](std::vector<uint8_t>& bytes) { bytes[40] ^= 1; }),
             setup.Content, setup.Key(), noMatch},
            {"the trusted comment changed", Joined(otherComment), setup.Content, setup.Key(),
             commentNoMatch},
            {"the comment signature changed",
             WithLineBytes(signature, 3, [](std::vector<uint8_t>& bytes) { bytes[0] ^= 1; }),
             setup.Content, setup.Key(), commentNoMatch},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            EXPECT_EQ(ErrorOf([&] { setup.Check(c.Signature, c.Received, c.Key); }), c.Message);
        }
    }
}

// The other form's letters on a signature: a legacy signature read as prehashed, or the other
// way round, verifies nothing.
TEST(SignedArchive, AFormChangedOnTheSignatureVerifiesNothing) {
    const TSigningSetup setup;
    for (const TSignatureForm form : kForms) {
        SCOPED_TRACE(FormName(form));
        // Byte 1 alone tells the forms apart: 'd' is legacy, 'D' prehashed. The key id and the
        // signature stay intact, but they are then verified over the wrong data, the hash instead
        // of the file or the reverse.
        const std::string swapped = WithLineBytes(
            setup.Keys.Sign(setup.Archive, form), 1,
            [](std::vector<uint8_t>& bytes) { bytes[1] = bytes[1] == 'D' ? 'd' : 'D'; });
        EXPECT_EQ(ErrorOf([&] { setup.Check(swapped); }),
                  "The downloaded archive does not match its publisher's signature.");
    }
}

TEST(SignedArchive, MalformedSignatureFilesAreRefusedWithTheirReason) {
    const TSigningSetup setup;
    const std::string signature = setup.Keys.Sign(setup.Archive, kForms[0]);
    const std::vector<std::string> lines = Lines(signature);
    const auto replaced = [&](size_t index, const std::string& line) {
        std::vector<std::string> changed = lines;
        changed[index] = line;
        return Joined(changed);
    };
    // The number of lines is checked before their content, so a one-line HTML page is reported as
    // too short, not for its first line. Cut to 96 of its 100 characters, the signature line is
    // still good base64 but holds 72 bytes, so it fails by its size. Blank lines may follow the
    // fourth line, but other text may not.
    const struct {
        const char* Name;
        std::string Text;
        std::string Reason;
    } cases[] = {
        {"empty", "", "it ends after 0 of its 4 lines"},
        {"an HTML page", "<html>Not Found</html>\n", "it ends after 1 of its 4 lines"},
        {"three lines", Joined({lines[0], lines[1], lines[2]}), "it ends after 3 of its 4 lines"},
        {"no untrusted comment", replaced(0, "comment: signature"),
         "line 1 is not an untrusted comment"},
        {"the lines in another order", Joined({lines[1], lines[0], lines[2], lines[3]}),
         "line 1 is not an untrusted comment"},
        {"a signature cut short", replaced(1, lines[1].substr(0, 96)),
         "line 2 is not a signature in base64"},
        {"a signature with a blank after it", replaced(1, lines[1] + " "),
         "line 2 is not a signature in base64"},
        {"a public key for a signature", replaced(1, setup.Keys.PublicKey()),
         "line 2 is not a signature in base64"},
        {"an unknown algorithm",
         WithLineBytes(signature, 1, [](std::vector<uint8_t>& bytes) { bytes[0] = 'X'; }),
         "its signature algorithm is neither Ed nor ED"},
        {"no trusted comment", replaced(2, "trusted: x"), "line 3 is not a trusted comment"},
        {"a comment signature that is no base64", replaced(3, "not base64!"),
         "line 4 is not a comment signature in base64"},
        {"a comment signature of 65 bytes",
         WithLineBytes(signature, 3, [](std::vector<uint8_t>& bytes) { bytes.push_back(0); }),
         "line 4 is not a comment signature in base64"},
        {"a fifth line", signature + "untrusted comment: more\n", "it goes on after its 4 lines"},
        {"signed twice", signature + signature, "it goes on after its 4 lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Archive and key are the right ones in every case, so the form of the file is the only
        // possible ground for refusal.
        EXPECT_EQ(ErrorOf([&] { setup.Check(c.Text); }),
                  "The published signature " + kSignatureName + " is malformed: " + c.Reason + ".");
    }
}

// The key is read even when the check is off. Only the first "=" separates name from value, so one
// at the end of a base64 key survives, while the blanks around the value go.
TEST(RunOptions, TheSignatureCheckIsOffUnlessTheProfileAsksForItAndTakesTheKeyTrimmed) {
    const struct {
        const char* Profile;
        bool VerifySignature;
        std::string Key;
    } cases[] = {
        {"[Options]\r\nVerifyDigest=1\r\n", false, ""},
        {"[Options]\r\nSignatureKey=RWQkey\r\n", false, "RWQkey"},
        {"[options]\r\nverifysignature=1\r\nsignaturekey =  RWQ/key+=  \r\n", true, "RWQ/key+="},
        {"[Options]\r\nVerifySignature=0\r\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Profile);
        TTempFolder dir;
        dir.Write("streamconfig.txt", c.Profile);
        // Reading does not judge the key: "RWQkey" is handed over as it stands, and it is
        // PublisherKey that refuses a malformed one.
        const TRunOptions options = ReadRunOptions(dir.Path());
        EXPECT_EQ(options.VerifySignature, c.VerifySignature);
        EXPECT_EQ(options.SignatureKey, c.Key);
    }
}
