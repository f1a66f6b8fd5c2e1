/*
 * Turns the text of a site list into site records and back. LoadSiteList reads the whole file,
 * cuts it into lines with SplitTextLines and hands each to ParseSiteLine, while SiteListText goes
 * the other way through FormatSiteLine. Parsing and formatting must agree on the order and number
 * of fields, so a field added to one belongs in the other too. Failures leave as exceptions.
 */
#include "app/config/SiteList.h"

#include <strings.h>

#include <cstdio>

#include "app/config/OurUtils.h"
#include "platform/Exception.h"
#include "platform/RegularFile.h"

namespace {

const char* const kSeparator = "|";
// Indexed by site type, so the words must stand in the order of the stFTP to stLOCAL constants.
const char* const kTypeWords[] = {"FTP", "HTTP", "LOCAL"};
// Far more than any list of mirrors; a larger file is no site list.
constexpr int64_t kSiteListMaxMiB = 16;

// The site type a type word names (any case of ASCII letters, no trimming).
uint8_t SiteTypeOf(const std::string& word) {
    // strcasecmp stops at a zero byte, so the lengths are compared as well; a word with a zero
    // byte and more after "FTP" is not taken for FTP.
    for (uint8_t type = stFTP; type <= stLOCAL; ++type)
        if (strcasecmp(word.c_str(), kTypeWords[type]) == 0 &&
            word.size() == std::char_traits<char>::length(kTypeWords[type]))
            return type;
    throw Exception("Unknown site type " + word);
}

// Formats like sprintf into a string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    // The first call only measures. The second may write one byte past size(), as the string keeps
    // room there for the terminating zero.
    const int length = std::snprintf(nullptr, 0, format, args...);
    std::string result(length, '\0');
    std::snprintf(result.data(), result.size() + 1, format, args...);
    return result;
}

}  // namespace

std::string SiteTypeWord(uint8_t type) {
    // A number beyond stLOCAL has no word and is given in decimal, which also keeps the index
    // inside the table.
    return type <= stLOCAL ? kTypeWords[type] : std::to_string(type);
}

std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    const std::string content = text.substr(0, text.find('\0'));
    size_t start = 0;
    while (start < content.size()) {
        const size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
        // CR LF is one line end: in "a\r\nb" the CR is at 1, start becomes 2 and then 3. Without
        // this step an empty line would appear between the two. Blank lines in the text are kept
        // as empty strings.
        if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
    }
    return lines;
}

std::unique_ptr<TOurSite> ParseSiteLine(std::string line) {
    auto site = std::make_unique<TOurSite>();
    // The calls follow the order of the fields in the line, so they must not be rearranged.
    site->Name = NextField(line, kSeparator);
    site->Description = NextField(line, kSeparator);
    site->SiteType = SiteTypeOf(NextField(line, kSeparator));
    site->Host = NextField(line, kSeparator);
    site->User = NextField(line, kSeparator);
    site->Password = NextField(line, kSeparator);
    site->Directory = NextField(line, kSeparator);
    // A LOCAL line ends at the directory, so its proxy members keep the values a new TOurSite has.
    if (site->SiteType == stLOCAL) return site;
    site->ProxyServer = NextField(line, kSeparator);
    site->ProxyPort = NextIntField(line, kSeparator, 0);
    site->ProxyUser = NextField(line, kSeparator);
    site->ProxyPassword = NextField(line, kSeparator);
    // The twelfth field is shared: its meaning depends on the site type read from the third.
    const uint8_t last = static_cast<uint8_t>(NextIntField(line, kSeparator, 0));
    if (site->SiteType == stFTP)
        site->ProxyFtpType = last;
    else
        site->ProxyHttpBasic = last;
    return site;
}

void LoadSiteList(const std::string& fileName, TSiteList& sites) {
    // Cleared before reading, so after an exception the old sites are gone and sites holds just
    // those parsed before the bad line.
    sites.clear();
    const auto content = ReadRegularFile(fileName, "Site list", kSiteListMaxMiB);
    if (!content) throw Exception(Format("Can't find site list %s", fileName.c_str()));
    for (const std::string& line : SplitTextLines(*content)) {
        auto site = ParseSiteLine(line);
        // The name is copied out first, because the same call below gives the record away.
        std::string name = site->Name;
        sites.emplace_back(std::move(name), std::move(site));
    }
    if (sites.empty()) throw Exception(Format("Empty site list %s", fileName.c_str()));
}

std::string FormatSiteLine(const TOurSite& site) {
    if (site.SiteType == stLOCAL)
        return Format("%s|%s|%s|%s|%s|%s|%s", site.Name.c_str(), site.Description.c_str(), "LOCAL",
                      site.Host.c_str(), site.User.c_str(), site.Password.c_str(),
                      site.Directory.c_str());
    const bool ftp = site.SiteType == stFTP;
    return Format("%s|%s|%s|%s|%s|%s|%s|%s|%d|%s|%s|%d", site.Name.c_str(),
                  site.Description.c_str(), ftp ? "FTP" : "HTTP", site.Host.c_str(),
                  site.User.c_str(), site.Password.c_str(), site.Directory.c_str(),
                  site.ProxyServer.c_str(), site.ProxyPort, site.ProxyUser.c_str(),
                  site.ProxyPassword.c_str(), ftp ? site.ProxyFtpType : site.ProxyHttpBasic);
}

std::string SiteListText(const TSiteList& sites) {
    std::string text;
    // The name written is the record's own, not the one it is listed under, and each record must
    // be non-null.
    for (const auto& [name, site] : sites) text += FormatSiteLine(*site) + "\r\n";
    return text;
}
