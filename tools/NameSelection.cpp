/*
 * Selects members by looking up their folded name in a table built once from the names asked for.
 * Take marks what it matches, so Unmatched is complete only after Take has seen the last member.
 */
#include "tools/NameSelection.h"

#include <algorithm>

#include "archive/ArchiveFormat.h"
#include "archive/Cp1252.h"

TNameSelection::TNameSelection(const std::vector<std::string>& names)
    : FGiven(names), FMatched(names.size(), false) {
    for (size_t i = 0; i < names.size(); ++i) {
        // A name the code page cannot carry matches no member.
        std::optional<std::string> stored = Utf8ToCp1252(names[i]);
        if (!stored) continue;
        std::replace(stored->begin(), stored->end(), '/', '\\');
        // A name given twice, or in two letter cases, shares one entry; Take then marks both
        // positions.
        FGivenByFoldedName[FoldedMemberName(*stored)].push_back(i);
    }
}

bool TNameSelection::Take(const std::string& stored) {
    if (FGiven.empty()) return true;
    auto found = FGivenByFoldedName.find(FoldedMemberName(stored));
    if (found == FGivenByFoldedName.end()) return false;
    for (size_t i : found->second) FMatched[i] = true;
    return true;
}

std::vector<std::string> TNameSelection::Unmatched() const {
    std::vector<std::string> unmatched;
    for (size_t i = 0; i < FGiven.size(); ++i) {
        if (!FMatched[i]) unmatched.push_back(FGiven[i]);
    }
    return unmatched;
}
