#pragma once
// Writes well-formed archives: the header, then per file a member header, its name in
// Windows-1252 with backslashes, and its data coded with the member's method. Files are
// streamed through the encoders, never held whole.
//
// Every member is reachable: a reader stops before a member once the sizes it has met add up
// to the header's total, so an empty member after the last member with data would never be
// expanded. Empty members are therefore held back and written before the next member with
// data; those still held at the end go before the last member with data.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/FolderWalk.h"
#include "archive/PartialFile.h"
#include "archive/codec/LH5Encoder.h"
#include "platform/Stream.h"

// The stored form of a member name given in UTF-8 with "/" between its parts; raises
// EUnableToCompress for a name the format cannot carry or a reader would pass over.
std::string StoredMemberName(const std::string& name);

class TArchiveWriter {
  public:
    // Starts an archive on out (which must outlive the writer) whose members use method
    // (0 NON, 1 RLE, 2 LZH or 4 LH5) until SetMethod.
    TArchiveWriter(TStream& out, uint8_t method);
    // Starts an archive file at path. It is written under a new name beside path and renamed
    // to path by Finish; a writer destroyed before that removes it, so no incomplete archive is
    // ever found at path.
    TArchiveWriter(const std::string& path, uint8_t method);
    ~TArchiveWriter();
    TArchiveWriter(const TArchiveWriter&) = delete;
    TArchiveWriter& operator=(const TArchiveWriter&) = delete;

    // Told of every input passed over and every name that may clash with another. Without a
    // handler an error is raised as EUnableToCompress and warnings go unsaid.
    TNoticeEvent OnNotice;
    // Told of each member once it is in the archive, with its stored name and final header.
    std::function<void(const std::string& stored, const TMemberHeader& header)> OnMemberWritten;

    // Codes the members added from now on with method; the header keeps the first method.
    void SetMethod(uint8_t method);
    // Gives the LH5 and LZH members added from now on the encoders' thorough, slower parse.
    void SetBestCompression(bool best) {
        FBest = best;
        FLH5.SetBest(best);
    }
    // Adds the bytes of the seekable source from its position to its end as member name (UTF-8,
    // "/"). Data that its method would make larger is stored plain (method 0) instead.
    void AddStream(TStream& source, const std::string& name, uint32_t dosDate, int16_t attributes);
    // Adds a file under its base name, or every regular file below a folder under its path
    // relative to that folder (in name order); date and read-only attribute from the file. The
    // archive's own file is never added. A file of 2 GiB or more is refused before it is read;
    // one that grows while it is read ends the archive with an error.
    void AddPath(const std::string& path);
    // Writes the members held back and the total size; the archive is complete after this, and
    // an archive file is in its place.
    void Finish();

    // The name of the archive file until Finish renames it; empty for an archive on a stream.
    std::string PartialPath() const { return FPartial ? FPartial->PartialPath() : ""; }

  private:
    // An empty member not written yet.
    struct THeldMember {
        std::string Stored;
        uint32_t DosDate;
        int16_t Attributes;
    };

    // Checks the first method, notes the output's file and writes the header.
    void Start();
    // Writes the archive header with the current total at the output's position.
    void WriteArchiveHeader();
    // Adds one file from disk as member name, unless it is passed over.
    void AddFile(const std::string& diskPath, const std::string& name);
    // Adds source as a member that may hold at most limit bytes; tooBig says why more fail.
    void AddMember(TStream& source, const std::string& name, uint32_t dosDate, int16_t attributes,
                   int64_t limit, const std::string& tooBig);
    // Codes source with the current method after the member's header and name; a coded form
    // larger than the data is replaced by the data itself. Fills in sizes, method and checksum.
    void WriteMemberData(TStream& source, TMemberHeader& member, const std::string& name,
                         int64_t limit, const std::string& tooBig);
    // Writes the empty members held back, at the output's position.
    void WriteHeldMembers();
    // The header and name bytes of every empty member held back, which are then let go.
    std::string TakeHeldMembers();
    // Moves everything from pos to the end of the output forward and puts bytes at pos.
    void InsertAt(int64_t pos, const std::string& bytes);
    // Warns when a stored name equals one stored before, or differs from it only in case.
    void CheckClash(const std::string& stored, const std::string& name);
    // Whether the file described by info is the archive being written or the one it replaces.
    bool IsOwnFile(const struct stat& info) const;
    // Passes a notice to OnNotice, or raises it when it is an error and nobody listens.
    void Notice(TNoticeLevel level, const std::string& text);

    std::unique_ptr<TPartialFile> FPartial;
    TStream& FOut;
    uint8_t FMethod;
    uint8_t FArchiveMethod;  // the method named in the archive header
    int64_t FHeaderPos;
    int64_t FTotalSize = 0;
    int64_t FLastDataMember = -1;  // header offset of the last member with data; -1 for none
    std::vector<THeldMember> FHeld;
    std::vector<std::pair<dev_t, ino_t>> FOwnFiles;
    std::unordered_map<std::string, std::string> FNamesByFoldedName;
    TLH5Encoder FLH5;  // its tables serve every LH5 member
    bool FBest = false;
};
