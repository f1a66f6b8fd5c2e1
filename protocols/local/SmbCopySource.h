#pragma once
// A share file read over SMB as a copy source: TSmbFile behind ICopySource. Each call blocks
// until the server answers, for as long as the library's timeout allows, so the source is
// opened and read on a read-ahead worker (TReadAheadSource), never on the window's thread.
#include <cstdint>
#include <string>

#include "platform/CopySource.h"
#include "protocols/local/SmbFile.h"

class TSmbCopySource : public ICopySource {
  public:
    // Opens the file at url (smb://server/share/path) with credentials. Raises EPathError
    // naming url with the reason (see TSmbFile::Open).
    TSmbCopySource(const std::string& url, TSmbCredentials credentials);

    int64_t Size() const override { return FFile.Size(); }
    int64_t ModifiedAt() const override { return FFile.ModifiedAt(); }
    int64_t Read(void* buffer, int64_t count) override;
    int Seek(int64_t offset) override { return FFile.Seek(offset); }

  private:
    TSmbFile FFile;
};
