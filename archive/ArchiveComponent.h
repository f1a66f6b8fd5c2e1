#pragma once
// The archive component: lists the members of an archive and expands them into a target folder,
// with events through which its owner sees and steers every member.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveErrors.h"
#include "archive/ArchiveFormat.h"
#include "archive/FileList.h"
#include "archive/codec/CodecState.h"
#include "platform/Stream.h"

class TTargetFile;

// Sees, and may change, the target path of a member; an empty path passes the member over and
// "*" ends the expansion.
using TFilenameCheckEvent = std::function<void(std::string& filepath, TCProcessMode mode)>;
// Expands a member of the application's own method: reads exactly sourceSize bytes of source,
// writes the expanded bytes to dest and sets checksum.
using TExpandEvent =
    std::function<void(TStream& dest, TStream& source, int32_t sourceSize, int32_t destSize,
                       const std::string& compressID, int32_t& checksum)>;
// Accepts a header method string the component does not know by setting recognized.
using TRecognizeEvent = std::function<void(const std::string& compressID, bool& recognized)>;
// Told of each member an expansion or test reaches, with its place in the archive (0 for the
// first), before anything of it is done; returning false passes the member over: its data is
// skipped and its expanded size counts toward the total.
using TMemberBeginEvent =
    std::function<bool(int64_t index, const TMemberHeader& member, const std::string& name)>;
// Told that a member taken on has ended, with the exception that ended it or none.
using TMemberEndEvent = std::function<void(int64_t index, std::exception_ptr error)>;
// Compress side; never called by this component.
using TCompressEvent = std::function<void(TStream& dest, TStream& source, std::string& compressID,
                                          int32_t& outputSize, int32_t& checksum)>;

inline const char* const kInvalidHeaderMessage = "Can't recognize compressed file header";
inline const char* const kArchiveTypeMessage = "Archive type must be caMulti";
inline const char* const kBadChecksumMessage =
    "Bad checksum during expansion -- data may be invalid";
inline const char* const kInvalidKeyMessage = "File locked -- valid key required";
inline const char* const kTruncatedArchiveMessage =
    "Archive is truncated -- it ends before all of its members";

class TArchiveComponent {
  public:
    TArchiveComponent();
    ~TArchiveComponent();
    TArchiveComponent(const TArchiveComponent&) = delete;
    TArchiveComponent& operator=(const TArchiveComponent&) = delete;

    TCompressEvent OnCompress;
    TExpandEvent OnExpand;
    TFilenameCheckEvent OnCheckFile;
    TRecognizeEvent OnRecognize;
    TShowProgressEvent OnShowProgress;
    TMemberBeginEvent OnMemberBegin;
    // While set, a failing member no longer ends an expansion or test: the next member follows.
    TMemberEndEvent OnMemberEnd;

    // The folder member names are relative to; a value that is not empty gets a trailing "/".
    void SetTargetPath(const std::string& value);
    const std::string& TargetPath() const { return FTargetPath; }

    bool MakeDirectories = false;       // create missing folders of a target path
    bool ExceptionOnFileError = false;  // a target file that cannot be created raises
    int32_t Key = 0;                    // key for locked members; 0: none
    bool CheckSpaceBeforeExpand = false;
    // Threads an expansion decodes members on. Above 1 it takes effect when the archive is read
    // from a file; the expansion then ends as a serial one would (the same files, the same
    // first error), with every event on the caller's thread in archive order (OnMemberBegin and
    // OnCheckFile of later members may come before OnMemberEnd of earlier ones), while members
    // of some size are decoded on worker threads. OnShowProgress is also called, with 0, about
    // every tenth of a second while the caller waits for them; a -1 then cancels every member
    // begun so far.
    int ExpandThreads = 1;

    // Appends one entry per member of the archive file to list.
    void ReadFileList(const std::string& archiveName, TFileList& list);
    // Appends one entry per member of the archive read from stream's position.
    void ReadFileListStream(TStream& stream, TFileList& list);

