#pragma once
// Points XDG_RUNTIME_DIR at a fresh folder for the life of the object, so that a window test's
// one-copy lock never meets one of another test or of a running program.
#include <QByteArray>
#include <QtGlobal>

#include "tests/support/TempFolder.h"

class TPrivateRuntimeDir {
  public:
    TPrivateRuntimeDir() { qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(FDir.Path())); }

  private:
    TTempFolder FDir;
};
