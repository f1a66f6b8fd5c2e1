// The expansion on several threads. The caller's thread walks the archive as a serial expansion
// does: it begins each member, settles its path and creates its file, in archive order. The
// member is then decoded on a worker thread, which also writes the file, dates and closes it:
// a small member's stored bytes are handed over with it, a large one's the worker reads from
// the archive itself. Members of the application's own method, or of none, are decoded at once
// on the caller's thread, where their events belong. Each member ends (its file's final name,
// OnMemberEnd, the list of paths written) on the caller's thread, in archive order, once every
// member before it has ended, so that messages and errors come as in a serial expansion. A member
// whose path could meet one still being written (the same file, or a file where a folder is wanted)
// waits for it.
#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>

#include "archive/ArchiveComponent.h"
#include "archive/ArchiveStreams.h"
#include "archive/Expansion.h"
#include "archive/ExpansionThreads.h"
#include "archive/MemberPath.h"
#include "archive/OrderedWorkers.h"
#include "archive/codec/CodecDriver.h"

namespace {

// Whether a member's stored data is read by the worker from the archive file itself.
bool ReadOnWorker(int32_t storedSize) {
    return storedSize >= kHandedOverData;
}
// Members held at once per thread, begun but not ended.
constexpr int kHeldPerThread = 4;
constexpr int kHeldBeyondThreads = 16;

// Calls visit with the hash of each path that a file at relative (below the target folder)
// depends on: each of its folders and then itself, in one spelling (no empty or "." parts,
// ASCII letters in lower case, so that a file system that ignores case is not fooled). Stops
// early when visit returns true, and returns whether it did. Hashes spare the strings, which
// cost a small member's expansion more than its decoding; two paths that merely share a hash
// make a member wait for nothing, never the other way round.
template <typename Visit>
bool ForEachPathOnTheWay(std::string_view relative, Visit&& visit) {
    constexpr uint64_t kPrime = 0x100000001B3;  // FNV-1a
    uint64_t hash = 0xCBF29CE484222325;
    bool first = true;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = std::min(relative.find('/', start), relative.size());
        std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (!first) hash = (hash ^ '/') * kPrime;
        first = false;
        for (char c : part) {
            hash = (hash ^ static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) * kPrime;
        }
        if (visit(hash)) return true;
    }
    return false;
}

// The hash ForEachPathOnTheWay gives the file at relative itself; none when it names nothing.
std::optional<uint64_t> PathHash(std::string_view relative) {
    std::optional<uint64_t> last;
    ForEachPathOnTheWay(relative, [&](uint64_t hash) {
        last = hash;
        return false;
    });
    return last;
}

// How long a member takes to decode, for the workers to take the longest first. Decoding takes
// time by the bits it reads more than by the bytes it writes. Small members keep their order
// (none costs more than another): this thread ends members in order, and one that waited behind
// slightly larger ones held up the rest (3,000 small files: 53 ms to 61 ms).
int64_t DecodingCost(int32_t storedSize) {
    return storedSize >= kHandedOverData ? storedSize : 0;
}

// Raised for a member begun after the one whose failure ends the expansion; never seen outside.
struct TEndedBefore {};

}  // namespace

class TArchiveComponent::TParallelExpansion {
  public:
    TParallelExpansion(TArchiveComponent& owner, TExpansion& expansion, TFileStream& archive)
        : FOwner(owner),
          FExpansion(expansion),
          FArchive(archive),
          FWorkers(owner.ExpandThreads, owner.ExpandThreads * kHeldPerThread + kHeldBeyondThreads,
                   [this] { AskProgress(); }) {
        for (int i = 0; i < owner.ExpandThreads; ++i) {
            FCodecs.push_back(std::make_unique<TCompThreadSafety>());
        }
        FExpansion.BeforeCreating = [this](const std::string& relative) {
            WaitForPath(relative);
            // Without OnMemberEnd a folder is made only once every member before has passed, as
            // in a serial expansion; one that failed ends the expansion before this member.
            if (!FOwner.OnMemberEnd && MakesAFolder(relative)) FWorkers.FinishAll();
            if (FFirstError) throw TEndedBefore{};
        };
        // Free space is judged as if the members before had been written.
        FExpansion.Space = TSpaceTracker([this] { FWorkers.WaitAll(); });
    }

    // Members not ended yet are cancelled; their files go.
    ~TParallelExpansion() { FCancelledBefore = INT64_MAX; }

