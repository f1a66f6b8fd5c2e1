// Reads arbitrary bytes as a site list file, and checks that the file Save would write for the
// sites read reads back into the very same records (no field read from a file can hold a "|").
#include <cstdint>
#include <string>
#include <tuple>

#include "app/config/SiteList.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exception.h"

namespace {

// Every field of a site, for comparing whole records.
auto Fields(const TOurSite& site) {
    return std::tie(site.Name, site.Description, site.SiteType, site.Host, site.User, site.Password,
                    site.Directory, site.ProxyServer, site.ProxyPort, site.ProxyUser,
                    site.ProxyPassword, site.ProxyFtpType, site.ProxyHttpBasic);
}

// Whether both lists hold the same names and records in the same order.
bool SameSites(const TSiteList& a, const TSiteList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first || Fields(*a[i].second) != Fields(*b[i].second)) return false;
    }
    return true;
}

// Loads content through a file as the program does; false when the reader refuses it.
bool Load(TFuzzFile& file, const std::string& content, TSiteList& sites) {
    try {
        LoadSiteList(file.Write(content), sites);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzFile file("StreamSiteList.txt");
    TSiteList sites;
    if (!Load(file, std::string(reinterpret_cast<const char*>(data), size), sites)) return 0;
    for (const auto& [name, site] : sites)
        FuzzCheck(name == site->Name, "each site under its name");

    const std::string saved = SiteListText(sites);
    TSiteList reread;
    FuzzCheck(Load(file, saved, reread), "what Save writes can be read");
    FuzzCheck(SameSites(sites, reread), "what Save writes reads back into the same records");
    FuzzCheck(SiteListText(reread) == saved, "saving the records read back writes the same file");
    return 0;
}
