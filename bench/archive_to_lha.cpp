// Rewrites the lh1/lh5 members of one of our archives as an LHA archive holding the very same
// coded streams, so that lhasa decodes exactly what our decoder decodes.
// usage: archive_to_lha ARCHIVE ORIGINAL_DIR OUT.lzh
// ORIGINAL_DIR holds the expanded files; their CRC-16 goes into the LHA headers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {
constexpr int kArchiveHeaderSize = 21;  // bytes
constexpr int kMemberHeaderSize = 25;   // bytes

uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// CRC-16 of a file as LHA headers carry it (reflected polynomial 0xA001).
uint16_t FileCrc16(const std::string& path) {
    static uint16_t table[256];
    for (int n = 0; n < 256; ++n) {
        uint16_t c = static_cast<uint16_t>(n);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        table[n] = c;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<char> buffer(1 << 20);
    uint16_t crc = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            crc = (crc >> 8) ^ table[(crc ^ static_cast<uint8_t>(buffer[i])) & 0xFF];
    }
    return crc;
}

// Copies one member as an LHA level-0 entry; false at the end of the archive.
bool CopyMember(std::ifstream& in, std::ofstream& out, const std::string& originalDir) {
    uint8_t head[kMemberHeaderSize];
    if (!in.read(reinterpret_cast<char*>(head), kMemberHeaderSize)) return false;
    auto nameLength = static_cast<int16_t>(Le(head, 2));
    uint32_t date = Le(head + 2, 4), expanded = Le(head + 8, 4), stored = Le(head + 12, 4);
    int method = head[16];
    if (nameLength < 0) return false;
    std::string name(static_cast<size_t>(nameLength), '\0');
    in.read(name.data(), nameLength);
    if (method != 2 && method != 4)
        throw std::runtime_error("member " + name + " is neither lh1 nor lh5");
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');

    std::vector<uint8_t> body;
    std::string lhaMethod = method == 2 ? "-lh1-" : "-lh5-";
    body.insert(body.end(), lhaMethod.begin(), lhaMethod.end());
    PutLe(body, stored, 4);
    PutLe(body, expanded, 4);
    PutLe(body, date, 4);
    body.push_back(0x20);  // attribute: archive
    body.push_back(0);     // header level 0
    body.push_back(static_cast<uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    PutLe(body, FileCrc16(originalDir + "/" + path), 2);
    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    out.put(static_cast<char>(body.size())).put(static_cast<char>(sum));
    out.write(reinterpret_cast<const char*>(body.data()),
              static_cast<std::streamsize>(body.size()));

    std::vector<char> buffer(1 << 20);
    for (uint32_t left = stored; left > 0;) {
        auto chunk = static_cast<std::streamsize>(
            std::min<uint32_t>(left, static_cast<uint32_t>(buffer.size())));
        if (!in.read(buffer.data(), chunk))
            throw std::runtime_error("archive cut short in " + name);
        out.write(buffer.data(), chunk);
        left -= static_cast<uint32_t>(chunk);
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: archive_to_lha ARCHIVE ORIGINAL_DIR OUT.lzh\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        std::ofstream out(argv[3], std::ios::binary);
        if (!in || !out) throw std::runtime_error("cannot open the archives");
        in.seekg(kArchiveHeaderSize);
        while (CopyMember(in, out, argv[2])) {
        }
        out.put(0);  // end of the LHA archive
    } catch (const std::exception& e) {
        std::cerr << "archive_to_lha: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
