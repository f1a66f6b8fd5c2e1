/*
 * Wraps a compressed stream in a one-member LHA archive, saves it to a temporary file and runs the
 * external lha program on it twice, once for its verdict and once to collect the decoded bytes.
 * The header carries the CRC of the original data, not of the stream, so a stream that decodes to
 * anything else fails the first run.
 */
#include "tests/support/LhaReference.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {
// CRC-16 as LHA archives use it (reflected polynomial 0xA001, initial value 0).
uint16_t Crc16(const std::vector<uint8_t>& data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= byte;
        // The register shifts right because the polynomial is reflected: the single byte 0x01 goes
        // through 0xA001 and 0xF001 and ends as 0xC0C1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    // Lowest byte first, so 0x5A210000 in 4 bytes goes out as 00 00 21 5A.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> WrapInLhaArchive(const std::string& method, const std::vector<uint8_t>& stream,
                                      const std::vector<uint8_t>& original) {
    const std::string name = "member.bin";
    // Holds the header without its first two bytes, the size and the sum, which are computed from
    // it below. With a five-letter method and this name it is 32 bytes long.
    std::vector<uint8_t> header(method.begin(), method.end());
    PutLe(header, static_cast<uint32_t>(stream.size()), 4);
    PutLe(header, static_cast<uint32_t>(original.size()), 4);
    PutLe(header, 0x5A210000, 4);  // 2025-01-01 00:00 as an MS-DOS date and time
    header.push_back(0x20);        // attribute: archive
    header.push_back(0);           // header level 0
    header.push_back(static_cast<uint8_t>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    PutLe(header, Crc16(original), 2);

    uint8_t sum = 0;
    // The sum wraps at 256 and must be taken after the last header field is in place.
    for (uint8_t b : header) sum = static_cast<uint8_t>(sum + b);
    std::vector<uint8_t> archive;
    archive.reserve(2 + header.size() + stream.size() + 1);
    archive.push_back(static_cast<uint8_t>(header.size()));
    archive.push_back(sum);
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), stream.begin(), stream.end());
    archive.push_back(0);  // end of archive
    return archive;
}

std::vector<uint8_t> DecodeWithLhasa(const std::string& method, const std::vector<uint8_t>& stream,
                                     const std::vector<uint8_t>& original) {
    char path[] = "/tmp/lhaXXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    std::string lzhPath = std::string(path) + ".lzh";
    ::rename(path, lzhPath.c_str());
    auto archive = WrapInLhaArchive(method, stream, original);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before lha opens it.
    std::ofstream(lzhPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()),
               static_cast<std::streamsize>(archive.size()));
    // lhasa's test command checks the member's CRC; its print command hands out the bytes.
    bool crcOk = std::system(("lha tq '" + lzhPath + "' >/dev/null 2>&1").c_str()) == 0;
    std::string command = "lha pq '" + lzhPath + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run lha (lhasa)");
    std::vector<uint8_t> decoded;
    uint8_t buffer[8192];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        decoded.insert(decoded.end(), buffer, buffer + got);
    // Waits for lha to exit, so the pipe has to be read to its end first.
    int status = ::pclose(pipe);
    ::unlink(lzhPath.c_str());
    // A missing lha also ends here, since popen still starts a shell, which then exits with 127.
    if (status != 0 || !crcOk)
        throw std::runtime_error("lhasa failed to decode the " + method + " stream");
    return decoded;
}
