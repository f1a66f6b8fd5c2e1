/*
 * Implements the list, test, extract and create commands on top of the archive component and
 * writer. Each one copies its arguments and takes them off the front in a fixed order: a leading
 * option where the command has one, then the archive, then the names or paths that remain. A wrong
 * command line raises TUsageError, other errors leave as exceptions, and a normal return is 0.
 */
#include "ArchiveToolCommands.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "ArchiveComponent.h"
#include "ArchiveWriter.h"
#include "CodecDriver.h"
#include "Cp1252.h"

namespace {

// The method string of a member's method number.
std::string MethodName(uint8_t method) {
    // The bound is checked before indexing, so a number past the table shows as itself, for
    // instance "#200".
    return method < kMethodStrings.size() ? kMethodStrings[method] : "#" + std::to_string(method);
}

// A member date as "YYYY-MM-DD HH:MM:SS", or "invalid date".
std::string DateText(uint32_t dosDate) {
    std::optional<time_t> when = DosDateToTime(dosDate);
    if (!when) return "invalid date";
    std::tm local{};
    localtime_r(&*when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Takes the option -X VALUE or -XVALUE at the front of args, if present.
std::optional<std::string> TakeOption(TArguments& args, const std::string& flag) {
    // Only the front argument is looked at, and a prefix is enough to match. For the flag -m,
    // "-mLH5" gives "LH5" and removes one argument, "-m" "LH5" gives the same and removes two, and
    // a final "-m" is a usage error.
    if (args.empty() || args.front().rfind(flag, 0) != 0) return std::nullopt;
    std::string value = args.front().substr(flag.size());
    args.erase(args.begin());
    if (value.empty()) {
        if (args.empty()) throw TUsageError{flag + " needs a value"};
        value = args.front();
        args.erase(args.begin());
    }
    return value;
}

// The archive argument at the front, taken off; a missing one is a usage error.
std::string TakeArchive(TArguments& args) {
    // Takes whatever stands first, so leading options have to be removed before this call.
    if (args.empty()) throw TUsageError{"no archive given"};
    std::string archive = args.front();
    args.erase(args.begin());
    return archive;
}

// The method number of a method string the writer can produce.
uint8_t WritableMethod(const std::string& name) {
    std::optional<int> method = MethodNumber(name);
    // CUS has a method number too, but is refused with the same message as an unknown name.
    if (!method || *method == kMethodCUS) throw TUsageError{"unknown method " + name};
    return static_cast<uint8_t>(*method);
}

}  // namespace

int ListCommand(const TArguments& given) {
    TArguments args = given;
    std::string archive = TakeArchive(args);
    if (!args.empty()) throw TUsageError{"unexpected argument " + args.front()};
    TArchiveComponent component;
    TFileList list;
    component.ReadFileList(archive, list);
    for (const TFileListEntry& entry : list) {
        // Relies on ReadFileList having set Info for each entry; the entries ExtractCommand builds
        // have a null one.
        const TCompressedFileInfo& info = *entry.Info;
        // The checksum is cast to unsigned so that a negative value prints as eight hex digits: -1
        // becomes ffffffff.
        std::printf("%10" PRId32 " %10" PRId32 " %-4s %08" PRIx32 " %-6s %s  %s\n",
                    info.ExpandedSize, info.StoredSize, MethodName(info.Method).c_str(),
                    static_cast<uint32_t>(info.Checksum), info.Locked ? "locked" : "-",
                    DateText(static_cast<uint32_t>(info.FileDate)).c_str(),
                    Cp1252ToUtf8(entry.Name).c_str());
    }
    return 0;
}

int TestCommand(const TArguments& given) {
    TArguments args = given;
    std::string archive = TakeArchive(args);
    if (!args.empty()) throw TUsageError{"unexpected argument " + args.front()};
    TArchiveComponent component;
    TFileStream stream(archive, TFileStream::fmOpenRead);
    // The last member name reported by the callback, kept outside the try block so that the
    // handler can put it before the error text. While it is empty no member has been reported, and
    // the error passes on unchanged.
    std::string current;
    int members = 0;
    try {
        component.TestFilesStream(stream, [&](const std::string& name) {
            current = Cp1252ToUtf8(name);
            ++members;
        });
    } catch (const std::exception& error) {
        if (current.empty()) throw;
        throw std::runtime_error(current + ": " + error.what());
    }
    std::printf("%d members OK\n", members);
    return 0;
}

int ExtractCommand(const TArguments& given) {
    TArguments args = given;
    // Recognized only before the archive name; later words count as member names.
    std::string folder = TakeOption(args, "-C").value_or("");
    std::string archive = TakeArchive(args);
    TArchiveComponent component;
    component.SetTargetPath(folder);
    component.MakeDirectories = true;
    component.ExceptionOnFileError = true;
    component.CheckSpaceBeforeExpand = true;
    TFileList list;
    // These entries carry only a name to select by, so they have no member info.
    for (const std::string& name : args) list.push_back({StoredMemberName(name), nullptr});
    component.ExpandFiles(archive, args.empty() ? nullptr : &list);
    return 0;
}

int CreateCommand(const TArguments& given) {
    TArguments args = given;
    // Checked before the writer exists, so a wrong method here leaves no file to remove.
    uint8_t method = WritableMethod(TakeOption(args, "-m").value_or("LH5"));
    std::string archive = TakeArchive(args);
    if (args.empty()) throw TUsageError{"no files given"};
    try {
        // Lives inside the try block, so it is destroyed before the handler below removes the
        // file.
        TArchiveWriter writer(archive, method);
        // With "a.lzh x -m M y", x is packed with the default LH5 and y with M.
        while (!args.empty()) {
            // A method option among the paths switches the method for the paths after it.
            if (std::optional<std::string> next = TakeOption(args, "-m")) {
                writer.SetMethod(WritableMethod(*next));
                continue;
            }
            writer.AddPath(args.front());
            args.erase(args.begin());
        }
        // Inside the try block too, so a failure while finishing also removes the archive.
        writer.Finish();
    } catch (...) {
        // The error code form keeps a failed removal from replacing the exception that is passed
        // on.
        std::error_code ignored;
        std::filesystem::remove(archive, ignored);
        throw;
    }
    return 0;
}
