#include "ArchiveWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

#include "ArchiveErrors.h"
#include "CodecDriver.h"
#include "CodecMethods.h"
#include "Cp1252.h"
#include "Exception.h"
#include "MemberPath.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxNameLength = std::numeric_limits<int16_t>::max();

// Passes a source's bytes through while counting them and summing them for the checksum.
class TSummingSource : public TStream {
  public:
    explicit TSummingSource(TStream& source) : FSource(source) {}
    int64_t Read(void* buffer, int64_t count) override {
        int64_t got = FSource.Read(buffer, count);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        for (int64_t i = 0; i < got; ++i) FSum += bytes[i];
        FCount += got;
        return got;
    }
    void WriteBuffer(const void*, int64_t) override { throw Exception("Stream write error"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return FSource.Seek(offset, origin);
    }
    void SetSize(int64_t) override { throw Exception("Stream write error"); }

    uint32_t Sum() const { return FSum; }
    int64_t Count() const { return FCount; }

  private:
    TStream& FSource;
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

// The member attributes of a file: archive, and read-only when the owner may not write it.
int16_t AttributesOf(const struct stat& info) {
    int16_t attributes = kAttributeArchive;
    if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
    return attributes;
}

// Raises EUnableToCompress with "<name>: <reason>".
[[noreturn]] void Refuse(const std::string& name, const std::string& reason) {
    throw EUnableToCompress("Cannot store \"" + name + "\": " + reason);
}

// Raises EUnableToCompress for a method the writer has no encoder for.
void CheckEncodable(uint8_t method) {
    if (method > kMethodLH5 || method == kMethodCUS)
        throw EUnableToCompress("No encoder for method " + std::to_string(method));
}

}  // namespace

std::string StoredMemberName(const std::string& name) {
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

TArchiveWriter::TArchiveWriter(TStream& out, uint8_t method)
    : FOut(out), FMethod(method), FArchiveMethod(method), FHeaderPos(out.Position()) {
    Start();
}

TArchiveWriter::TArchiveWriter(const std::string& path, uint8_t method)
    : FOwnedOut(std::make_unique<TFileStream>(path, TFileStream::fmCreate)),
      FOut(*FOwnedOut),
      FMethod(method),
      FArchiveMethod(method),
      FHeaderPos(0) {
    Start();
}

TArchiveWriter::~TArchiveWriter() = default;

void TArchiveWriter::Start() {
    CheckEncodable(FMethod);
    WriteArchiveHeader();
}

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

void TArchiveWriter::Encode(TStream& source) {
    switch (FMethod) {
        case kMethodRLE:
            RLEEncode(source, FOut);
            break;
        case kMethodLZH:
            LZHEncode(source, FOut);
            break;
        case kMethodLH5:
            LH5Encode(source, FOut);
            break;
        default:
            CopyStream(source, FOut);
            break;
    }
}

void TArchiveWriter::AddStream(TStream& source, const std::string& name, uint32_t dosDate,
                               int16_t attributes) {
    std::string stored = StoredMemberName(name);
    TMemberHeader member;
    member.NameLength = static_cast<int16_t>(stored.size());
    member.FileDate = dosDate;
    member.Attributes = attributes;
    member.Method = FMethod;
    int64_t headerPos = FOut.Position();
    auto placeholder = PackMemberHeader(member);
    FOut.WriteBuffer(placeholder.data(), kMemberHeaderSize);
    FOut.WriteBuffer(stored.data(), static_cast<int64_t>(stored.size()));
    int64_t dataPos = FOut.Position();
    TSummingSource summing(source);
    Encode(summing);
    int64_t end = FOut.Position();
    if (summing.Count() > kMaxSize || end - dataPos > kMaxSize) Refuse(name, "file too large");
    if (FTotalSize + summing.Count() > kMaxSize) Refuse(name, "archive too large");
    FTotalSize += summing.Count();
    member.ExpandedSize = static_cast<int32_t>(summing.Count());
    member.StoredSize = static_cast<int32_t>(end - dataPos);
    member.Checksum = static_cast<int32_t>(summing.Sum());
    FOut.SetPosition(headerPos);
    auto header = PackMemberHeader(member);
    FOut.WriteBuffer(header.data(), kMemberHeaderSize);
    FOut.SetPosition(end);
}

void TArchiveWriter::AddFile(const std::string& diskPath, const std::string& name) {
    TFileStream file(diskPath, TFileStream::fmOpenRead);
    struct stat info {};
    if (::fstat(file.Handle(), &info) != 0) RaiseOSError("Cannot read \"" + diskPath + "\"", errno);
    AddStream(file, name, TimeToDosDate(info.st_mtime), AttributesOf(info));
}

void TArchiveWriter::AddPath(const std::string& path) {
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        AddFile(path, fs::path(path).filename().string());
        return;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        AddFile(file.string(), file.lexically_relative(path).generic_string());
    }
}

void TArchiveWriter::Finish() {
    int64_t end = FOut.Position();
    FOut.SetPosition(FHeaderPos);
    WriteArchiveHeader();
    FOut.SetPosition(end);
}
