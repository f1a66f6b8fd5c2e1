/*
 * Writes an archive in one pass over its members, going back to fill in what is known only
 * afterwards. Each member gets a provisional header, then its coded data, then its real header
 * over the first; the archive header is treated the same way by Finish, which must therefore come
 * last. Empty members are held back and placed before a member with data, because the archive
 * header carries a total of expanded sizes and no member count, and a reader stopping at that
 * total would miss empty ones at the end. Paths and streams share this route through AddMember.
 */
#include "archive/ArchiveWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "archive/ArchiveErrors.h"
#include "archive/Cp1252.h"
#include "archive/MemberPath.h"
#include "archive/codec/CodecDriver.h"
#include "archive/codec/CodecMethods.h"
#include "platform/Exception.h"

namespace fs = std::filesystem;

namespace {

// The headers store sizes as signed 32-bit and name lengths as signed 16-bit numbers, so these are
// the largest values that survive the casts below.
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxNameLength = std::numeric_limits<int16_t>::max();
constexpr const char* kFileTooLarge = "file too large (2 GiB or more)";

// Raises EUnableToCompress with "Cannot store "<name>": <reason>".
[[noreturn]] void Refuse(const std::string& name, const std::string& reason) {
    throw EUnableToCompress("Cannot store \"" + name + "\": " + reason);
}

// Passes a member's bytes through while counting them and summing them for the checksum; more
// than limit bytes end the member with tooBig as the reason.
class TMemberSource : public TStream {
  public:
    TMemberSource(TStream& source, int64_t limit, const std::string& name,
                  const std::string& tooBig)
        : FSource(source), FLimit(limit), FName(name), FTooBig(tooBig) {}
    int64_t Read(void* buffer, int64_t count) override {
        // Asks for at most one byte beyond the limit, enough to tell a member that just fits from
        // one that is too long. With a limit of 10 and 10 bytes counted, it asks for 1 more:
        // getting none is fine, getting one makes 11 and refuses the member.
        int64_t got = FSource.Read(buffer, std::min(count, FLimit - FCount + 1));
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // The unsigned sum wraps at 32 bits, as the checksum in the member header is defined to.
        for (int64_t i = 0; i < got; ++i) FSum += bytes[i];
        FCount += got;
        if (FCount > FLimit) Refuse(FName, FTooBig);
        return got;
    }
    void WriteBuffer(const void*, int64_t) override { throw Exception("Stream write error"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // Moves the source but leaves count and sum alone, so these are right only for a single
        // pass from start to end.
        return FSource.Seek(offset, origin);
    }
    void SetSize(int64_t) override { throw Exception("Stream write error"); }

    uint32_t Sum() const { return FSum; }
    int64_t Count() const { return FCount; }

  private:
    TStream& FSource;
    int64_t FLimit;
    // Both strings are held by reference and must outlive this object.
    const std::string& FName;
    const std::string& FTooBig;
    uint32_t FSum = 0;
    int64_t FCount = 0;
};

// Copies source to dest unchanged through one buffer.
void CopyStream(TStream& source, TStream& dest) {
    std::vector<uint8_t> buffer(kCodecBufferSize);
    for (int64_t got; (got = source.Read(buffer.data(), kCodecBufferSize)) > 0;) {
        dest.WriteBuffer(buffer.data(), got);
    }
}

// Codes source onto dest with method; lh5 codes LH5 members, and best picks the thorough lh1
// parse.
void Encode(uint8_t method, TStream& source, TStream& dest, TLH5Encoder& lh5, bool best) {
    switch (method) {
        case kMethodRLE:
            RLEEncode(source, dest);
            break;
        case kMethodLZH:
            if (best)
                LZHEncodeBest(source, dest);
            else
                LZHEncode(source, dest);
            break;
        case kMethodLH5:
            lh5.Encode(source, dest);
            break;
        // Method NON arrives here; CheckEncodable has already turned away CUS and numbers above
        // LH5.
        default:
            CopyStream(source, dest);
            break;
    }
}

// Whether source has no byte left after its position (which it keeps).
bool IsAtEnd(TStream& source) {
    // Tries to read one byte and then goes back, so the source must be able to seek.
    int64_t start = source.Position();
    uint8_t byte;
    bool atEnd = source.Read(&byte, 1) == 0;
    source.SetPosition(start);
    return atEnd;
}

// The member attributes of a file: archive, and read-only when the owner may not write it.
int16_t AttributesOf(const struct stat& info) {
    int16_t attributes = kAttributeArchive;
    if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
    return attributes;
}

// Raises EUnableToCompress for a method the writer has no encoder for.
void CheckEncodable(uint8_t method) {
    if (method > kMethodLH5 || method == kMethodCUS)
        throw EUnableToCompress("No encoder for method " + std::to_string(method));
}

// The stored bytes of a member header followed by its name.
std::string EntryBytes(const TMemberHeader& member, const std::string& stored) {
    auto header = PackMemberHeader(member);
    return std::string(header.begin(), header.end()) + stored;
}

}  // namespace

// Turns a "/" path into the Windows-1252 name with backslashes that the archive stores, and
// accepts it only if LocalMemberName turns it back into exactly the same text. A name that would
// come out differently on extraction is thus refused when packing.
std::string StoredMemberName(const std::string& name) {
    // Must come before the separators are replaced: otherwise "a\b" and "a/b" would be stored as
    // the same bytes.
    if (name.find('\\') != std::string::npos) Refuse(name, "backslash in a name");
    if (name.empty() || name.back() == '/') Refuse(name, "not a file name");
    std::optional<std::string> stored = Utf8ToCp1252(name);
    if (!stored) Refuse(name, "not representable in Windows-1252");
    std::replace(stored->begin(), stored->end(), '/', '\\');
    if (static_cast<int64_t>(stored->size()) > kMaxNameLength) Refuse(name, "name too long");
    std::optional<std::string> local = LocalMemberName(*stored);
    if (!local || local->empty() || *local != name) Refuse(name, "not a plain relative path");
    return *stored;
}

// The archive begins wherever the stream stands, so it may follow other data; Finish returns to
// that position for the header.
TArchiveWriter::TArchiveWriter(TStream& out, uint8_t method)
    : FOut(out), FMethod(method), FArchiveMethod(method), FHeaderPos(out.Position()) {
    Start();
}

// FPartial must be declared ahead of FOut in the class, as members are initialised in declaration
// order and FOut refers to the partial file's stream.
TArchiveWriter::TArchiveWriter(const std::string& path, uint8_t method)
    : FPartial(std::make_unique<TPartialFile>(path)),
      FOut(FPartial->Stream()),
      FMethod(method),
      FArchiveMethod(method),
      FHeaderPos(0) {
    // A link at path is replaced itself; the file it leads to is left alone and may be packed.
    struct stat replaced {};
    if (::lstat(path.c_str(), &replaced) == 0)
        FOwnFiles.emplace_back(replaced.st_dev, replaced.st_ino);
    Start();
}

TArchiveWriter::~TArchiveWriter() = default;

void TArchiveWriter::Start() {
    // Comes before the header is written, which uses the method number as an index into
    // kMethodStrings.
    CheckEncodable(FMethod);
    // Remembers the output file itself, so that packing the folder it lies in does not pack the
    // archive into itself.
    if (auto* file = dynamic_cast<TFileStream*>(&FOut)) {
        struct stat info {};
        if (::fstat(file->Handle(), &info) == 0) FOwnFiles.emplace_back(info.st_dev, info.st_ino);
    }
    WriteArchiveHeader();
}

// Applies to members added from now on; the archive header keeps the method string of the
// constructor's method.
void TArchiveWriter::SetMethod(uint8_t method) {
    CheckEncodable(method);
    FMethod = method;
}

void TArchiveWriter::WriteArchiveHeader() {
    TArchiveHeader header;
    header.CompressID = kMethodStrings[FArchiveMethod];
    header.TotalSize = static_cast<int32_t>(FTotalSize);
    auto bytes = PackArchiveHeader(header);
    FOut.WriteBuffer(bytes.data(), kArchiveHeaderSize);
}

// Without a handler, warnings vanish and errors raise. With one, an error is only reported and
// control returns, so callers must be ready to carry on after it.
void TArchiveWriter::Notice(TNoticeLevel level, const std::string& text) {
    if (OnNotice) {
        OnNotice(level, text);
    } else if (level == TNoticeLevel::Error) {
        throw EUnableToCompress(text);
    }
}

void TArchiveWriter::CheckClash(const std::string& stored, const std::string& name) {
    // An existing entry is kept, so later names are compared with the first one. "Readme.txt"
    // followed by "README.TXT" meets the same folded key and brings a warning, but both are still
    // stored.
    auto [earlier, isNew] = FNamesByFoldedName.emplace(FoldedMemberName(stored), name);
    if (isNew) return;
    if (earlier->second == name) {
        Notice(TNoticeLevel::Warning,
               "\"" + name + "\" is stored twice: extraction keeps the later copy");
    } else {
        Notice(TNoticeLevel::Warning, "\"" + earlier->second + "\" and \"" + name +
                                          "\" differ only in letter case: extraction may "
                                          "write them to one file");
    }
}

void TArchiveWriter::AddStream(TStream& source, const std::string& name, uint32_t dosDate,
                               int16_t attributes) {
    AddMember(source, name, dosDate, attributes, kMaxSize, kFileTooLarge);
}

void TArchiveWriter::AddMember(TStream& source, const std::string& name, uint32_t dosDate,
                               int16_t attributes, int64_t limit, const std::string& tooBig) {
    std::string stored = StoredMemberName(name);
    CheckClash(stored, name);
    // Only the entry is remembered for an empty member, and nothing is written yet.
    if (IsAtEnd(source)) {
        FHeld.push_back({stored, dosDate, attributes});
        return;
    }
    // Must run before headerPos is taken, since it moves the output position.
    WriteHeldMembers();
    TMemberHeader member;
    member.NameLength = static_cast<int16_t>(stored.size());
    member.FileDate = dosDate;
    member.Attributes = attributes;
    int64_t headerPos = FOut.Position();
    std::string placeholder = EntryBytes(member, stored);
    FOut.WriteBuffer(placeholder.data(), static_cast<int64_t>(placeholder.size()));
    // Fills in the method, sizes and checksum of member, which the placeholder could not know.
    WriteMemberData(source, member, name, limit, tooBig);
    if (FTotalSize + member.ExpandedSize > kMaxSize) Refuse(name, "archive too large");
    FTotalSize += member.ExpandedSize;
    int64_t end = FOut.Position();
    FOut.SetPosition(headerPos);
    // Only the 25 header bytes are written again; the name behind them was right the first time.
    auto header = PackMemberHeader(member);
    FOut.WriteBuffer(header.data(), kMemberHeaderSize);
    FOut.SetPosition(end);
    // Finish inserts empty members still held at this position.
    FLastDataMember = headerPos;
    if (OnMemberWritten) OnMemberWritten(stored, member);
}

// Codes the data once and falls back to a plain copy if the result is larger than the input: 100
// bytes coded to 120 are stored as 100 with method NON, while a result of exactly 100 stays coded.
// The source must be able to seek back for this.
void TArchiveWriter::WriteMemberData(TStream& source, TMemberHeader& member,
                                     const std::string& name, int64_t limit,
                                     const std::string& tooBig) {
    int64_t start = source.Position();
    int64_t dataPos = FOut.Position();
    TMemberSource coded(source, limit, name, tooBig);
    Encode(FMethod, coded, FOut, FLH5, FBest);
    member.Method = FMethod;
    member.ExpandedSize = static_cast<int32_t>(coded.Count());
    member.Checksum = static_cast<int32_t>(coded.Sum());
    if (FOut.Position() - dataPos > coded.Count()) {
        // Coding would only make it larger: the data goes in as it is, read a second time.
        FOut.SetSize(dataPos);
        FOut.SetPosition(dataPos);
        source.SetPosition(start);
        // A fresh counter is needed, as the first has already counted the whole member.
        TMemberSource plain(source, limit, name, tooBig);
        CopyStream(plain, FOut);
        // The expanded size and checksum come from the first pass, so the second must have seen
        // the same data.
        if (plain.Count() != coded.Count() || plain.Sum() != coded.Sum()) {
            Refuse(name, "it changed while it was read");
        }
        member.Method = kMethodNON;
    }
    member.StoredSize = static_cast<int32_t>(FOut.Position() - dataPos);
}

// Builds the entries of the held members, whose sizes and checksum stay 0, and forgets them. The
// caller must write the returned bytes; OnMemberWritten is called before that happens.
std::string TArchiveWriter::TakeHeldMembers() {
    std::string bytes;
    for (const THeldMember& held : FHeld) {
        TMemberHeader member;
        member.NameLength = static_cast<int16_t>(held.Stored.size());
        member.FileDate = held.DosDate;
        member.Attributes = held.Attributes;
        member.Method = kMethodNON;
        bytes += EntryBytes(member, held.Stored);
        if (OnMemberWritten) OnMemberWritten(held.Stored, member);
    }
    FHeld.clear();
    return bytes;
}

void TArchiveWriter::WriteHeldMembers() {
    std::string bytes = TakeHeldMembers();
    FOut.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Makes room by shifting everything from pos to the end. With 100 bytes in the stream, pos 60 and
// 30 bytes to insert, the bytes 60 to 99 move to 90 to 129 and the new ones fill 60 to 89.
void TArchiveWriter::InsertAt(int64_t pos, const std::string& bytes) {
    const auto shift = static_cast<int64_t>(bytes.size());
    std::vector<uint8_t> buffer(kCodecBufferSize);
    // From the end backwards, so that no byte is overwritten before it has moved.
    for (int64_t end = FOut.Size(); end > pos;) {
        int64_t count = std::min<int64_t>(kCodecBufferSize, end - pos);
        end -= count;
        FOut.SetPosition(end);
        FOut.ReadBuffer(buffer.data(), count);
        FOut.SetPosition(end + shift);
        FOut.WriteBuffer(buffer.data(), count);
    }
    FOut.SetPosition(pos);
    FOut.WriteBuffer(bytes.data(), shift);
}

void TArchiveWriter::Finish() {
    // Puts trailing empty members ahead of the last one with data. If A and C have data and B and
    // D are empty, adding A, B, C, D gives A, B, D, C: B was written when C arrived, D is inserted
    // here.
    if (!FHeld.empty() && FLastDataMember >= 0) {
        InsertAt(FLastDataMember, TakeHeldMembers());
    } else if (!FHeld.empty()) {
        Notice(TNoticeLevel::Warning,
               "every member is empty: an archive whose total size is 0 expands to nothing");
        FOut.Seek(0, TSeekOrigin::soEnd);
        WriteHeldMembers();
    }
    int64_t end = FOut.Seek(0, TSeekOrigin::soEnd);
    FOut.SetPosition(FHeaderPos);
    WriteArchiveHeader();
    FOut.SetPosition(end);
    // Comes last, so the file is committed only once its header holds the final total.
    if (FPartial) FPartial->Commit();
}

bool TArchiveWriter::IsOwnFile(const struct stat& info) const {
    // Device and inode identify a file whatever path or link led to it.
    return std::find(FOwnFiles.begin(), FOwnFiles.end(),
                     std::make_pair(info.st_dev, info.st_ino)) != FOwnFiles.end();
}

void TArchiveWriter::AddFile(const std::string& diskPath, const std::string& name) {
    // Not blocking: a FIFO put in the file's place must not hold the archive up.
    int fd = ::open(diskPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return Notice(TNoticeLevel::Error, diskPath + ": passed over: " + std::strerror(errno));
    }
    TFileStream file(fd, diskPath);
    struct stat info {};
    // Asks the open descriptor, not the path, so the checks below concern the very file that will
    // be read.
    if (::fstat(fd, &info) != 0) RaiseOSError("Cannot read \"" + diskPath + "\"", errno);
    if (IsOwnFile(info)) return;
    if (!S_ISREG(info.st_mode)) {
        return Notice(TNoticeLevel::Warning, diskPath + ": passed over: not a regular file");
    }
    // Known from the size alone, so the member is refused before any of it is written.
    if (info.st_size > kMaxSize) Refuse(name, kFileTooLarge);
    if (FTotalSize + info.st_size > kMaxSize) Refuse(name, "archive too large");
    // The size just found is the limit: a file that grows meanwhile is refused instead of being
    // stored with a part of its new data.
    AddMember(file, name, TimeToDosDate(info.st_mtime), AttributesOf(info), info.st_size,
              "it grew while it was read");
}

void TArchiveWriter::AddPath(const std::string& path) {
    std::error_code error;
    // A path that cannot be examined also counts as no directory, so AddFile meets the failure
    // when opening it and reports it.
    if (!fs::is_directory(path, error)) {
        // A single file is stored without its folders: "docs/a.txt" becomes "a.txt".
        AddFile(path, fs::path(path).filename().string());
        return;
    }
    // Sends the search's notices through Notice, so an error found there also raises when no
    // handler is set.
    TNoticeEvent notice = [this](TNoticeLevel level, const std::string& text) {
        Notice(level, text);
    };
    for (const TFoundFile& file : FindFiles(path, notice)) {
        AddFile(file.DiskPath, file.Name);
    }
}
