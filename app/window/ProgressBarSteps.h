#pragma once
// A Qt progress bar stepped one member at a time by the decompression service.
#include "archive/DecompressHost.h"

class QProgressBar;

class TProgressBarSteps : public IProgressBar {
  public:
    explicit TProgressBarSteps(QProgressBar* bar) : Bar(bar) {}
    void SetPosition(int position) override;
    void SetMax(int max) override;
    void StepIt() override;

  private:
    QProgressBar* Bar;
};