    // Walks the archive and ends every member begun, also when the walk fails.
    void Run() {
        try {
            FOwner.WalkMembers(FArchive,
                               [this](int64_t index, TStream& stream, const TArchiveHeader& header,
                                      const TMemberHeader& member, const std::string& name) {
                                   return Visit(index, stream, header, member, name);
                               });
        } catch (...) {
            // The members begun before the failure end as they would have in a serial expansion,
            // and one of them that failed is the error a serial expansion would have met first.
            FWorkers.FinishAll();
            if (FFirstError) std::rethrow_exception(FFirstError);
            throw;
        }
        FWorkers.FinishAll();
        if (FFirstError) std::rethrow_exception(FFirstError);
    }

  private:
    // One member from its beginning to its end.
    struct TJob {
        int64_t Index = 0;
        int64_t Sequence = 0;  // in the order created, for cancels
        TOpenMember Open;
        std::optional<uint64_t> PathHash;  // of its file, while it is being written
        std::unique_ptr<TStream> Data;     // its stored data, for a worker
        std::string CompressID;
        bool Written = false;
        std::exception_ptr Error;
    };

    // Begins one member, creates its file and has it decoded.
    TMemberOutcome Visit(int64_t index, TStream& stream, const TArchiveHeader& header,
                         const TMemberHeader& member, const std::string& name) {
        if (!FBeingWritten.empty()) {
            if (std::optional<std::string> local = LocalMemberName(name)) WaitForPath(*local);
        }
        if (FFirstError || FCancelHeard) return TMemberOutcome::Stop;
        // Members decoded on workers tell the owner nothing: it is asked here, once a member, as
        // a serial expansion asks it while the member is decoded. After a -1 this member is
        // begun cancelled, fails as a cancelled member does, and is the last one begun.
        if (!FOwner.OnMemberEnd && FOwner.OnShowProgress) {
            int32_t percent = 0;
            FOwner.OnShowProgress(percent);
            if (percent == -1) {
                FCancelHeard = true;
                FCancelledBefore = INT64_MAX;
            }
        }
        if (FOwner.OnMemberBegin && !FOwner.OnMemberBegin(index, member, name)) {
            return TMemberOutcome::Counted;
        }
        // Jobs end in the order they are added, each the oldest: End takes the front. The
        // tasks hold a plain pointer, small enough for a function object to keep in place.
        TJob& job = FJobs.emplace_back();
        job.Index = index;
        job.Sequence = FNextSequence++;
        TMemberOutcome outcome = TMemberOutcome::Counted;
        try {
            outcome = FOwner.OpenMember(index, member, name, FExpansion, job.Open);
        } catch (...) {
            job.Error = std::current_exception();
        }
        if (!job.Open.File) {
            FWorkers.Add(nullptr, [this] { End(); });
            return outcome;
        }
        job.PathHash = PathHash(job.Open.Relative);
        if (job.PathHash) FBeingWritten.push_back(*job.PathHash);
        if (IsCodecMethod(member.Method)) {
            job.Data = StoredData(stream, member.StoredSize);
            job.CompressID = header.CompressID;
            FWorkers.Add([this, pending = &job](int worker) { DecodeOnWorker(*pending, worker); },
                         [this] { End(); }, DecodingCost(member.StoredSize));
        } else {
            Fill(job, *FOwner.FCodec, CallerProgress(job.Sequence), stream, header.CompressID);
            FWorkers.Add(nullptr, [this] { End(); });
        }
        return outcome;
    }

    // The stored data of a member for a worker: a small member's bytes, read now from stream,
    // or a view of the archive file that the worker reads itself.
    std::unique_ptr<TStream> StoredData(TStream& stream, int32_t storedSize) {
        if (ReadOnWorker(storedSize)) {
            return std::make_unique<TFilePart>(FArchive.Handle(), FArchive.FileName(),
                                               stream.Position(), storedSize);
        }
        FScratch.resize(std::max<size_t>(FScratch.size(), static_cast<size_t>(storedSize)));
        auto bytes = std::make_unique<TMemoryStream>();
        bytes->WriteBuffer(FScratch.data(), ReadUpTo(stream, FScratch.data(), storedSize));
        bytes->SetPosition(0);
        return bytes;
    }

    // Decodes a member on worker from its stored data. A view of the archive file is read
    // through a buffer made here, on the worker: the decoder asks for 8 KiB at a time, and a
    // system call for each cost -j 2 about 3%.
    void DecodeOnWorker(TJob& job, int worker) {
        std::optional<TBufferedReader> buffered;
        TStream* source = job.Data.get();
        if (ReadOnWorker(job.Open.Member.StoredSize)) source = &buffered.emplace(*source);
        int64_t sequence = job.Sequence;
        Fill(
            job, *FCodecs[static_cast<size_t>(worker)],
            [this, sequence](int32_t& percent) {
                if (sequence < FCancelledBefore) percent = -1;
            },
            *source, job.CompressID);
    }

