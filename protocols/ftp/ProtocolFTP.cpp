/*
 * Drives the FTP client for one site: turns the site's settings into connection and login values,
 * then runs size queries and downloads. The downloads share PrepareDownload, which stores the size
 * in ExpectedSize; the client's events use it for progress and clear it at the end.
 * TransferActive, set between those begin and end events, makes Disconnect abort first. Paths and
 * the login values in use pass CheckCommandValue before the client gets them.
 */
#include "protocols/ftp/ProtocolFTP.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "platform/DebugPrefixes.h"
#include "protocols/ftp/FtpCommands.h"

namespace {
constexpr int kFtpPort = 21;
constexpr int kImplicitTlsPort = 990;

// The TLS mode a Host beginning ftpes:// or ftps:// asks for, that prefix taken off host.
TFtpTlsMode TakeTlsPrefix(std::string& host) {
    const struct {
        const char* Prefix;
        TFtpTlsMode Mode;
    } prefixes[] = {{"ftpes://", TFtpTlsMode::Explicit}, {"ftps://", TFtpTlsMode::Implicit}};
    for (const auto& [prefix, mode] : prefixes) {
        const size_t length = std::strlen(prefix);
        if (host.size() >= length && strncasecmp(host.c_str(), prefix, length) == 0) {
            host.erase(0, length);
            return mode;
        }
    }
    return TFtpTlsMode::None;
}

// The host and port of the control connection, the login of the site's proxy kind and the
// TLS the Host asks for.
TFtpConnectSettings ConnectSettings(const TOurSite& site) {
    TFtpConnectSettings settings;
    std::string host = site.Host;
    settings.Tls = TakeTlsPrefix(host);
    if (settings.Tls != TFtpTlsMode::None && site.ProxyFtpType != fpcmNone)
        throw Exception(
            "An FTP site over TLS cannot be reached through an FTP proxy: the login "
            "would pass the proxy unprotected.");
    std::string siteHost;
    const int defaultPort = settings.Tls == TFtpTlsMode::Implicit ? kImplicitTlsPort : kFtpPort;
    int sitePort = defaultPort;
    SplitHostPort(host, defaultPort, siteHost, sitePort);
    settings.Login = {site.ProxyFtpType, site.User,      site.Password,
                      siteHost,          site.ProxyUser, site.ProxyPassword};
    // Through a proxy the connection goes to the proxy's own host and port, while the site's host
    // travels in Login; a proxy kind without a server means a direct connection.
    bool viaProxy = site.ProxyFtpType != fpcmNone && !site.ProxyServer.empty();
    settings.Host = viaProxy ? site.ProxyServer : siteHost;
    settings.Port = viaProxy ? site.ProxyPort : sitePort;
    return settings;
}

// Refuses login values that would end a command early and smuggle in another.
void CheckLoginValues(const TFtpLoginSettings& login) {
    CheckCommandValue("user name", login.User);
    CheckCommandValue("password", login.Password);
    CheckCommandValue("host", login.Host);
    // Without a proxy the last two values are not checked, so leftovers in them cannot block a
    // direct login.
    if (login.ProxyKind == fpcmNone) return;
    CheckCommandValue("proxy user name", login.ProxyUser);
    CheckCommandValue("proxy password", login.ProxyPassword);
}

}  // namespace

TDMP_FTP::TDMP_FTP(IProtocolHost& host, bool passive, int stallSeconds, std::string caFile,
                   int connectSeconds)
    : TDM_Protocol(host),
      IdFTP1({[this](const std::string& text) { IdFTP1Status(text); },
              [this](int64_t total) { IdFTP1WorkBegin(total); },
              [this](int64_t count) { IdFTP1Work(count); }, [this] { IdFTP1WorkEnd(); },
              [this](const std::string& data) { IdLogEventFTPReceived(data); },
              [this](const std::string& data) { IdLogEventFTPSent(data); }},
             passive, stallSeconds),
      ConnectLimit(connectSeconds > 0 ? std::chrono::seconds(connectSeconds) : kFtpConnectLimit),
      CaFile(std::move(caFile)) {}

void TDMP_FTP::Connect(const TOurSite& site) {
    if (IdFTP1.Connected()) return;
    TFtpConnectSettings settings = ConnectSettings(site);
    settings.ConnectLimit = ConnectLimit;
    settings.CaFile = CaFile;
    // Checked before the client opens anything, so a bad value fails without a connection.
    CheckLoginValues(settings.Login);
    IdFTP1.ConnectAndLogin(settings);
}

