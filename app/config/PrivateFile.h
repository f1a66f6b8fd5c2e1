#pragma once
// Writing a file that holds secrets: readable and writable by its owner only, and replaced in
// one step so that no reader ever sees it half written.
#include <string>

// Writes content to a temporary file beside path and renames it over path. A path whose existing
// file has no write bits is left alone, as a read-only file is. Failures raise EOSError
// ("Cannot create file "<path>": <reason>") and leave the old file as it was.
void WritePrivateFile(const std::string& path, const std::string& content);
