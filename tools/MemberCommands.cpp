// test and extract: every member the expansion reaches is decoded, and each gets its result,
// so that one bad member neither stops the others nor goes unsaid.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "archive/ArchiveComponent.h"
#include "archive/ExpansionThreads.h"
#include "archive/MemberPath.h"
#include "archive/codec/CodecDriver.h"
#include "tools/MemberReport.h"
#include "tools/NameSelection.h"
#include "tools/ProgressBar.h"
#include "tools/ToolCommands.h"
#include "tools/ToolSignals.h"
#include "tools/ToolText.h"

namespace {

enum class TRunMode { Test, Extract, Print };

constexpr int kMaxJobs = 64;

// What one test or extraction is asked to do.
struct TRunSettings {
    TRunMode Mode = TRunMode::Test;
    std::string Archive;
    std::vector<std::string> Names;
    std::string Folder;  // empty, or ending in "/"
    bool Verbose = false;
    bool Keep = false;
    int Jobs = 1;  // threads an extraction decodes members on; 0: as many as the members are worth
};

using TRefusal = std::optional<std::pair<TMemberResult, std::string>>;

// Why an extraction would not write the member stored as stored, or none when it would.
std::optional<std::string> UnsafeNameReason(const std::string& stored) {
    std::optional<std::string> local = LocalMemberName(stored);
    if (!local) return "passed over: an unsafe name (it would leave the target folder)";
    if (!PathBelowTarget(*local, "")) return "passed over: its name names no file";
    return std::nullopt;
}

// Why a member is not handed to the component at all, or none when it is.
TRefusal Refusal(const TRunSettings& settings, const TMemberHeader& member,
                 const std::string& stored) {
    if (member.Method == kMethodCUS || member.Method > kMethodLH5) {
        return std::make_pair(
            TMemberResult::Failed,
            "skipped: method " + std::to_string(member.Method) + " cannot be decoded by this tool");
    }
    if (settings.Mode == TRunMode::Print) return std::nullopt;
    if (std::optional<std::string> reason = UnsafeNameReason(stored)) {
        return std::make_pair(TMemberResult::Failed, *reason);
    }
    if (!settings.Keep) return std::nullopt;
    std::string path = settings.Folder + *LocalMemberName(stored);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        return std::make_pair(TMemberResult::Kept, "kept the existing file " + path);
    }
    return std::nullopt;
}

// Runs the walk of the settings' mode through the component, an extraction on jobs threads.
void Walk(TArchiveComponent& component, const TRunSettings& settings, int jobs, TStream& archive) {
    switch (settings.Mode) {
        case TRunMode::Test:
            component.TestFilesStream(archive);
            break;
        case TRunMode::Extract:
            component.SetTargetPath(settings.Folder);
            component.MakeDirectories = true;
            component.ExceptionOnFileError = true;
            component.CheckSpaceBeforeExpand = true;
            component.ExpandThreads = jobs;
            component.ExpandFilesStream(archive, nullptr);
            break;
        case TRunMode::Print: {
            TFileStream out(::dup(STDOUT_FILENO), "standard output");
            component.DecodeFilesStream(archive, out);
            break;
        }
    }
}

// One test or extraction of one archive, from the listing to the summary. An extraction ended
// by a signal takes away the member files it has begun, leaves those it has finished, says
// nothing more and ends by the signal.
class TMemberRun {
  public:
    explicit TMemberRun(const TRunSettings& settings)
        : FSettings(settings),
          FCancel(settings.Mode == TRunMode::Extract ? std::make_unique<TCancelOnSignal>()
                                                     : nullptr),
          FArchive(settings.Archive, TFileStream::fmOpenRead),
          FSelection(settings.Names),
          FBar(!settings.Verbose, FArchive.Size()),
          FReport(FMembers, settings.Verbose, settings.Mode == TRunMode::Print ? stderr : stdout,
                  settings.Mode == TRunMode::Extract ? "extracted" : "OK", FBar) {}

    // Lists the archive, walks it and reports; returns the exit code.
    int Run() {
        FComponent.ReadFileListStream(FArchive, FMembers);
        FArchive.SetPosition(0);
        Connect();
        bool whole = true;
        try {
            Walk(FComponent, FSettings, JobsForTheMembers(), FArchive);
        } catch (const std::exception& error) {
            if (!Cancelled())
                FBar.PutLine(stderr, "getsource-archive: " + EscapeControls(error.what()));
            whole = false;
        }
        if (Cancelled()) {
            FBar.Clear();
            FCancel->EndByTheSignal();
        }
        ReportUnreached();
        bool allFound = ReportUnmatched();
        Summarize();
        return whole && allFound && FReport.FailedCount() == 0 ? 0 : 1;
    }

  private:
    // The threads asked for, or those the listed members are worth.
    int JobsForTheMembers() const {
        return FSettings.Jobs > 0 ? FSettings.Jobs
                                  : ExpansionThreadsFor(FMembers, AvailableCores(kMaxJobs));
    }

