/*
 * Stores entries in fixed-size blocks and their names in separate character blocks that never
 * move, so what operator[] returns stays valid while the list grows, until clear.
 */
#include "archive/FileList.h"

#include <algorithm>
#include <cstring>

void TFileList::Add(std::string_view name, const TCompressedFileInfo* info) {
    size_t slot = FSize % kEntriesPerBlock;
    if (slot == 0) {
        // The records start uninitialised; a slot is filled before FSize counts it.
        FBlocks.push_back({std::make_unique_for_overwrite<TRecord[]>(kEntriesPerBlock), nullptr});
    }
    TBlock& block = FBlocks.back();
    block.Records[slot] = {StoreName(name), static_cast<uint32_t>(name.size()), info != nullptr};
    if (info) {
        // Made at the block's first entry with info, so blocks without any spend nothing on it.
        if (!block.Infos) block.Infos = std::make_unique<TCompressedFileInfo[]>(kEntriesPerBlock);
        block.Infos[slot] = *info;
    }
    ++FSize;
}

void TFileList::clear() {
    FBlocks.clear();
    FNameBlocks.clear();
    // Without this reset, StoreName would write into a freed block.
    FNameNext = nullptr;
    FNameRoom = 0;
    FSize = 0;
}

TFileListEntry TFileList::operator[](size_t index) const {
    const TBlock& block = FBlocks[index / kEntriesPerBlock];
    const TRecord& record = block.Records[index % kEntriesPerBlock];
    // The index is not checked; it must be below FSize.
    return {{record.Name, record.NameLength},
            record.HasInfo ? &block.Infos[index % kEntriesPerBlock] : nullptr};
}

const char* TFileList::StoreName(std::string_view name) {
    if (name.size() > FNameRoom) {
        // The rest of the last block stays unused: names are never split.
        size_t size = std::max(kNameBlockSize, name.size());
        FNameBlocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        FNameNext = FNameBlocks.back().get();
        FNameRoom = size;
    }
    char* stored = FNameNext;
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!name.empty()) std::memcpy(stored, name.data(), name.size());
    FNameNext += name.size();
    FNameRoom -= name.size();
    return stored;
}
