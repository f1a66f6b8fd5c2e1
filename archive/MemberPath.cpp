#include "archive/MemberPath.h"

#include <algorithm>

#include "archive/Cp1252.h"
#include "archive/StagingFiles.h"

namespace {

// Whether some part of name, split at any of separators, is exactly "..". Looks for ".." and
// then at its neighbours: a name without one costs a single search.
bool HasParentPart(std::string_view name, std::string_view separators) {
    auto isSeparator = [&](size_t at) {
        return separators.find(name[at]) != std::string_view::npos;
    };
    for (size_t at = name.find(".."); at != std::string_view::npos; at = name.find("..", at + 1)) {
        bool startsPart = at == 0 || isSeparator(at - 1);
        bool endsPart = at + 2 == name.size() || isSeparator(at + 2);
        if (startsPart && endsPart) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> LocalMemberName(std::string_view storedName) {
    if (storedName.find('\0') != std::string_view::npos) return std::nullopt;
    if (storedName.find(':') != std::string_view::npos) return std::nullopt;
    if (HasParentPart(storedName, "\\/")) return std::nullopt;
    size_t first = storedName.find_first_not_of("\\/");
    std::string_view rest = first == std::string_view::npos ? "" : storedName.substr(first);
    std::string local = Cp1252ToUtf8(rest);
    std::replace(local.begin(), local.end(), '\\', '/');
    // A file under a temporary's name would be taken for a killed run's leftover and removed.
    if (IsStagingName(std::string_view(local).substr(local.rfind('/') + 1))) return std::nullopt;
    return local;
}

std::optional<std::string> PathBelowTarget(const std::string& path, const std::string& targetPath) {
    if (path.compare(0, targetPath.size(), targetPath) != 0) return std::nullopt;
    std::string rest = path.substr(targetPath.size());
    if (rest.empty() || rest.front() == '/' || rest.back() == '/') return std::nullopt;
    if (rest.find('\0') != std::string::npos || HasParentPart(rest, "/")) return std::nullopt;
    return rest;
}
