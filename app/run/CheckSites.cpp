#include "app/run/CheckSites.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <utility>

#include "app/config/OurProduct.h"
#include "app/config/OurUtils.h"
#include "app/config/ProfileOptions.h"
#include "app/config/SiteList.h"
#include "app/integrity/SignedArchive.h"
#include "platform/DebugPrefixes.h"
#include "platform/Pump.h"
#include "protocols/ProtocolFactory.h"
#include "protocols/local/ProtocolLocal.h"

namespace {
// The protocols' window during a check: the site's remote paths, and the traffic watched for
// how far the check came and what the server said last. Progress goes nowhere, and no file is
// made.
class TCheckHost : public IProtocolHost {
  public:
    TCheckHost(const TOurSite& site, const TOurProduct& product) : FSite(site), FProduct(product) {}

    std::string ProductDirectory(const std::string& separator) override {
        return JoinProductDirectory(FSite.Directory, separator, FProduct.RemoteFolder);
    }
    // A check asks for sizes only.
    std::unique_ptr<TNewFile> CreateLocalFile(const std::string&, bool) override {
        throw Exception("A check of the sites writes no file.");
    }
    void ProgressBegin(int64_t) override {}
    void ProgressUpdate(int64_t) override {}
    void ProgressEnd() override {}
    void AddDebugLines(const std::string& prefix, const std::string& text) override {
        if (prefix == kStatusPrefix && text == "Connected.") Connected = true;
        if (prefix == kReceivedPrefix) LastReceived = TrimText(text);
    }

    bool Connected = false;    // a connection to the server (or proxy) was made
    std::string LastReceived;  // the last piece read from the server

  private:
    const TOurSite& FSite;
    const TOurProduct& FProduct;
};

// For one site's check, a cancel that comes by itself at a deadline: every wait of the protocol
// clients then ends as at the user's cancel, and the check can go on to the next site.
class TCheckDeadline {
  public:
    explicit TCheckDeadline(std::chrono::milliseconds limit)
        : FDeadline(std::chrono::steady_clock::now() + limit),
          FPrevious(SetCancelQuery([this] { return Passed() || (FPrevious && FPrevious()); })) {}
    ~TCheckDeadline() { SetCancelQuery(std::move(FPrevious)); }
    TCheckDeadline(const TCheckDeadline&) = delete;
    TCheckDeadline& operator=(const TCheckDeadline&) = delete;

    bool Passed() const { return std::chrono::steady_clock::now() >= FDeadline; }

  private:
    std::chrono::steady_clock::time_point FDeadline;
    TCancelQuery FPrevious;
};

// The message of a check that ran past limit.
std::string TimedOutMessage(std::chrono::milliseconds limit) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", std::chrono::duration<double>(limit).count());
    return std::string("Timed out after ") + seconds + " s.";
}

// Why a protocol that was asked for the size of fileName could not tell it.
std::string UnknownSizeReason(const TOurSite& site, TDM_Protocol& protocol, const TCheckHost& host,
                              const std::string& fileName) {
    if (auto* local = dynamic_cast<TDMP_Local*>(&protocol))
        return "Cannot open " + local->RemotePath(fileName) + ": " + local->OpenFailure(fileName);
    if (site.SiteType == stFTP && !host.LastReceived.empty()) return host.LastReceived;
    return "The server does not tell the size.";
}

// How far a check came before it failed.
struct TCheckProgress {
    bool ConnectReturned = false;
    bool SizeTold = false;
};

// The step a check failed at: FTP logs in within Connect, HTTP connects within its size request.
std::string FailedStep(const TOurSite& site, const TCheckHost& host,
                       const TCheckProgress& progress) {
    if (!progress.ConnectReturned) return host.Connected ? "login" : "connect";
    if (progress.SizeTold) return "signature";
    return site.SiteType == stHTTP && !host.Connected ? "connect" : "size";
}

// Connects to site, logs in and asks for the size of fileName, and with signatureToo for that of
// its signature file, timing it; gives up at limit.
TSiteCheck CheckSite(const TOurSite& site, const std::string& fileName, bool signatureToo,
                     const TProtocolOptions& options, const TOurProduct& product,
                     std::chrono::milliseconds limit) {
    TCheckHost host(site, product);
    TSiteCheck check;
    const auto start = std::chrono::steady_clock::now();
    const TCheckDeadline deadline(limit);
    std::unique_ptr<TDM_Protocol> protocol;
    TCheckProgress progress;
    try {
        protocol = CreateProtocol(site.SiteType, host, options);
        protocol->Connect(site);
        progress.ConnectReturned = true;
        check.Size = protocol->GetFileSize(fileName);
        progress.SizeTold = check.Size >= 0;
        const std::string signatureName = fileName + kSignatureSuffix;
        if (!progress.SizeTold)
            check.Message = UnknownSizeReason(site, *protocol, host, fileName);
        else if (signatureToo && protocol->GetFileSize(signatureName) < 0)
            check.Message = UnknownSizeReason(site, *protocol, host, signatureName);
        else
            check.Ok = true;
    } catch (const std::exception& error) {
        check.Message = error.what();
    }
    if (!check.Ok) {
        check.FailedStep = FailedStep(site, host, progress);
        // The protocol's own message would tell of a cancel: the deadline was the cause.
        if (deadline.Passed()) check.Message = TimedOutMessage(limit);
    }
    check.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (protocol) protocol->Disconnect();
    return check;
}

// text with every occurrence of secret, if it is not empty, replaced by stars.
std::string Masked(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace

std::string CheckLine(const TOurSite& site, const TSiteCheck& check) {
    std::string line = site.Name + ": " + SiteTypeWord(site.SiteType) + " ";
    if (check.Ok) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", check.Seconds);
        return line + "OK " + std::to_string(check.Size) + " bytes in " + seconds + " s";
    }
    std::string message = TrimText(check.Message);
    for (char& c : message)
        if (c == '\r' || c == '\n') c = ' ';
    message = Masked(Masked(message, site.Password), site.ProxyPassword);
    return line + "failed at " + check.FailedStep + ": " + message;
}

int CheckSites(const std::string& exeDir, int32_t languageNumber, std::ostream& out,
               std::ostream& err, std::chrono::milliseconds siteLimit) {
    TSiteList sites;
    TProtocolOptions options;
    bool signatureToo = false;
    try {
        LoadSiteList(exeDir + "/StreamSiteList.txt", sites);
        options = ReadProtocolOptions(exeDir);
        signatureToo = ReadRunOptions(exeDir).VerifySignature;
    } catch (const std::exception& error) {
        err << error.what() << "\n";
        return 1;
    }
    TOurProduct product;
    FillProduct(product);
    const std::string fileName = ArchiveRemotePath(languageNumber);
    bool allOk = true;
    for (const auto& [name, site] : sites) {
        TSiteCheck check = CheckSite(*site, fileName, signatureToo, options, product, siteLimit);
        out << CheckLine(*site, check) << std::endl;
        allOk = allOk && check.Ok;
    }
    return allOk ? 0 : 1;
}
