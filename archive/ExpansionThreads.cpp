#include "archive/ExpansionThreads.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "archive/codec/CodecDriver.h"

namespace {

// Measured on 3,000 files of 96 bytes and on 8 LH5 members of 6 MB: a stored byte takes about
// 6 ns to decode, and each thread beyond the first adds about 1.4 µs to every small member.
constexpr double kSecondsPerStoredByte = 6.25e-9;
constexpr double kSecondsPerSmallMemberAndThread = 1.4e-6;

}  // namespace

int ExpansionThreadsFor(const TFileList& members, int cores) {
    int64_t large = 0;
    int64_t largeBytes = 0;
    int64_t small = 0;
    for (const TFileListEntry& entry : members) {
        if (!entry.Info || !IsCodecMethod(entry.Info->Method)) continue;
        if (entry.Info->StoredSize >= kHandedOverData) {
            ++large;
            largeBytes += entry.Info->StoredSize;
        } else {
            ++small;
        }
    }
    // A thread beyond the large members has nothing to do but hand small ones over.
    const int most = static_cast<int>(std::clamp<int64_t>(large, 1, std::max(cores, 1)));
    const double decoding = static_cast<double>(largeBytes) * kSecondsPerStoredByte;
    int best = 1;
    double bestSaved = 0;
    for (int threads = 2; threads <= most; ++threads) {
        double saved = decoding * (1.0 - 1.0 / threads) -
                       static_cast<double>(small) * kSecondsPerSmallMemberAndThread * (threads - 1);
        if (saved > bestSaved) {
            best = threads;
            bestSaved = saved;
        }
    }
    return best;
}

int AvailableCores(int most) {
    cpu_set_t cores;
    int count = ::sched_getaffinity(0, sizeof cores, &cores) == 0
                    ? CPU_COUNT(&cores)
                    : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, std::max(most, 1));
}
