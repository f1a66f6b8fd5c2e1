// Checks a downloaded archive against a legacy (whole-file) minisign signature as a run does, and
// prints the peak heap and file-backed memory seen meanwhile, so that the cost of a large
// archive can be read off. Usage: signature_memory ARCHIVE PUBLIC_KEY_LINE SIGNATURE_FILE
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/integrity/SignedArchive.h"

namespace {

// The kibibytes of the field name ("RssAnon:", "RssFile:") in /proc/self/status.
long StatusKib(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
    return 0;
}

std::string FileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ARCHIVE PUBLIC_KEY_LINE SIGNATURE_FILE\n", argv[0]);
        return 2;
    }
    TFileStream file(argv[1], TFileStream::fmOpenRead);
    THashingStream archive(file, EVP_blake2b512());
    std::atomic<bool> done{false};
    long heapPeak = 0, filePeak = 0;
    std::thread sampler([&] {
        while (!done) {
            heapPeak = std::max(heapPeak, StatusKib("RssAnon:"));
            filePeak = std::max(filePeak, StatusKib("RssFile:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int status = 0;
    try {
        CheckSignedArchive(ReadMinisignKey(argv[2]), "archive.minisig", FileText(argv[3]), archive,
                           file);
        std::printf("verified\n");
    } catch (const std::exception& error) {
        std::printf("refused: %s\n", error.what());
        status = 1;
    }
    done = true;
    sampler.join();
    std::printf("peak heap (RssAnon) %ld KiB, peak file-backed (RssFile) %ld KiB\n", heapPeak,
                filePeak);
    return status;
}
