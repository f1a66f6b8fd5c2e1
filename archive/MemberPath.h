#pragma once
// Turns stored member names into paths below the target folder, and keeps every path there:
// a name that could lead anywhere else is refused.
#include <optional>
#include <string>
#include <string_view>

// The local relative path of a stored name: leading separators dropped, backslashes turned
// into "/", Windows-1252 turned into UTF-8. None for a name holding a NUL byte or a colon, with
// a ".." part (backslash and slash both separate parts), or whose file takes the form of the
// temporary names members are written under (StagingFiles.h).
std::optional<std::string> LocalMemberName(std::string_view storedName);

// The part of path below targetPath (which is empty or ends in "/"), when path begins with
// targetPath and that part is a plain relative file path: not empty, no NUL, no leading "/",
// no ".." part, not ending in "/". None otherwise.
std::optional<std::string> PathBelowTarget(const std::string& path, const std::string& targetPath);
