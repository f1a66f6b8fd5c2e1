#pragma once
// Checks a raw lh1/lh5 stream against the independent reference decoder (lhasa): the stream is
// wrapped in a minimal LHA archive and lhasa prints what it decodes.
#include <cstdint>
#include <string>
#include <vector>

// A one-member LHA level-0 archive holding stream as method ("-lh1-" or "-lh5-") for original.
std::vector<uint8_t> WrapInLhaArchive(const std::string& method, const std::vector<uint8_t>& stream,
                                      const std::vector<uint8_t>& original);

// Decodes the stream with lhasa; returns the bytes it printed. Throws when lhasa fails or is
// missing.
std::vector<uint8_t> DecodeWithLhasa(const std::string& method, const std::vector<uint8_t>& stream,
                                     const std::vector<uint8_t>& original);
