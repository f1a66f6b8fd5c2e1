#pragma once
// The archive component's file list: an ordered list of entries, each a string with an optional
// info object, that may hold equal strings. It holds every member of an archive, a million of
// them or more, so it is stored compactly: the strings one after another in large blocks, and
// per entry a fixed record of 16 bytes, plus 24 for an info object when the entry has one.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

// What the file list knows about one member, copied from its member header; the fields are in
// the order that packs them into 24 bytes.
struct TCompressedFileInfo {
    int32_t FileDate = 0;
    int32_t ExpandedSize = 0;
    int32_t StoredSize = 0;
    int32_t Checksum = 0;
    int32_t HeaderPos = 0;  // offset of the member header in the archive (low 32 bits)
    int16_t Attributes = 0;
    uint8_t Method = 0;
    bool Locked = false;
};

// One entry of a file list as the list hands it out: a member name with its info after
// listing, a written path without info after an expansion. Both point into the list and stay
// valid until it is cleared or goes.
struct TFileListEntry {
    std::string_view Name;
    const TCompressedFileInfo* Info = nullptr;
};

class TFileList {
  public:
    // Goes through the entries in order, handing out each by value.
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TFileListEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TFileListEntry;

        const_iterator(const TFileList* list, size_t index) : FList(list), FIndex(index) {}
        TFileListEntry operator*() const { return (*FList)[FIndex]; }
        const_iterator& operator++() {
            ++FIndex;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return FIndex == other.FIndex; }

      private:
        const TFileList* FList;
        size_t FIndex;
    };

    // Appends an entry; the list keeps its own copy of name and of info, when there is one.
    void Add(std::string_view name, const TCompressedFileInfo* info = nullptr);
    // Removes every entry.
    void clear();

    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    TFileListEntry operator[](size_t index) const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, FSize}; }

  private:
    static constexpr size_t kEntriesPerBlock = 4096;
    static constexpr size_t kNameBlockSize = 64 * 1024;

    struct TRecord {
        const char* Name;
        uint32_t NameLength;
        bool HasInfo;
    };
    // The records of kEntriesPerBlock entries, and their info objects once one of them has one.
    struct TBlock {
        std::unique_ptr<TRecord[]> Records;
        std::unique_ptr<TCompressedFileInfo[]> Infos;
    };

    // A copy of name among the stored strings.
    const char* StoreName(std::string_view name);

    std::vector<TBlock> FBlocks;
    std::vector<std::unique_ptr<char[]>> FNameBlocks;
    char* FNameNext = nullptr;  // free room in the last name block
    size_t FNameRoom = 0;
    size_t FSize = 0;
};
