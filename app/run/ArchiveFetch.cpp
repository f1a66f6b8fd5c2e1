// Fetching the archive of a run: from the selected site, or trying the sites of the list in
// turn when the profile asks for it.
#include <exception>

#include "app/config/ProfileOptions.h"
#include "app/run/DownloadRun.h"
#include "app/run/MirrorOrder.h"
#include "app/run/RobustFetch.h"

namespace {
// Downloads from each site of the list in turn (from one chosen at random with SpreadMirrors)
// until one serves the archive. A site that fails
// before the expansion hands over to the next; a cancel ends the whole run at once. When every
// site failed, the last one's error is raised.
void FetchFromAnySite(TDownloadRun& run, const std::string& remotePath,
                      const std::string& localArchive, const TRunOptions& options) {
    std::exception_ptr lastError;
    for (TOurSite* site : MirrorOrder(run.Setup.Sites, options.SpreadMirrors)) {
        run.Host.ShowStatus("Connecting to " + site->Name + "...");
        try {
            run.FetchFromSite(site, remotePath, localArchive, options);
            return;
        } catch (const std::exception& error) {
            if (run.Cancelled) throw;
            run.DebugFmt("Site %s failed: %s", site->Name.c_str(), error.what());
            lastError = std::current_exception();
        }
        run.CloseSite();
        if (run.Cancelled) return;
    }
    if (lastError) std::rethrow_exception(lastError);
}
}  // namespace

void TDownloadRun::FetchArchive(const std::string& remotePath, const std::string& localArchive) {
    TRunOptions options = ReadRunOptions(Setup.ExeDir);
    if (options.TryAllSites) {
        // An unanswered connect is cut short only where another site can take over.
        if (Setup.Sites.size() > 1) options.ConnectSeconds = options.MirrorConnectSeconds;
        FetchFromAnySite(*this, remotePath, localArchive, options);
    } else {
        Host.ShowStatus("Connecting...");
        FetchFromSite(Setup.Site, remotePath, localArchive, options);
    }
}

void TDownloadRun::FetchFromSite(TOurSite* site, const std::string& remotePath,
                                 const std::string& localArchive, const TRunOptions& options) {
    OpenSite(site, options.ConnectSeconds);
    Host.ShowStatus("Downloading files...");
    if (options.Retries > 0 || options.VerifyDigest || options.VerifySignature)
        FetchRobustly(*this, site, remotePath, localArchive, options);
    else
        Protocol->DownloadFile(remotePath, localArchive);
}
