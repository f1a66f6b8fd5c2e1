#pragma once
// How many threads the expansion of a listed archive is worth. Threads pay off by the large
// members they decode side by side and cost every small member its hand-over between threads,
// so the members' sizes decide: many small files stay on one thread, several large members get
// a thread each, up to the cores.
#include <cstdint>

#include "archive/FileList.h"

// Members whose stored data is at least this large are read and decoded by a worker on its own;
// smaller ones are read by the caller's thread and handed over in memory.
inline constexpr int32_t kHandedOverData = 64 * 1024;

// The thread count, from 1 to cores, that expands the listed members soonest.
int ExpansionThreadsFor(const TFileList& members, int cores);

// The threads this process may run on (its CPU affinity), from 1 to most.
int AvailableCores(int most);
