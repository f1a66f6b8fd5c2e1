#pragma once
// The site list file: one site a line, fields separated by "|", the type word third, and as
// many fields after it as the type has (seven in all for LOCAL, twelve for FTP and HTTP).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "site/OurSite.h"

// The sites in file order, each under its name; the list owns the records, names may repeat.
using TSiteList = std::vector<std::pair<std::string, std::unique_ptr<TOurSite>>>;

// The type word of a site type as the file writes it: "FTP", "HTTP" or "LOCAL".
std::string SiteTypeWord(uint8_t type);

// The lines of text: CR LF, LF or CR end a line, a zero byte ends the text, and a last line
// without an end still counts.
std::vector<std::string> SplitTextLines(const std::string& text);

// One site read from a line; raises "Unknown site type <word>" for a type word it does not know.
std::unique_ptr<TOurSite> ParseSiteLine(std::string line);

// Replaces sites with the sites of fileName. Raises "Can't find site list <file>" when there is
// no such file (or it cannot be opened), "Site list <file> is not a regular file" (a FIFO,
// device or folder, refused without blocking), "Site list <file> is larger than 16 MiB",
// "Empty site list <file>" when it holds no line, or the error of a bad line.
void LoadSiteList(const std::string& fileName, TSiteList& sites);

// The line Save writes for site, without its line end.
std::string FormatSiteLine(const TOurSite& site);

// The whole file Save writes for sites: every line ended by CR LF.
std::string SiteListText(const TSiteList& sites);
