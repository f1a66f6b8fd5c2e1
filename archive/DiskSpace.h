#pragma once
// Free space for an expanded file, in the signed 32-bit terms of the archive's sizes.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

// Bytes available for writing the file at path: the free space of the file system that will
// hold it, plus the size of a file already there (its space is freed by the replacement),
// held to 2147483647. -1 when the file system cannot be asked.
int32_t SpaceForFile(const std::string& path);

// The free-space tests of one expansion, by the rule of SpaceForFile but without asking the
// system for every member: it is asked once for each folder, and the members after that are
// counted against its answer, each with room to spare for the file's own overhead. It is asked
// again when the count leaves too little room, so a member is refused only on its answer.
class TSpaceTracker {
  public:
    // settle makes every member let through so far take its space on the disk (a parallel
    // expansion waits for the members still being written). With it, those members are counted
    // at their most against the system's answer, and only when that leaves too little room are
    // they waited for and the system asked again: a member is refused only where a serial
    // expansion, every member before it written, would refuse it.
    explicit TSpaceTracker(std::function<void()> settle = {});

    // Whether a file of size bytes fits at path.
    bool Fits(const std::string& path, int32_t size);

  private:
    // The system's answer for one folder, and the count of bytes taken when it was given.
    struct TAnswer {
        int64_t Free;
        int64_t TakenThen;
    };

    // The system's free space for path, less the members that may still be taking theirs.
    int64_t FreeAfterUnsettled(const std::string& path) const;

    std::function<void()> FSettle;
    std::unordered_map<std::string, TAnswer> FAnswers;  // by folder
    int64_t FTaken = 0;                                 // bytes counted for the members let through
    int64_t FTakenWhenSettled = 0;  // FTaken when they last had all taken their space
};
