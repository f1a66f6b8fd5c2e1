#pragma once
// The codec's error: a coded stream whose Huffman tables cannot be built.
#include <string>

#include "platform/Exception.h"

class ELZHBadDecodeTable : public Exception {
  public:
    explicit ELZHBadDecodeTable(const std::string& message) : Exception(message) {}
};

inline const char* const kBadDecodeTableMessage = "Bad decode table in archive!";
