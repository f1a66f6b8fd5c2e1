#pragma once
// A protocol host that records every call, for protocol tests.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocols/ProtocolHost.h"

class FakeProtocolHost : public IProtocolHost {
  public:
    std::string Directory;  // what ProductDirectory answers, joined as the window joins it
    std::string RemoteFolder = "DovazuVizu";
    std::vector<std::string> Events;        // "begin N", "update N", "end"
    std::vector<std::string> DebugLines;    // prefix + text, as passed
    std::vector<std::string> CreatedFiles;  // the local paths asked for
    std::function<void(int64_t)> OnUpdate;  // runs at each ProgressUpdate, when set

    std::string ProductDirectory(const std::string& separator) override {
        if (!Directory.empty() && !RemoteFolder.empty())
            return Directory + separator + RemoteFolder;
        return Directory.empty() ? RemoteFolder : Directory;
    }
    std::unique_ptr<TNewFile> CreateLocalFile(const std::string& localPath,
                                              bool failIfExists) override {
        CreatedFiles.push_back(localPath);
        try {
            return TNewFile::CreateAt(localPath, failIfExists);
        } catch (const EPathError& error) {
            throw LocalFileError(localPath, error.Failure);
        }
    }
    void ProgressBegin(int64_t total) override {
        Events.push_back("begin " + std::to_string(total));
    }
    void ProgressUpdate(int64_t done) override {
        Events.push_back("update " + std::to_string(done));
        if (OnUpdate) OnUpdate(done);
    }
    void ProgressEnd() override { Events.push_back("end"); }
    void AddDebugLines(const std::string& prefix, const std::string& text) override {
        DebugLines.push_back(prefix + text);
    }

    // Whether the debug list holds line, whole.
    bool Logged(const std::string& line) const {
        return std::find(DebugLines.begin(), DebugLines.end(), line) != DebugLines.end();
    }
    // Whether a line of the debug list starts with prefix.
    bool LoggedWithPrefix(const std::string& prefix) const {
        return std::any_of(DebugLines.begin(), DebugLines.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    }
};
