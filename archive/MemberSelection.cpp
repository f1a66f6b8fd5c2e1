/*
 * Checks the list entry at the member's own index first, then a set of folded names.
 */
#include "archive/MemberSelection.h"

bool TMemberSelection::Contains(int64_t index, std::string_view name) {
    // A name that differs only in case fails here and is found through the keys.
    if (index >= 0 && static_cast<uint64_t>(index) < FList.size() &&
        FList[static_cast<size_t>(index)].Name == name)
        return true;
    if (!FKeys) {
        FKeys.emplace();
        for (const TFileListEntry& entry : FList) FKeys->insert(Key(entry.Name));
    }
    return FKeys->count(Key(name)) != 0;
}

std::string TMemberSelection::Key(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}
