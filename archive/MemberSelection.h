#pragma once
// The member names an expansion is asked for: the names of a file list. Looked up in constant
// time however long the list, so that expanding stays linear in the number of members, and
// without a copy of the names in the usual case, a list made by listing the same archive: its
// entry at a member's place holds that member's name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "archive/FileList.h"

class TMemberSelection {
  public:
    // Selects the names of list, which must stay as it is while the selection is used.
    explicit TMemberSelection(const TFileList& list) : FList(list) {}

    // Whether name, the member at index in the archive, is selected: letters A-Z and a-z match
    // without regard to case, every other byte exactly.
    bool Contains(int64_t index, std::string_view name);

  private:
    // name with a-z turned into A-Z, so that equal keys are exactly the names that match.
    static std::string Key(std::string_view name);

    const TFileList& FList;
    // The keys of every name of the list, made when a member is not found at its place.
    std::optional<std::unordered_set<std::string>> FKeys;
};
