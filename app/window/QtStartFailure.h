#pragma once
// Qt aborts the program where none of its platforms opens the display (its Wayland plugin not
// installed, the X server gone since the program asked it): the program then runs again from
// its start without a window instead, as where it found no display.
#include <string>
#include <vector>

class THeadlessIfQtCannotStart {
  public:
    // From now until Started, a fatal message of Qt says on standard error that the program runs
    // without a window and runs it again with its command line (argc and argv as main got them)
    // on Qt's offscreen platform.
    THeadlessIfQtCannotStart(int argc, char** argv);
    ~THeadlessIfQtCannotStart() { Started(); }
    THeadlessIfQtCannotStart(const THeadlessIfQtCannotStart&) = delete;
    THeadlessIfQtCannotStart& operator=(const THeadlessIfQtCannotStart&) = delete;

    // The application object is made: Qt's messages go where they went before.
    void Started();
};
