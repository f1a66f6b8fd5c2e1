#include "ArchiveComponent.h"

#include <algorithm>

#include "CodecDriver.h"
#include "DiskSpace.h"
#include "Exception.h"
#include "MemberPath.h"
#include "TargetFile.h"

namespace {

// Reads up to count bytes, as many as the stream has; returns how many arrived.
int64_t ReadFully(TStream& stream, void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    for (int64_t got; done < count && (got = stream.Read(out + done, count - done)) > 0;) {
        done += got;
    }
    return done;
}

// Reads the next member header and its name; false when the member list ends here. A negative
// name length or stored size ends it too: such a header is damage, and a negative stored size
// would send the walk backwards.
bool ReadMemberHeader(TStream& stream, TMemberHeader& header, std::string& name) {
    uint8_t bytes[kMemberHeaderSize];
    if (ReadFully(stream, bytes, kMemberHeaderSize) != kMemberHeaderSize) return false;
    header = UnpackMemberHeader(bytes);
    if (header.NameLength < 0 || header.StoredSize < 0) return false;
    name.resize(static_cast<size_t>(header.NameLength));
    return ReadFully(stream, name.data(), header.NameLength) == header.NameLength;
}

// Whether list holds name, letters A-Z compared without regard to case, other bytes exactly.
bool ListContains(const TFileList& list, const std::string& name) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return std::any_of(list.begin(), list.end(), [&](const TFileListEntry& entry) {
        return std::equal(entry.Name.begin(), entry.Name.end(), name.begin(), name.end(),
                          [&](char a, char b) { return fold(a) == fold(b); });
    });
}

// A stream that takes every byte written and keeps none, for checking members.
class TDiscardStream : public TStream {
  public:
    int64_t Read(void*, int64_t) override { return 0; }
    void WriteBuffer(const void*, int64_t) override {}
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    void SetSize(int64_t) override {}
};

// Adds an int32 size to a running int32 total, wrapping as 32-bit arithmetic does.
int32_t AddWrapping(int32_t total, int32_t size) {
    return static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(size));
}

}  // namespace

TArchiveComponent::TArchiveComponent() : FCodec(std::make_unique<TCompThreadSafety>()) {}

TArchiveComponent::~TArchiveComponent() = default;

void TArchiveComponent::SetTargetPath(const std::string& value) {
    FTargetPath = value;
    if (!FTargetPath.empty() && FTargetPath.back() != '/') FTargetPath += '/';
}

void TArchiveComponent::FreeFileList(TFileList* list) {
    if (list) list->clear();
}

void TArchiveComponent::RecognizeMethod(const std::string& compressID) {
    if (MethodNumber(compressID)) return;
    bool recognized = false;
    if (OnRecognize) OnRecognize(compressID, recognized);
    if (!recognized) {
        throw EUnrecognizedCompressionMethod("Unrecognized compression method: \"" + compressID +
                                             "\" in header");
    }
}

TArchiveHeader TArchiveComponent::ReadArchiveHeader(TStream& stream) {
    TArchiveHeader header;
    header.KeyMark = Key > 0 ? 2 : 0;
    if (stream.Size() - stream.Position() < kArchiveHeaderSize) return header;
    uint8_t bytes[kArchiveHeaderSize];
    stream.ReadBuffer(bytes, kArchiveHeaderSize);
    header = UnpackArchiveHeader(bytes);
    if (header.Signature != kArchiveSignature) throw EInvalidHeader(kInvalidHeaderMessage);
    if (header.ArchiveType != caMulti) throw EInvalidHeaderArchiveType(kArchiveTypeMessage);
    RecognizeMethod(header.CompressID);
    return header;
}

void TArchiveComponent::ReadFileList(const std::string& archiveName, TFileList& list) {
    TFileStream stream(archiveName, TFileStream::fmOpenRead);
    ReadFileListStream(stream, list);
}

void TArchiveComponent::ReadFileListStream(TStream& stream, TFileList& list) {
    if (stream.Size() - stream.Position() < kArchiveHeaderSize + kMemberHeaderSize) return;
    ReadArchiveHeader(stream);
    TMemberHeader member;
    std::string name;
    while (ReadMemberHeader(stream, member, name)) {
        auto info = std::make_unique<TCompressedFileInfo>();
        info->FileDate = static_cast<int32_t>(member.FileDate);
        info->Attributes = member.Attributes;
        info->ExpandedSize = member.ExpandedSize;
        info->StoredSize = member.StoredSize;
        info->Method = member.Method;
        info->Checksum = member.Checksum;
        int64_t headerPos = stream.Position() - kMemberHeaderSize - member.NameLength;
        info->HeaderPos = static_cast<int32_t>(static_cast<uint32_t>(headerPos));
        info->Locked = member.LockState > 0;
        list.push_back({name, std::move(info)});
        stream.Seek(member.StoredSize, TSeekOrigin::soCurrent);
    }
}

void TArchiveComponent::ExpandFiles(const std::string& archiveName, TFileList* list) {
    TFileStream stream(archiveName, TFileStream::fmOpenRead);
    ExpandFilesStream(stream, list);
}

