/*
 * Lists, tests and expands archives that hold an archive header and then members, each a fixed
 * header, a name and stored data. Listing has its own loop over the member headers, while testing
 * and expanding in order go through WalkMembers, with RunStep around each member for the begin and
 * end handlers. To expand, OpenMember picks and creates the target, FillMember decodes into it,
 * and only then is it committed. Decoding ends in ExpandMember, which checks the key first and the
 * checksum last. The target path, the key and the handlers are shared by these steps, so set them
 * before starting.
 */
#include "archive/ArchiveComponent.h"

#include <sys/stat.h>

#include <cerrno>

#include "archive/ArchiveStreams.h"
#include "archive/Expansion.h"
#include "archive/MemberPath.h"
#include "archive/WriteBehindStream.h"
#include "archive/codec/CodecDriver.h"
#include "archive/codec/CodecErrors.h"
#include "platform/Exception.h"

namespace {

// Reads the next member header and its name; false when the member list ends here. A negative
// name length, stored size or expanded size ends it too: such a header is damage, a negative
// stored size would send the walk backwards and a negative expanded size the running total.
bool ReadMemberHeader(TStream& stream, TMemberHeader& header, std::string& name) {
    uint8_t bytes[kMemberHeaderSize];
    if (ReadUpTo(stream, bytes, kMemberHeaderSize) != kMemberHeaderSize) return false;
    header = UnpackMemberHeader(bytes);
    if (header.NameLength < 0 || header.StoredSize < 0 || header.ExpandedSize < 0) return false;
    name.resize(static_cast<size_t>(header.NameLength));
    // A name cut off by the end of the stream ends the list like a missing header.
    return ReadUpTo(stream, name.data(), header.NameLength) == header.NameLength;
}

// A stream that takes every byte written and keeps none, for checking members.
class TDiscardStream : public TStream {
  public:
    int64_t Read(void*, int64_t) override { return 0; }
    void WriteBuffer(const void*, int64_t) override {}
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    void SetSize(int64_t) override {}
};

// Adds two int32 values, wrapping as 32-bit arithmetic does.
int32_t AddWrapping(int32_t a, int32_t b) {
    // Unsigned addition wraps where signed overflow would be undefined: 2147483647 plus 1 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The identity of the file behind stream; none when it is no file.
std::optional<TFileIdentity> IdentityOf(TStream& stream) {
    // Only a TFileStream has a handle to ask. For other streams CreateTarget has no identity to
    // compare and leaves out its check.
    auto* file = dynamic_cast<TFileStream*>(&stream);
    struct stat info {};
    if (!file || ::fstat(file->Handle(), &info) != 0) return std::nullopt;
    return TFileIdentity{info.st_dev, info.st_ino};
}

// Raised when a member's target turns out to be the archive being read.
struct TIsTheArchive {};

}  // namespace

TArchiveComponent::TArchiveComponent() : FCodec(std::make_unique<TCompThreadSafety>()) {}

TArchiveComponent::~TArchiveComponent() = default;

// OpenMember joins folder and member name by plain concatenation, so the path must end in a slash:
// "/tmp/out" becomes "/tmp/out/". An empty path stays empty, as a slash would turn it into the
// root folder.
void TArchiveComponent::SetTargetPath(const std::string& value) {
    FTargetPath = value;
    if (!FTargetPath.empty() && FTargetPath.back() != '/') FTargetPath += '/';
}

void TArchiveComponent::FreeFileList(TFileList* list) {
    if (list) list->clear();
}

void TArchiveComponent::RecognizeMethod(const std::string& compressID) {
    // A method name that MethodNumber knows passes without asking. Any other needs OnRecognize to
    // set recognized; without a handler it is refused.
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
    // A stream too short for a header raises nothing: the caller gets the default header, and the
    // position stays where it was.
    if (stream.Size() - stream.Position() < kArchiveHeaderSize) return header;
    uint8_t bytes[kArchiveHeaderSize];
    stream.ReadBuffer(bytes, kArchiveHeaderSize);
    header = UnpackArchiveHeader(bytes);
    // The signature is checked first, so that data that is no archive is reported as such and not
    // as a wrong archive type or method.
    if (header.Signature != kArchiveSignature) throw EInvalidHeader(kInvalidHeaderMessage);
    if (header.ArchiveType != caMulti) throw EInvalidHeaderArchiveType(kArchiveTypeMessage);
    RecognizeMethod(header.CompressID);
    return header;
}

void TArchiveComponent::ReadFileList(const std::string& archiveName, TFileList& list) {
    TFileStream stream(archiveName, TFileStream::fmOpenRead);
    ReadFileListStream(stream, list);
}

void TArchiveComponent::ReadFileListStream(TStream& archive, TFileList& list) {
    // With no room for even one member header the list is left as it is and the archive header is
    // not checked.
    if (archive.Size() - archive.Position() < kArchiveHeaderSize + kMemberHeaderSize) return;
    TBufferedReader stream(archive);
    ReadArchiveHeader(stream);
    TMemberHeader member;
    std::string name;
    while (ReadMemberHeader(stream, member, name)) {
        TCompressedFileInfo info;
        info.FileDate = static_cast<int32_t>(member.FileDate);
        info.Attributes = member.Attributes;
        info.ExpandedSize = member.ExpandedSize;
        info.StoredSize = member.StoredSize;
        info.Method = member.Method;
        info.Checksum = member.Checksum;
        // The stream now stands just behind the name, so the header starts before it by the name's
        // length and the fixed header's size.
        int64_t headerPos = stream.Position() - kMemberHeaderSize - member.NameLength;
        // The field has 32 bits and wraps for positions from 2 GiB on: 3000000000 is kept as
        // -1294967296.
        info.HeaderPos = static_cast<int32_t>(static_cast<uint32_t>(headerPos));
        info.Locked = member.LockState > 0;
        list.Add(name, &info);
        // Steps over the stored data to the next header. This loop does not look at the archive
        // header's total size; it runs until no further member header can be read.
        stream.Seek(member.StoredSize, TSeekOrigin::soCurrent);
    }
}

void TArchiveComponent::ExpandFiles(const std::string& archiveName, TFileList* list) {
    TFileStream stream(archiveName, TFileStream::fmOpenRead);
    ExpandFilesStream(stream, list);
}

// Calls visit for one member after another until the header's total is reached, visit answers Stop
// or the member list ends. With a total of 300 and members of 100 and 200 bytes, an end after both
// is normal, but an end after the first leaves walked at 100 and raises ETruncatedArchive.
void TArchiveComponent::WalkMembers(TStream& archive, const TMemberVisit& visit) {
    TBufferedReader stream(archive);
    TArchiveHeader header = ReadArchiveHeader(stream);
    int64_t total = 0;   // expanded sizes of the members handled, as the header counts them
    int64_t walked = 0;  // expanded sizes of every member met, to notice a cut-off archive
    TMemberHeader member;
    std::string name;
    for (int64_t index = 0;; ++index) {
        if (!ReadMemberHeader(stream, member, name)) {
            if (walked < header.TotalSize) throw ETruncatedArchive(kTruncatedArchiveMessage);
            return;
        }
        // Compared only after a header was read: data that follows the counted members is not
        // visited, even if it looks like one.
        if (total >= header.TotalSize) return;
        // Added before the visit, whatever its outcome, so that a member answered with NotCounted
        // does not make a whole archive look cut off.
        walked += member.ExpandedSize;
        // Whatever the member's method read, the next header follows its stored data.
        int64_t next = stream.Position() + member.StoredSize;
        TMemberOutcome outcome = visit(index, stream, header, member, name);
        if (outcome == TMemberOutcome::Stop) return;
        if (outcome == TMemberOutcome::Counted) total += member.ExpandedSize;
        // A visit may leave the stream anywhere, as when a member is skipped or its decoding fails
        // half-way.
        stream.SetPosition(next);
    }
}

void TArchiveComponent::WalkSteps(TStream& stream, const TMemberVisit& step) {
    WalkMembers(stream, [&](int64_t index, TStream& source, const TArchiveHeader& header,
                            const TMemberHeader& member, const std::string& name) {
        return RunStep(index, source, header, member, name, step);
    });
}

// Runs step for one member between the two handlers. Without OnMemberEnd an exception of step
// leaves the walk and ends it. With OnMemberEnd the handler gets the exception instead, and the
// walk goes on with the next member.
TArchiveComponent::TMemberOutcome TArchiveComponent::RunStep(int64_t index, TStream& stream,
                                                             const TArchiveHeader& header,
                                                             const TMemberHeader& member,
                                                             const std::string& name,
                                                             const TMemberVisit& step) {
    // A refused member counts as handled, since its size is part of the header's total.
    // OnMemberEnd is not called for it.
    if (OnMemberBegin && !OnMemberBegin(index, member, name)) return TMemberOutcome::Counted;
    if (!OnMemberEnd) return step(index, stream, header, member, name);
    TMemberOutcome outcome;
    try {
        outcome = step(index, stream, header, member, name);
    } catch (...) {
        OnMemberEnd(index, std::current_exception());
        return TMemberOutcome::Counted;
    }
    // Stands outside the try block: an exception of the handler itself would otherwise be reported
    // to it as the member's failure.
    OnMemberEnd(index, nullptr);
    return outcome;
}

// A list passed in first selects the members to expand and afterwards receives the paths written.
// Without a list no member is left out by selection and no paths are collected. When an exception
// ends the work, the list keeps its selection.
void TArchiveComponent::ExpandFilesStream(TStream& stream, TFileList* list) {
    TExpansion expansion(FTargetPath, MakeDirectories);
    if (list) expansion.Selection.emplace(*list);
    expansion.KeepWritten = list != nullptr;
    expansion.Archive = IdentityOf(stream);
    auto* file = dynamic_cast<TFileStream*>(&stream);
    // Expanding in parallel takes a file stream and more than one thread; other streams are
    // expanded in order on this one.
    if (ExpandThreads > 1 && file) {
        ExpandInParallel(*file, expansion);
    } else {
        WalkSteps(stream, [&](int64_t index, TStream& source, const TArchiveHeader& header,
                              const TMemberHeader& member, const std::string& name) {
            return ExpandOne(index, source, header, member, name, expansion);
        });
    }
    if (!list) return;
    // The selection looks at the list until here.
    expansion.Selection.reset();
    *list = std::move(expansion.Written);
}

void TArchiveComponent::TestFilesStream(TStream& stream) {
    TDiscardStream sink;
    // The decoded bytes are dropped, but ExpandMember still compares each checksum, and that is
    // the test.
    DecodeFilesStream(stream, sink);
}

// Writes the decoded members one after another to dest, with nothing between them. No target path,
// selection or OnCheckFile plays a part here.
void TArchiveComponent::DecodeFilesStream(TStream& stream, TStream& dest) {
    WalkSteps(stream, [&](int64_t, TStream& source, const TArchiveHeader& header,
                          const TMemberHeader& member, const std::string&) {
        ExpandMember(*FCodec, OnShowProgress, dest, source, member, header.CompressID);
        return TMemberOutcome::Counted;
    });
}

TArchiveComponent::TMemberOutcome TArchiveComponent::ExpandOne(int64_t index, TStream& stream,
                                                               const TArchiveHeader& header,
                                                               const TMemberHeader& member,
                                                               const std::string& name,
                                                               TExpansion& expansion) {
    TOpenMember open;
    TMemberOutcome outcome = OpenMember(index, member, name, expansion, open);
    // No file means that the member is passed over, and the outcome tells how it counts.
    if (!open.File) return outcome;
    FillMember(*FCodec, OnShowProgress, stream, header.CompressID, open);
    // Reached only when the data was decoded and its checksum accepted, as FillMember throws
    // otherwise. The path is listed after the commit, so the list names finished files only.
    open.File->Commit();
    if (expansion.KeepWritten) expansion.Written.Add(open.Path);
    return TMemberOutcome::Counted;
}

// Decides whether and where a member is written and creates its target in open. The order matters:
// selection, local name, handler, the check against the target folder, disk space, and creation
// last, so that a member refused on the way leaves no file.
TArchiveComponent::TMemberOutcome TArchiveComponent::OpenMember(int64_t index,
                                                                const TMemberHeader& member,
                                                                const std::string& name,
                                                                TExpansion& expansion,
                                                                TOpenMember& open) {
    if (expansion.Selection && !expansion.Selection->Contains(index, name))
        return TMemberOutcome::Counted;
    std::optional<std::string> local = LocalMemberName(name);
    // A name for which there is no local form is skipped, but counts towards the total.
    if (!local) return TMemberOutcome::Counted;
    std::string path = FTargetPath + *local;
    if (OnCheckFile) {
        OnCheckFile(path, TCProcessMode::cmExpand);
        // The handler answers through the path: empty skips the member without counting it, "*"
        // ends the whole walk, and anything else is the path to write.
        if (path.empty()) return TMemberOutcome::NotCounted;
        if (path == "*") return TMemberOutcome::Stop;
    }
    // The handler may have changed the path; it still has to stay below the target folder.
    std::optional<std::string> relative = PathBelowTarget(path, FTargetPath);
    if (!relative) return TMemberOutcome::Counted;
    if (expansion.BeforeCreating) expansion.BeforeCreating(*relative);
    if (CheckSpaceBeforeExpand && !expansion.Space.Fits(path, member.ExpandedSize)) {
        throw EInsufficientDiskSpace("Not enough disk space to expand " + path);
    }
    open.File = CreateTarget(path, *relative, expansion);
    if (!open.File) return TMemberOutcome::NotCounted;
    open.Member = member;
    open.Path = std::move(path);
    open.Relative = std::move(*relative);
    return TMemberOutcome::Counted;
}

std::unique_ptr<TTargetFile> TArchiveComponent::CreateTarget(const std::string& path,
                                                             const std::string& relative,
                                                             TExpansion& expansion) {
    // The archive is held for exclusive use while it is read: it cannot be a member's target.
    auto notTheArchive = [&](const struct stat& existing) {
        // Device and inode are compared and not paths, so the archive is also recognized under
        // another name, such as a hard link.
        if (expansion.Archive && existing.st_dev == expansion.Archive->Device &&
            existing.st_ino == expansion.Archive->Inode)
            throw TIsTheArchive{};
    };
    try {
        return TTargetFile::Create(expansion.Folders, relative, path, notTheArchive);
    } catch (const TIsTheArchive&) {
        // With ExceptionOnFileError off, a target that cannot be created is no error: the null
        // result makes OpenMember skip the member uncounted.
        if (!ExceptionOnFileError) return nullptr;
        throw EOSError("Cannot create file \"" + path + "\": it is the archive being read", EBUSY);
    } catch (const EPathError& failure) {
        if (!ExceptionOnFileError) return nullptr;
        throw EOSError("Cannot create file \"" + path + "\": " + failure.Failure.Reason,
                       failure.ErrorCode);
    }
}

void TArchiveComponent::FillMember(TCompThreadSafety& codec, const TShowProgressEvent& progress,
                                   TStream& source, const std::string& compressID,
                                   TOpenMember& open) {
    try {
        TWriteBehindStream dest(open.File->Stream());
        ExpandMember(codec, progress, dest, source, open.Member, compressID);
        // Inside the try block, so that a failure in writing out the last data also removes the
        // file.
        dest.Flush();
    } catch (...) {
        // Whatever stopped it (damage, a cancel, a full disk), a partly written file is no use,
        // and the file it would have replaced stays.
        open.File->Remove();
        // Passed on unchanged, so that RunStep can hand the original exception to OnMemberEnd.
        throw;
    }
    // Set after the last write, because writing to a file changes its modification time.
    open.File->SetDate(open.Member.FileDate);
    open.File->SetAttributes(open.Member.Attributes);
}

void TArchiveComponent::ExpandMember(TCompThreadSafety& codec, const TShowProgressEvent& progress,
                                     TStream& dest, TStream& source, const TMemberHeader& member,
                                     const std::string& compressID) {
    bool locked = member.LockState > 0;
    // Key 0 means that no key was given, so a locked member fails before any of its data is read.
    if (locked && Key == 0) throw EInvalidKey(kInvalidKeyMessage);
    int32_t checksum = 0;
    if (!IsCodecMethod(member.Method)) {
        // No decoder reads these: an archive that ends inside their stored data is seen here.
        if (source.Size() - source.Position() < member.StoredSize) RaiseChecksumError(member);
    }
    if (member.Method == kMethodCUS) {
        // Without a handler nothing is written and the checksum stays 0, so an unlocked member
        // with any other stored checksum fails at the end.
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
                      progress};
        TCodecEnd end;
        try {
            end = RunCodec(codec, job, checksum);
        } catch (const ELZHBadDecodeTable&) {
            // Data unlocked with a wrong key can give a decode table that makes no sense. For a
            // locked member this is therefore reported as an invalid key, for others as the damage
            // it is.
            if (locked) throw EInvalidKey(kInvalidKeyMessage);
            throw;
        }
        // A cancel or damage ends the member even where its checksum would pass.
        if (end != TCodecEnd::Complete) RaiseChecksumError(member);
    }
    CheckChecksum(member, checksum);
}

void TArchiveComponent::CheckChecksum(const TMemberHeader& member, int32_t checksum) const {
    if (checksum == member.Checksum) return;
    // A stored checksum of 0 is accepted for this method whatever sum was computed.
    if (member.Checksum == 0 && member.Method == kMethodNON) return;
    // A locked member stores its byte sum plus the key.
    if (member.LockState > 0 && member.Checksum == AddWrapping(checksum, Key)) return;
    RaiseChecksumError(member);
}

// Always throws. In a locked member a wrong key and damaged data look alike here, so both are
// reported as an invalid key.
void TArchiveComponent::RaiseChecksumError(const TMemberHeader& member) const {
    if (member.LockState > 0) throw EInvalidKey(kInvalidKeyMessage);
    throw EBadChecksum(kBadChecksumMessage);
}
