/*
 * Sets up what the HTTP tests run against: temporary folders, files with predictable content, and
 * real nginx and tinyproxy processes on loopback. A peer picks a free port, fills its config
 * template with that port and its folders, writes the result into its own run folder and starts
 * the server on it. Its constructor returns only once the port accepts connections, so a test can
 * send requests at once. Failures on the way are thrown as runtime_error.
 */
#include "test_http_peers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TTempFolder::TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "http-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
    // writable buffer, and pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TTempFolder::~TTempFolder() {
    // The overload that takes an error code reports a failed removal there instead of throwing out
    // of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string PatternBytes(int64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is (1792 + 1) & 0xFF = 1. A block that is lost or shifted by 256 bytes therefore shows
    // up in a comparison.
    for (int64_t i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

void WritePatternFile(const std::string& path, int64_t size) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << PatternBytes(size);
}

std::string WritePeerConfig(const std::string& name,
                            const std::map<std::string, std::string>& values,
                            const std::string& folder) {
    std::ifstream in(std::string(GETSOURCE_PEERS_DIR) + "/" + name);
    if (!in) throw std::runtime_error("missing peer config template " + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    for (const auto& [key, value] : values) {
        // The key PORT stands in the template as @PORT@, and each occurrence is replaced. The
        // search goes on behind the inserted value, so a value that contains its own marker cannot
        // loop forever.
        std::string marker = "@" + key + "@";
        for (size_t at = config.find(marker); at != std::string::npos;
             at = config.find(marker, at + value.size())) {
            config.replace(at, marker.size(), value);
        }
    }
    std::string path = folder + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the file is complete before a
    // server reads it.
    std::ofstream(path) << config;
    return path;
}

// Starts argv and waits until it accepts connections on port; a peer that never does fails.
static std::unique_ptr<PeerProcess> StartListening(std::vector<std::string> argv, int port) {
    auto process = std::make_unique<PeerProcess>(std::move(argv));
    if (!WaitForListening("127.0.0.1", port))
        throw std::runtime_error("peer never listened on port " + std::to_string(port));
    return process;
}

TNginxPeer::TNginxPeer(const std::string& root) : port_(FreeLoopbackPort()) {
    std::string config = WritePeerConfig(
        "nginx-http.conf", {{"PORT", std::to_string(port_)}, {"ROOT", root}, {"RUN", run_.Path()}},
        run_.Path());
    process_ = StartListening({"nginx", "-p", run_.Path(), "-c", config}, port_);
}

TTinyproxyPeer::TTinyproxyPeer(const std::string& user, const std::string& password)
    : port_(FreeLoopbackPort()) {
    std::string config = WritePeerConfig("tinyproxy-basic.conf",
                                         {{"PORT", std::to_string(port_)},
                                          {"RUN", run_.Path()},
                                          {"USER", user},
                                          {"PASSWORD", password}},
                                         run_.Path());
    process_ = StartListening({"tinyproxy", "-d", "-c", config}, port_);
}
