#pragma once
// The member names an expansion is asked for, looked up in constant time however long the
// list, so that expanding stays linear in the number of members.
#include <string>
#include <unordered_set>

class TMemberSelection {
  public:
    // Selects name too.
    void Add(const std::string& name) { FKeys.insert(Key(name)); }

    // Whether name is selected: letters A-Z and a-z match without regard to case, every other
    // byte exactly.
    bool Contains(const std::string& name) const;

  private:
    // name with a-z turned into A-Z, so that equal keys are exactly the names that match.
    static std::string Key(std::string name);

    std::unordered_set<std::string> FKeys;
};