    // Whether a signal has asked the extraction to stop.
    bool Cancelled() const { return FCancel && FCancel->Requested(); }

    // Hands the component the events through which each member gets its result; once a signal
    // has come, members are passed over and no more results are told.
    void Connect() {
        FComponent.OnMemberBegin = [this](int64_t index, const TMemberHeader& member,
                                          const std::string& name) {
            if (Cancelled()) return false;
            FReached = index + 1;
            if (!FSelection.Take(name)) {
                FReport.Add(index, TMemberResult::Unselected);
                return false;
            }
            TRefusal refusal = Refusal(FSettings, member, name);
            if (refusal) FReport.Add(index, refusal->first, refusal->second);
            return !refusal;
        };
        FComponent.OnMemberEnd = [this](int64_t index, std::exception_ptr error) {
            if (Cancelled()) return;
            if (error) return FReport.Add(index, TMemberResult::Failed, MessageOf(error));
            FReport.Add(index, TMemberResult::Done);
        };
        FComponent.OnShowProgress = [this](int32_t& percent) {
            if (Cancelled()) {
                percent = -1;
            } else if (FBar.Due()) {
                FBar.Draw(FArchive.Position());
            }
        };
    }

    // Names the listed members after the last one the walk reached: the header's total size
    // ended the walk before them.
    void ReportUnreached() {
        for (auto index = static_cast<size_t>(FReached); index < FMembers.size(); ++index) {
            bool selected = FSelection.Take(std::string(FMembers[index].Name));
            FReport.Add(static_cast<int64_t>(index),
                        selected ? TMemberResult::Failed : TMemberResult::Unselected,
                        "not reached: the archive's total size ends before this member");
        }
    }

    // Names every name asked for that matched no member; false when there is one.
    bool ReportUnmatched() {
        std::vector<std::string> unmatched = FSelection.Unmatched();
        for (const std::string& name : unmatched) {
            FBar.PutLine(stderr, EscapeControls(name) + ": no such member in the archive");
        }
        return unmatched.empty();
    }

    // The closing line: always for a test, after failures for the others.
    void Summarize() {
        int64_t failed = FReport.FailedCount();
        if (FSettings.Mode == TRunMode::Test) {
            std::string line = CountOf(FReport.DoneCount(), "member") + " OK";
            if (failed > 0) line += ", " + std::to_string(failed) + " failed";
            FBar.PutLine(stdout, line);
        } else if (failed > 0) {
            FBar.PutLine(stderr, "getsource-archive: " + CountOf(failed, "member") + " failed");
        }
    }

    const TRunSettings& FSettings;
    std::unique_ptr<TCancelOnSignal> FCancel;  // extraction only
    TFileStream FArchive;
    TArchiveComponent FComponent;
    TFileList FMembers;
    TNameSelection FSelection;
    TProgressBar FBar;
    TMemberReport FReport;
    int64_t FReached = 0;
};

// The archive and names of a command line; raises TUsageError without an archive.
TRunSettings SettingsOf(const TArgumentList& args, TRunMode mode) {
    std::vector<std::string> operands = Operands(args);
    if (operands.empty()) throw TUsageError{"no archive given"};
    TRunSettings settings;
    settings.Mode = mode;
    settings.Archive = operands.front();
    settings.Names.assign(operands.begin() + 1, operands.end());
    settings.Verbose = HasOption(args, "-v");
    return settings;
}

// The number of threads asked for with -j, or 0 without it; raises TUsageError for one that is
// not a number from 1 to kMaxJobs.
int JobsOf(const TArgumentList& args) {
    std::optional<std::string> value = OptionValue(args, "-j");
    if (!value) return 0;
    bool digits = !value->empty() && value->size() <= 3 &&
                  value->find_first_not_of("0123456789") == std::string::npos;
    int jobs = digits ? std::stoi(*value) : 0;
    if (jobs < 1 || jobs > kMaxJobs) {
        throw TUsageError{"-j takes a number of threads from 1 to " + std::to_string(kMaxJobs)};
    }
    return jobs;
}

}  // namespace

int TestCommand(const TArgumentList& args) {
    TRunSettings settings = SettingsOf(args, TRunMode::Test);
    return TMemberRun(settings).Run();
}

int ExtractCommand(const TArgumentList& args) {
    bool print = HasOption(args, "--stdout");
    TRunSettings settings = SettingsOf(args, print ? TRunMode::Print : TRunMode::Extract);
    settings.Keep = HasOption(args, "-k");
    settings.Jobs = JobsOf(args);
    settings.Folder = OptionValue(args, "-C").value_or("");
    if (print && (settings.Keep || !settings.Folder.empty())) {
        throw TUsageError{"--stdout writes no files: -C and -k do not go with it"};
    }
    if (!settings.Folder.empty() && settings.Folder.back() != '/') settings.Folder += '/';
    return TMemberRun(settings).Run();
}
