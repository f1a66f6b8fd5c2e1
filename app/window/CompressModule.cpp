/*
 * Forwards the decompression service's callbacks to the main window, and its member steps to a Qt
 * progress bar.
 */
#include "app/window/CompressModule.h"

#include <QProgressBar>

#include "app/window/GetSourceMain.h"

// Service is built before Form is bound, so its constructor must not call back into this host.
TCompressModule::TCompressModule(TForm_GetSourceMain& form) : Service(*this), Form(form) {
    Form.DM_Compress = &Service;
}

bool TCompressModule::Cancelled() {
    return Form.Cancelled;
}

void TCompressModule::AddDebugLines(const std::string& prefix, const std::string& text) {
    Form.AddDebugLines(prefix, text);
}

void TCompressModule::Repaint() {
    Form.repaint();
}

void TProgressBarSteps::SetPosition(int position) {
    Bar->setValue(position);
}

void TProgressBarSteps::SetMax(int max) {
    Bar->setMaximum(max);
}

void TProgressBarSteps::StepIt() {
    Bar->setValue(Bar->value() + 1);
}
