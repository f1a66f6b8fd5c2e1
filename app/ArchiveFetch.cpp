// Fetching the archive of a run: from the selected site, or trying the sites of the list in
// turn when the profile asks for it.
#include <exception>

#include "GetSourceMain.h"
#include "ProfileOptions.h"
#include "RobustFetch.h"

namespace {
// Downloads from each site of the list in turn until one serves the archive. A site that fails
// before the expansion hands over to the next; a cancel ends the whole run at once. When every
// site failed, the last one's error is raised.
void FetchFromAnySite(TForm_GetSourceMain& form, const std::string& remotePath,
                      const std::string& localArchive, const TRunOptions& options) {
    std::exception_ptr lastError;
    for (const auto& [name, site] : form.Sites) {
        form.ShowStatus("Connecting to " + site->Name + "...");
        try {
            form.FetchFromSite(site.get(), remotePath, localArchive, options);
            return;
        } catch (const std::exception& error) {
            if (form.Cancelled) throw;
            form.DebugFmt("Site %s failed: %s", site->Name.c_str(), error.what());
            lastError = std::current_exception();
        }
        form.CloseSite();
        if (form.Cancelled) return;
    }
    if (lastError) std::rethrow_exception(lastError);
}
}  // namespace

void TForm_GetSourceMain::FetchArchive(const std::string& remotePath,
                                       const std::string& localArchive) {
    const TRunOptions options = ReadRunOptions(ExeDir);
    if (options.TryAllSites) {
        FetchFromAnySite(*this, remotePath, localArchive, options);
    } else {
        ShowStatus("Connecting...");
        FetchFromSite(Site, remotePath, localArchive, options);
    }
}

void TForm_GetSourceMain::FetchFromSite(TOurSite* site, const std::string& remotePath,
                                        const std::string& localArchive,
                                        const TRunOptions& options) {
    OpenSite(site);
    ShowStatus("Downloading files...");
    if (options.Retries > 0 || options.VerifyDigest || options.VerifySignature)
        FetchRobustly(*this, site, remotePath, localArchive, options);
    else
        Protocol->DownloadFile(remotePath, localArchive);
}