void TDMP_FTP::Disconnect() {
    if (!IdFTP1.Connected()) return;
    // A running transfer is ended first, so that QUIT is not sent in the middle of it.
    if (TransferActive) IdFTP1.Abort();
    IdFTP1.Quit();
}

void TDMP_FTP::Abort() {
    IdFTP1.Abort();
}

int64_t TDMP_FTP::GetFileSize(const std::string& fileName) {
    std::string path = RemotePath(fileName);
    // SIZE counts bytes as the current transfer type would send them, so binary mode comes first.
    // An unknown size comes back as -1 here, where the downloads raise.
    IdFTP1.SetBinary();
    return QuerySize(path);
}

void TDMP_FTP::DownloadFile(const std::string& fileName, const std::string& localPath) {
    std::string path = PrepareDownload(fileName);
    std::unique_ptr<TNewFile> file = Host.CreateLocalFile(localPath, false);
    IdFTP1.Retrieve({path, file->Stream(), TFtpRestart::None, ExpectedSize});
}

void TDMP_FTP::DownloadStream(const std::string& fileName, TStream& stream) {
    std::string path = PrepareDownload(fileName);
    IdFTP1.Retrieve({path, stream, TFtpRestart::IfOffered, ExpectedSize});
    // Rewound so that the caller reads from the first byte.
    stream.SetPosition(0);
}

void TDMP_FTP::DownloadResumable(const std::string& fileName, TStream& target,
                                 TResumePoint& point) {
    std::string path = PrepareDownload(fileName);
    // Without a time from MDTM this is the size and a space, such as "1000 ", so only a change of
    // size shows.
    const std::string version = std::to_string(ExpectedSize) + " " + ModificationTime(path);
    const int64_t held = target.Size();
    // Held bytes are dropped unless they belong to this version; more bytes than the file has
    // cannot be its beginning. An empty target skips this, as there is nothing to drop.
    if (held > 0 && (version != point.Version || held > ExpectedSize)) {
        IdFTP1Status("The file has changed on the server; it comes whole.");
        target.SetSize(0);
    }
    // Set before the transfer, so that after a break the caller has the version the held bytes
    // belong to.
    point.Version = version;
    point.TotalSize = ExpectedSize;
    target.Seek(0, TSeekOrigin::soEnd);
    IdFTP1.Retrieve({path, target, TFtpRestart::OrFromZero, ExpectedSize});
}

// The remote path of fileName: under the product directory, or alone when that is empty.
std::string TDMP_FTP::RemotePath(const std::string& fileName) {
    std::string directory = Host.ProductDirectory("/");
    std::string path = directory.empty() ? fileName : directory + "/" + fileName;
    CheckCommandValue("path", path);
    return path;
}

// The file's size as the server's SIZE reply tells it, -1 when it does not.
int64_t TDMP_FTP::QuerySize(const std::string& path) {
    return ParseSizeReply(IdFTP1.SendCommand("SIZE " + path));
}

// The common start of both downloads: the path, binary mode and a known size, else an error.
std::string TDMP_FTP::PrepareDownload(const std::string& fileName) {
    std::string path = RemotePath(fileName);
    IdFTP1.SetBinary();
    ExpectedSize = QuerySize(path);
    if (ExpectedSize == -1) throw Exception("Unknown file size " + fileName);
    return path;
}

// The file's last modification as the server's MDTM reply tells it, empty when it does not.
std::string TDMP_FTP::ModificationTime(const std::string& path) {
    TFtpReply reply = IdFTP1.SendCommand("MDTM " + path);
    return reply.Code == 213 ? reply.Text() : "";
}

void TDMP_FTP::IdFTP1Status(const std::string& text) {
    Host.AddDebugLines(kStatusPrefix, text);
}

void TDMP_FTP::IdFTP1WorkBegin(int64_t total) {
    TransferActive = true;
    // A total of 0 or less counts as unknown, and the size from SIZE stands in.
    Host.ProgressBegin(total > 0 ? total : ExpectedSize);
}

void TDMP_FTP::IdFTP1Work(int64_t count) {
    Host.ProgressUpdate(count);
}

void TDMP_FTP::IdFTP1WorkEnd() {
    Host.ProgressEnd();
    ExpectedSize = 0;
    TransferActive = false;
}

void TDMP_FTP::IdLogEventFTPReceived(const std::string& data) {
    Host.AddDebugLines(kReceivedPrefix, data);
}

void TDMP_FTP::IdLogEventFTPSent(const std::string& data) {
    Host.AddDebugLines(kSentPrefix, data);
}
