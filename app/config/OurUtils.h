#pragma once
// The small free functions the program shares: cutting fields off a line, numbers read as the
// system reads them, the profile (INI) file, making and deleting folders, the last error's text.
#include <cstdint>
#include <optional>
#include <string>

// TrimText and LastErrorText belong to the platform layer, which the protocols share.
#include "platform/Exception.h"
#include "platform/Text.h"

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

// Makes the folders of below under base (made with every missing parent, links followed: its
// path is the user's choice), reaching each folder below base without following a link; raises
// "Can't create directory <base>/<below>" when it cannot, also for a link on the way.
void EnsureDirectoryBelow(const std::string& base, const std::string& below);
// EnsureDirectoryBelow for a folder the run keeps its download in: it must be the user's own,
// and no one else may write in it, so that nobody can put their file where the run reads its
// own. A folder of another user's raises "The folder <base>/<below> belongs to another user.";
// one of the user's own loses its group and other write bits.
void EnsurePrivateDirectoryBelow(const std::string& base, const std::string& below);

// Removes dir with everything in it as far as it can; never raises. No link below dir's own
// folder is followed: a link goes as a link, and nothing outside dir is touched. Returns the
// first thing that could not be removed with why ("Couldn't remove <path>: <reason>"), or none
// when everything went (also when dir does not exist).
std::optional<std::string> DeleteTree(const std::string& dir);

// DeleteTree of the folder at below under base, reached without following a link below base;
// a link on the way is a failure, and what it points at stays.
std::optional<std::string> DeleteTree(const std::string& base, const std::string& below);
