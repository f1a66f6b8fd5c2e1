#pragma once
// The lines a test or an extraction writes about its members, in archive order however the
// results arrive: a member's line comes out once every member before it has had its result.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "archive/ArchiveComponent.h"
#include "tools/ProgressBar.h"

// What became of one member.
enum class TMemberResult {
    Done,        // tested or written; a line only with -v
    Kept,        // an existing file kept in its place; always a line
    Failed,      // not tested or not written, with the reason; always a line
    Unselected,  // not among the names asked for; no line
};

class TMemberReport {
  public:
    // Reports on the members listed in members; with verbose, each member done gets a line
    // "NAME: doneText" on verboseTo. Lines go past bar.
    TMemberReport(const TFileList& members, bool verbose, FILE* verboseTo, std::string doneText,
                  TProgressBar& bar);

    // The result of the member at index (0 for the first in the archive); text says why for
    // Kept and Failed.
    void Add(int64_t index, TMemberResult result, const std::string& text = "");

    int64_t DoneCount() const { return FDone; }
    int64_t FailedCount() const { return FFailed; }

  private:
    // The name a line gives the member at index.
    std::string NameOf(int64_t index) const;
    // Writes the line of one member, if it has one, and counts it.
    void Emit(int64_t index, TMemberResult result, const std::string& text);

    const TFileList& FMembers;
    bool FVerbose;
    FILE* FVerboseTo;
    std::string FDoneText;
    TProgressBar& FBar;
    std::map<int64_t, std::pair<TMemberResult, std::string>> FWaiting;
    int64_t FNext = 0;
    int64_t FDone = 0;
    int64_t FFailed = 0;
};
