#include "MemberPath.h"

#include <algorithm>

#include "Cp1252.h"

namespace {

// Whether some part of name, split at any of separators, is exactly "..".
bool HasParentPart(std::string_view name, std::string_view separators) {
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of(separators, start);
        std::string_view part =
            name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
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
    return local;
}

std::optional<std::string> PathBelowTarget(const std::string& path, const std::string& targetPath) {
    if (path.compare(0, targetPath.size(), targetPath) != 0) return std::nullopt;
    std::string rest = path.substr(targetPath.size());
    if (rest.empty() || rest.front() == '/' || rest.back() == '/') return std::nullopt;
    if (rest.find('\0') != std::string::npos || HasParentPart(rest, "/")) return std::nullopt;
    return rest;
}