void TArchiveComponent::WalkMembers(TStream& stream, const TMemberStep& step) {
    TArchiveHeader header = ReadArchiveHeader(stream);
    int32_t total = 0;   // expanded sizes of the members handled, as the header counts them
    int64_t walked = 0;  // expanded sizes of every member met, to notice a cut-off archive
    TMemberHeader member;
    std::string name;
    for (int64_t index = 0;; ++index) {
        if (!ReadMemberHeader(stream, member, name)) {
            if (walked < header.TotalSize) throw ETruncatedArchive(kTruncatedArchiveMessage);
            return;
        }
        if (total >= header.TotalSize) return;
        walked += member.ExpandedSize;
        // Whatever the member's method read, the next header follows its stored data.
        int64_t next = stream.Position() + member.StoredSize;
        TMemberOutcome outcome = RunStep(index, stream, header, member, name, step);
        if (outcome == TMemberOutcome::Stop) return;
        if (outcome == TMemberOutcome::Counted) total = AddWrapping(total, member.ExpandedSize);
        stream.SetPosition(next);
    }
}

TArchiveComponent::TMemberOutcome TArchiveComponent::RunStep(int64_t index, TStream& stream,
                                                             const TArchiveHeader& header,
                                                             const TMemberHeader& member,
                                                             const std::string& name,
                                                             const TMemberStep& step) {
    if (OnMemberBegin && !OnMemberBegin(index, member, name)) return TMemberOutcome::Counted;
    if (!OnMemberEnd) return step(stream, header, member, name);
    TMemberOutcome outcome;
    try {
        outcome = step(stream, header, member, name);
    } catch (...) {
        OnMemberEnd(index, std::current_exception());
        return TMemberOutcome::Counted;
    }
    OnMemberEnd(index, nullptr);
    return outcome;
}

void TArchiveComponent::ExpandFilesStream(TStream& stream, TFileList* list) {
    std::vector<std::string> written;
    WalkMembers(stream, [&](TStream& source, const TArchiveHeader& header,
                            const TMemberHeader& member, const std::string& name) {
        return ExpandOne(source, header, member, name, list, written);
    });
    if (!list) return;
    FreeFileList(list);
    for (std::string& path : written) list->push_back({std::move(path), nullptr});
}

void TArchiveComponent::TestFilesStream(TStream& stream) {
    TDiscardStream sink;
    DecodeFilesStream(stream, sink);
}

void TArchiveComponent::DecodeFilesStream(TStream& stream, TStream& dest) {
    WalkMembers(stream, [&](TStream& source, const TArchiveHeader& header,
                            const TMemberHeader& member, const std::string&) {
        ExpandMember(dest, source, member, header.CompressID);
        return TMemberOutcome::Counted;
    });
}

TArchiveComponent::TMemberOutcome TArchiveComponent::ExpandOne(
    TStream& stream, const TArchiveHeader& header, const TMemberHeader& member,
    const std::string& name, const TFileList* selection, std::vector<std::string>& written) {
    if (selection && !ListContains(*selection, name)) return TMemberOutcome::Counted;
    std::optional<std::string> local = LocalMemberName(name);
    if (!local) return TMemberOutcome::Counted;
    std::string path = FTargetPath + *local;
    if (OnCheckFile) {
        OnCheckFile(path, TCProcessMode::cmExpand);
        if (path.empty()) return TMemberOutcome::NotCounted;
        if (path == "*") return TMemberOutcome::Stop;
    }
    // The handler may have changed the path; it still has to stay below the target folder.
    std::optional<std::string> relative = PathBelowTarget(path, FTargetPath);
    if (!relative) return TMemberOutcome::Counted;
    if (CheckSpaceBeforeExpand && SpaceForFile(path) < member.ExpandedSize) {
        throw EInsufficientDiskSpace("Not enough disk space to expand " + path);
    }
    std::unique_ptr<TTargetFile> file;
    try {
        file = TTargetFile::Create(FTargetPath, *relative, path, MakeDirectories);
    } catch (const EPathError& failure) {
        if (!ExceptionOnFileError) return TMemberOutcome::NotCounted;
        throw EOSError("Cannot create file \"" + path + "\": " + failure.Failure.Reason,
                       failure.ErrorCode);
    }
    try {
        ExpandMember(file->Stream(), stream, member, header.CompressID);
    } catch (const EInvalidKey&) {
        file->Remove();
        throw;
    } catch (...) {
        file->SetAttributes(member.Attributes);
        throw;
    }
    file->SetDate(member.FileDate);
    written.push_back(path);
    file->SetAttributes(member.Attributes);
    return TMemberOutcome::Counted;
}

void TArchiveComponent::ExpandMember(TStream& dest, TStream& source, const TMemberHeader& member,
                                     const std::string& compressID) {
    bool locked = member.LockState > 0;
    if (locked && Key == 0) throw EInvalidKey(kInvalidKeyMessage);
    int32_t checksum = 0;
    if (member.Method == kMethodCUS) {
        if (OnExpand) {
            OnExpand(dest, source, member.StoredSize, member.ExpandedSize, compressID, checksum);
        }
    } else {
        TCodecJob job{&dest,
                      &source,
                      member.StoredSize,
                      member.ExpandedSize,
                      member.Method,
                      member.LockState == 2,
                      Key,
                      OnShowProgress};
        try {
            RunCodec(*FCodec, job, checksum);
        } catch (const ELZHBadDecodeTable&) {
            if (locked) throw EInvalidKey(kInvalidKeyMessage);
            throw;
        }
    }
    CheckChecksum(member, checksum);
}

void TArchiveComponent::CheckChecksum(const TMemberHeader& member, int32_t checksum) const {
    if (checksum == member.Checksum) return;
    if (member.Checksum == 0 && member.Method == kMethodNON) return;
    if (member.LockState <= 0) throw EBadChecksum(kBadChecksumMessage);
    // A locked member stores its byte sum plus the key.
    if (member.Checksum != AddWrapping(checksum, Key)) throw EInvalidKey(kInvalidKeyMessage);
}