    // Decodes a member into its file and closes it, keeping what went wrong for its end.
    void Fill(TJob& job, TCompThreadSafety& codec, const TShowProgressEvent& progress,
              TStream& source, const std::string& compressID) {
        try {
            FOwner.FillMember(codec, progress, source, compressID, job.Open);
            job.Written = true;
        } catch (...) {
            job.Error = std::current_exception();
        }
        // Closed here, but freed with its job on the caller's thread, which made it: freed on
        // a worker, each file's memory went back to the caller's heap past its thread cache,
        // and the caller took the slow way to fresh memory for every member.
        job.Open.File->Close();
    }

    // Gives a member's file its final name on the caller's thread, which creates the files: a
    // rename on a worker waited for the folder the caller was creating files in (3,000 small
    // files on 15 threads: 74 ms to 179 ms).
    static void Commit(TJob& job) {
        if (!job.Written) return;
        try {
            job.Open.File->Commit();
        } catch (...) {
            job.Written = false;
            job.Error = std::current_exception();
        }
    }

    // Ends the oldest member on the caller's thread, in archive order. Without OnMemberEnd the
    // first member that fails ends the expansion as in a serial one: the members after it keep
    // no file and no member is begun after it.
    void End() {
        TJob& job = FJobs.front();
        if (FFirstError) job.Written = false;
        Commit(job);
        if (job.PathHash) FBeingWritten.pop_front();  // the oldest file being written
        if (job.Written && FExpansion.KeepWritten) FExpansion.Written.Add(job.Open.Path);
        int64_t index = job.Index;
        std::exception_ptr error = job.Error;
        FJobs.pop_front();
        if (FOwner.OnMemberEnd) {
            FOwner.OnMemberEnd(index, error);
        } else if (error && !FFirstError) {
            FFirstError = error;
            FCancelledBefore = INT64_MAX;
        }
    }

    // Waits for the members being written when one of them is at a path the file at relative
    // depends on.
    void WaitForPath(const std::string& relative) {
        bool meets = ForEachPathOnTheWay(relative, [this](uint64_t hash) {
            return std::find(FBeingWritten.begin(), FBeingWritten.end(), hash) !=
                   FBeingWritten.end();
        });
        if (!meets) return;
        // The members waited for also end now: their files take their final names before this
        // member looks at its place, as in a serial expansion, and without OnMemberEnd one of
        // them that failed stops the expansion before this member.
        FWorkers.FinishAll();
    }

    // Whether the file at relative needs a folder that is not there yet.
    bool MakesAFolder(const std::string& relative) {
        std::string folder = SplitLastName(relative).first;
        if (folder.empty() || folder == FLastFolder) return false;
        FLastFolder = folder;
        std::error_code missing;
        return !std::filesystem::is_directory(FOwner.FTargetPath + folder, missing);
    }

    // The progress handler of a member decoded on the caller's thread: the owner's, whose -1
    // also cancels the members being decoded elsewhere.
    TShowProgressEvent CallerProgress(int64_t sequence) {
        return [this, sequence](int32_t& percent) {
            if (sequence < FCancelledBefore) {
                percent = -1;
                return;
            }
            if (FOwner.OnShowProgress) FOwner.OnShowProgress(percent);
            if (percent == -1) FCancelledBefore = FNextSequence;
        };
    }

    // Asks the owner's progress handler, while the caller waits, whether to cancel.
    void AskProgress() {
        if (!FOwner.OnShowProgress) return;
        int32_t percent = 0;
        FOwner.OnShowProgress(percent);
        if (percent == -1) FCancelledBefore = FNextSequence;
    }

    TArchiveComponent& FOwner;
    TExpansion& FExpansion;
    TFileStream& FArchive;
    std::vector<std::unique_ptr<TCompThreadSafety>> FCodecs;  // one per worker
    int64_t FNextSequence = 0;
    std::atomic<int64_t> FCancelledBefore{0};  // members of a lower sequence are cancelled
    std::deque<TJob> FJobs;                    // begun and not ended, oldest first
    std::exception_ptr FFirstError;            // without OnMemberEnd: the failure that ends it
    bool FCancelHeard = false;                 // without OnMemberEnd: a -1 heard before a member
    std::string FLastFolder;                   // the folder MakesAFolder last looked at
    std::deque<uint64_t> FBeingWritten;        // PathHash of the files not ended yet, oldest first
    std::vector<uint8_t> FScratch;             // a small member's stored data on its way
    TOrderedWorkers FWorkers;                  // last: its threads end before the rest goes
};

void TArchiveComponent::ExpandInParallel(TFileStream& archive, TExpansion& expansion) {
    TParallelExpansion(*this, expansion, archive).Run();
}