    // Expands the members selected by list (all members when there is none) into TargetPath;
    // afterwards list holds the paths written, in order.
    void ExpandFiles(const std::string& archiveName, TFileList* list);
    void ExpandFilesStream(TStream& stream, TFileList* list);

    // Decodes the members an expansion would reach and checks them, writing nothing.
    void TestFilesStream(TStream& stream);
    // Decodes the members an expansion would reach and checks them, appending their data to dest.
    void DecodeFilesStream(TStream& stream, TStream& dest);

    // Frees the info of every entry and empties the list; a missing list is ignored.
    static void FreeFileList(TFileList* list);

  private:
    enum class TMemberOutcome { Counted, NotCounted, Stop };
    // Takes one member of a walk, with its place in the archive (0 for the first).
    using TMemberVisit =
        std::function<TMemberOutcome(int64_t index, TStream& stream, const TArchiveHeader& header,
                                     const TMemberHeader& member, const std::string& name)>;
    // What one expansion carries from member to member (Expansion.h).
    struct TExpansion;
    // A member whose file is created (Expansion.h).
    struct TOpenMember;
    // An expansion that decodes members on several threads (ParallelExpansion.cpp).
    class TParallelExpansion;

    // Reads and checks the archive header; a stream too short for one gives an empty archive.
    TArchiveHeader ReadArchiveHeader(TStream& stream);
    // Accepts a header method string, through OnRecognize for one it does not know.
    void RecognizeMethod(const std::string& compressID);
    // Walks the members as an expansion does, through a buffer, handing each to visit, and
    // moves past its data.
    void WalkMembers(TStream& stream, const TMemberVisit& visit);
    // Walks the members, handing each to step between the OnMemberBegin and OnMemberEnd events.
    void WalkSteps(TStream& stream, const TMemberVisit& step);
    // Hands one member to step between the OnMemberBegin and OnMemberEnd events.
    TMemberOutcome RunStep(int64_t index, TStream& stream, const TArchiveHeader& header,
                           const TMemberHeader& member, const std::string& name,
                           const TMemberVisit& step);
    // Expands the members of archive with ExpandThreads threads (ParallelExpansion.cpp).
    void ExpandInParallel(TFileStream& archive, TExpansion& expansion);
    // Expands one member into its target file, or passes it over.
    TMemberOutcome ExpandOne(int64_t index, TStream& stream, const TArchiveHeader& header,
                             const TMemberHeader& member, const std::string& name,
                             TExpansion& expansion);
    // Settles where a member goes and creates its file there (into open), unless it is passed
    // over; raises what stops it. index is the member's place in the archive.
    TMemberOutcome OpenMember(int64_t index, const TMemberHeader& member, const std::string& name,
                              TExpansion& expansion, TOpenMember& open);
    // Creates a member's target file; none when the member is passed over.
    std::unique_ptr<TTargetFile> CreateTarget(const std::string& path, const std::string& relative,
                                              TExpansion& expansion);
    // Decodes an open member's data from source into its file and gives the file its date and
    // attributes, still under its temporary name (TTargetFile::Commit gives it its own); a
    // member that fails leaves no file, and the one it would have replaced as it was.
    void FillMember(TCompThreadSafety& codec, const TShowProgressEvent& progress, TStream& source,
                    const std::string& compressID, TOpenMember& open);
    // Decodes the member's data into dest with codec and checks its lock and checksum; a
    // decoding that was cancelled or stopped as damaged fails as a wrong checksum does.
    void ExpandMember(TCompThreadSafety& codec, const TShowProgressEvent& progress, TStream& dest,
                      TStream& source, const TMemberHeader& member, const std::string& compressID);
    // Checks a computed checksum against a member's stored one.
    void CheckChecksum(const TMemberHeader& member, int32_t checksum) const;
    // Raises the error of a member whose data does not match its checksum.
    [[noreturn]] void RaiseChecksumError(const TMemberHeader& member) const;

    std::unique_ptr<TCompThreadSafety> FCodec;
    std::string FTargetPath;
};
