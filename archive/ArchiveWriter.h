#pragma once
// Writes well-formed archives: the header, then per file a member header, its name in
// Windows-1252 with backslashes, and its data coded with the archive's method. Files are
// streamed through the encoders, never held whole.
#include <cstdint>
#include <memory>
#include <string>

#include "ArchiveFormat.h"
#include "Stream.h"

// The stored form of a member name given in UTF-8 with "/" between its parts; raises
// EUnableToCompress for a name the format cannot carry or a reader would pass over.
std::string StoredMemberName(const std::string& name);

class TArchiveWriter {
  public:
    // Starts an archive on out (which must outlive the writer) whose members all use method
    // (0 NON, 1 RLE, 2 LZH or 4 LH5).
    TArchiveWriter(TStream& out, uint8_t method);
    // Creates the archive file at path.
    TArchiveWriter(const std::string& path, uint8_t method);
    ~TArchiveWriter();
    TArchiveWriter(const TArchiveWriter&) = delete;
    TArchiveWriter& operator=(const TArchiveWriter&) = delete;

    // Codes the members added from now on with method; the header keeps the first method.
    void SetMethod(uint8_t method);
    // Adds the bytes of source from its position to its end as member name (UTF-8, "/").
    void AddStream(TStream& source, const std::string& name, uint32_t dosDate, int16_t attributes);
    // Adds a file under its base name, or every regular file below a folder under its path
    // relative to that folder (in name order); date and read-only attribute from the file.
    void AddPath(const std::string& path);
    // Writes the total size into the header; the archive is complete after this.
    void Finish();

  private:
    // Checks the first method and writes the header with the total so far.
    void Start();
    // Writes the archive header with the current total at the output's position.
    void WriteArchiveHeader();
    // Adds one file from disk as member name.
    void AddFile(const std::string& diskPath, const std::string& name);
    // Codes source onto the output with the archive's method.
    void Encode(TStream& source);

    std::unique_ptr<TFileStream> FOwnedOut;
    TStream& FOut;
    uint8_t FMethod;
    uint8_t FArchiveMethod;  // the method named in the archive header
    int64_t FHeaderPos;
    int64_t FTotalSize = 0;
};
