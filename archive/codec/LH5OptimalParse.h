#pragma once
// The lh5 encoder's thorough parse: for each piece of the input, the cheapest sequence of
// literals and matches under prices taken from the symbols of the last parse, found as a
// shortest path and found again with its own prices a few times over; in random stretches
// chance matches are left out. Pieces that code better together than apart are held as one,
// which is parsed again whole under its own codes; its runs of literals worth flat blocks go out
// as they are, and the rest is cut into the blocks that code smallest, each split in two, and
// its halves again, where two blocks code smaller than one.
#include "archive/codec/LH5BlockWriter.h"
#include "archive/codec/LH5MatchFinder.h"

// Parses the finder's input into blocks of one or more pieces.
void ParseOptimally(TLH5MatchFinder& finder, TLH5BlockWriter& blocks);
