#pragma once
// Test data and files: bytes made from fixed rules or seeds, so that every run sees the same
// bytes, and whole files read and written.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Random bytes from a fixed seed.
inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Bytes that differ along their length, each from its offset, so that a block out of place
// shows.
inline std::string PatternBytes(int64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int64_t i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The bytes of the file at path, "" when it cannot be read.
inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes bytes as the file at path, replacing what was there and making its missing folders.
inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream(path, std::ios::binary) << bytes;
}
