#include "app/run/DebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/Exception.h"

namespace {

// The time now as "YYYY-MM-DD HH:MM:SS.mmm" in local time.
std::string TimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis));
    return text;
}

}  // namespace

TDebugLog::TDebugLog(const std::string& path) {
    const std::string context = "Cannot open the debug log " + path;
    // Without waiting, so that a FIFO in its place cannot hold the start.
    File = TFd(open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600));
    if (!File.IsOpen()) {
        const int error = errno;
        struct stat there;
        if (lstat(path.c_str(), &there) == 0 && S_ISLNK(there.st_mode))
            throw Exception(context + ": It is a symbolic link, which is not followed");
        // A FIFO without a reader refuses a writer that does not wait (ENXIO).
        if (error == ENXIO) throw Exception(context + ": Not a regular file");
        RaiseOSError(context, error);
    }
    struct stat info;
    if (fstat(File.Get(), &info) != 0) RaiseOSError(context, errno);
    if (!S_ISREG(info.st_mode)) throw Exception(context + ": Not a regular file");
    // Another user's file, left where others may write (such as /tmp), would let them read the
    // log of every run; root's is an administrator's shared log.
    if (info.st_uid != geteuid() && info.st_uid != 0)
        throw Exception(context + ": It belongs to another user");
    fcntl(File.Get(), F_SETFL, fcntl(File.Get(), F_GETFL) & ~O_NONBLOCK);
}

void TDebugLog::Append(const std::string& line) {
    const std::string record = TimeStamp() + " " + line + "\n";
    // A log that cannot be written (a full disk) must not stop the run it describes.
    size_t done = 0;
    while (done < record.size()) {
        const ssize_t wrote = write(File.Get(), record.data() + done, record.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
}
