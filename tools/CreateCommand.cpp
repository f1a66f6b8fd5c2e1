// create: writes a new archive from files and folders. The archive appears at its path only
// when it is complete: an error or an interrupting signal leaves nothing there.
#include <cstdio>
#include <memory>
#include <utility>

#include "archive/ArchiveWriter.h"
#include "archive/codec/CodecDriver.h"
#include "tools/ToolCommands.h"
#include "tools/ToolSignals.h"
#include "tools/ToolText.h"

namespace {

constexpr uint8_t kDefaultMethod = kMethodLH5;

// The method number of a method string the writer can produce, in either case.
uint8_t WritableMethod(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::optional<int> method = MethodNumber(upper);
    if (!method || *method == kMethodCUS) throw TUsageError{"unknown method " + name};
    return static_cast<uint8_t>(*method);
}

// The paths to pack, each with the method of the -m before it (or the default).
std::vector<std::pair<std::string, uint8_t>> InputsOf(const TArgumentList& args,
                                                      std::string& archive) {
    std::vector<std::pair<std::string, uint8_t>> inputs;
    uint8_t method = kDefaultMethod;
    for (const TArgument& arg : args) {
        if (arg.Option == "-m") {
            method = WritableMethod(arg.Value);
        } else if (arg.Option.empty() && archive.empty()) {
            archive = arg.Value;
        } else if (arg.Option.empty()) {
            inputs.emplace_back(arg.Value, method);
        }
    }
    if (archive.empty()) throw TUsageError{"no archive given"};
    if (inputs.empty()) throw TUsageError{"no files given"};
    return inputs;
}

// Writes the writer's notices to standard error; remembers whether one was an error.
void ReportNotices(TArchiveWriter& writer, bool& inputMissed) {
    writer.OnNotice = [&inputMissed](TNoticeLevel level, const std::string& text) {
        bool error = level == TNoticeLevel::Error;
        inputMissed = inputMissed || error;
        std::fprintf(stderr, "getsource-archive: %s%s\n",
                     error ? "" : "warning: ", EscapeControls(text).c_str());
    };
}

// With -v, one line per member once it is in the archive.
void ReportMembers(TArchiveWriter& writer) {
    writer.OnMemberWritten = [](const std::string& stored, const TMemberHeader& member) {
        std::printf("%s: %s, %d -> %d bytes\n", DisplayName(stored).c_str(),
                    kMethodStrings[member.Method], member.ExpandedSize, member.StoredSize);
    };
}

}  // namespace

int CreateCommand(const TArgumentList& args) {
    std::string archive;
    std::vector<std::pair<std::string, uint8_t>> inputs = InputsOf(args, archive);
    TRemoveOnSignal removal;
    std::unique_ptr<TArchiveWriter> writer;
    {
        TSignalsHeld held;
        writer = std::make_unique<TArchiveWriter>(archive, inputs.front().second);
        removal.Arm(writer->PartialPath());
    }
    bool inputMissed = false;
    ReportNotices(*writer, inputMissed);
    if (HasOption(args, "-v")) ReportMembers(*writer);
    if (HasOption(args, "--best")) writer->SetBestCompression(true);
    for (const auto& [path, method] : inputs) {
        writer->SetMethod(method);
        writer->AddPath(path);
    }
    writer->Finish();
    removal.Disarm();
    return inputMissed ? 1 : 0;
}
