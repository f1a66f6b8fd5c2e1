/*
 * Hands the decompression service's debug lines and repaints on to the run's host, and answers its
 * cancel queries from the live flag.
 */
#include "app/run/CompressModule.h"

TCompressModule::TCompressModule(const bool& cancelled, IRunHost& host)
    : Service(*this), CancelFlag(cancelled), Host(host) {}

bool TCompressModule::Cancelled() {
    return CancelFlag;
}

void TCompressModule::AddDebugLines(const std::string& prefix, const std::string& text) {
    Host.AddDebugLines(prefix, text);
}

void TCompressModule::Repaint() {
    Host.Repaint();
}
