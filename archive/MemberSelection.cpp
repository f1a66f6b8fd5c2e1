#include "archive/MemberSelection.h"

bool TMemberSelection::Contains(const std::string& name) const {
    return FKeys.count(Key(name)) != 0;
}

std::string TMemberSelection::Key(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}
