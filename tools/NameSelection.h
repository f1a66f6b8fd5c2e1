#pragma once
// The member names asked for on a command line, matched as the archive component matches
// names (letters without regard to case, every other byte exactly), by a hashed look-up.
#include <string>
#include <unordered_map>
#include <vector>

class TNameSelection {
  public:
    // names in UTF-8, with "/" or "\" between their parts; none selects every member.
    explicit TNameSelection(const std::vector<std::string>& names);

    // Whether the member stored under the name stored is selected; marks the names it matches.
    bool Take(const std::string& stored);
    // The names given that matched no member so far, as they were given.
    std::vector<std::string> Unmatched() const;

  private:
    std::vector<std::string> FGiven;
    std::vector<bool> FMatched;
    std::unordered_map<std::string, std::vector<size_t>> FGivenByFoldedName;
};
