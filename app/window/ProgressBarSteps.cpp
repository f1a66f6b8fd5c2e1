/*
 * Passes the steps of IProgressBar on to a QProgressBar it does not own.
 */
#include "app/window/ProgressBarSteps.h"

#include <QProgressBar>

void TProgressBarSteps::SetPosition(int position) {
    Bar->setValue(position);
}

void TProgressBarSteps::SetMax(int max) {
    Bar->setMaximum(max);
}

void TProgressBarSteps::StepIt() {
    Bar->setValue(Bar->value() + 1);
}
