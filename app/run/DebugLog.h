#pragma once
// The debug log for support: every debug-list line, as masked there, appended to a file with
// the time it was added. Asked for by DebugLog=PATH in the profile or --debug-log PATH.
#include <string>

#include "platform/FileDescriptor.h"

class TDebugLog {
  public:
    // Opens path for appending; a new file is made 0600. A symbolic link there is not followed,
    // and only a regular file of the user's own or root's is written: raises Exception ("Cannot
    // open the debug log <path>: <reason>") otherwise.
    explicit TDebugLog(const std::string& path);

    // Appends "<local time with milliseconds> <line>" and a line end in one write.
    void Append(const std::string& line);

  private:
    TFd File;
};
