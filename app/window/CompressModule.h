#pragma once
// The decompression service as the program runs it: made once at start-up right after the main
// window, reporting to that window's cancel flag, debug list and progress bar.
#include "archive/DecompressHost.h"
#include "archive/OurCompress.h"

class QProgressBar;
class TForm_GetSourceMain;

class TCompressModule : private IDecompressHost {
  public:
    // Hands the service to form, which must outlive the module's use and is not touched on
    // destruction.
    explicit TCompressModule(TForm_GetSourceMain& form);
    TCompressModule(const TCompressModule&) = delete;
    TCompressModule& operator=(const TCompressModule&) = delete;

    TDM_Compress Service;

  private:
    bool Cancelled() override;
    void AddDebugLines(const std::string& prefix, const std::string& text) override;
    void Repaint() override;

    TForm_GetSourceMain& Form;
};

// A Qt progress bar stepped one member at a time by the decompression service.
class TProgressBarSteps : public IProgressBar {
  public:
    explicit TProgressBarSteps(QProgressBar* bar) : Bar(bar) {}
    void SetPosition(int position) override;
    void SetMax(int max) override;
    void StepIt() override;

  private:
    QProgressBar* Bar;
};
