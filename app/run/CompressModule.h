#pragma once
// The decompression service as the download run uses it: reporting to the run's cancel flag
// and to its host's debug list.
#include "app/run/RunHost.h"
#include "archive/DecompressHost.h"
#include "archive/OurCompress.h"

class TCompressModule : private IDecompressHost {
  public:
    // cancelled and host must outlive the module.
    TCompressModule(const bool& cancelled, IRunHost& host);
    TCompressModule(const TCompressModule&) = delete;
    TCompressModule& operator=(const TCompressModule&) = delete;

    TDM_Compress Service;

  private:
    bool Cancelled() override;
    void AddDebugLines(const std::string& prefix, const std::string& text) override;
    void Repaint() override;

    const bool& CancelFlag;
    IRunHost& Host;
};
