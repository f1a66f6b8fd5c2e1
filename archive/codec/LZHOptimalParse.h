#pragma once
// The lh1 encoder's thorough parse: for each piece of the input, the cheapest sequence of
// literals and matches under the adaptive code as it stands when the piece begins, with the
// fixed cost of each match position.
#include "archive/codec/LZHMatchFinder.h"
#include "archive/codec/LZHSymbolWriter.h"

// Parses the finder's input and writes its symbols to output.
void ParseLZHOptimally(TLZHMatchFinder& finder, TLZHSymbolWriter& output);
