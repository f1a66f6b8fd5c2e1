#pragma once
// The small free functions the program shares: cutting fields off a line, numbers read as the
// system reads them, the profile (INI) file, making and deleting folders, the last error's text.
#include <cstdint>
#include <string>

// TrimText and LastErrorText belong to the platform layer, which the protocols share.
#include "Exception.h"
#include "Text.h"

// Size of the buffer GetProfile starts with; it only grows, doubling, and keeps a size once
// reached.
extern int32_t ProfileBufferSize;

// Cuts the text before the first separator off s (the separator goes too); with no separator,
// takes all of s. Nothing is trimmed.
std::string NextField(std::string& s, const std::string& separator);

// NextField read as a decimal whole number with optional sign; def when it is not one.
int32_t NextIntField(std::string& s, const std::string& separator, int32_t def);

// text as a decimal whole number with optional sign that fits 32 bits, or def.
int32_t StrToIntDef(const std::string& text, int32_t def);

// The value of key in section of the profile file fileName, def when the file, section or key is
// missing. An empty section or key asks for the first section name or the section's first key.
// Raises "No file specified for GetProfile <section>, <key>" for an empty fileName, and the
// refusals of TProfile for a file that is no regular file or larger than 16 MiB.
std::string GetProfile(const std::string& section, const std::string& key, const std::string& def,
                       const std::string& fileName);

// Makes dir and every missing parent; raises "Can't create directory <dir>" when it cannot.
void EnsureDirectory(const std::string& dir);

// Removes dir with everything in it as far as it can; never raises. Symbolic links are removed
// as links: nothing outside dir is touched.
void DeleteTree(const std::string& dir);

// Gives the file's owner the right to write it, so that it can be replaced or removed.
void ClearReadOnly(const std::string& file);
