#pragma once
// Writing a file that holds secrets: a new file is readable and writable by its owner only, an
// existing one keeps its owner, group and mode, and it is replaced in one step so that no reader
// ever sees it half written.
#include <string>

// Writes content to a temporary file beside path and renames it over path. Where path is a
// symbolic link, the file it leads to is replaced (the temporary file lies beside that one) and
// the link stays. An existing file keeps its owner, group and permission bits; a new one is made
// 0600. A file that has no write bits is left alone, as a read-only file is. Failures raise
// EOSError ("Cannot create file "<path>": <reason>") and leave the old file as it was.
void WritePrivateFile(const std::string& path, const std::string& content);
