#include "protocols/http/HttpSocketSet.h"

#include <sys/stat.h>

#include <algorithm>

namespace {
// The inode of the open descriptor fd, 0 when it is not open.
ino_t InodeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// Whether the socket descriptor and inode of open still name an open socket.
bool StillOpen(const std::pair<const int, ino_t>& open) {
    return InodeOf(open.first) == open.second;
}
}  // namespace

void THttpSocketSet::Add(int fd) {
    std::erase_if(FSockets, [](const auto& open) { return !StillOpen(open); });
    FSockets[fd] = InodeOf(fd);
}

bool THttpSocketSet::AnyOpen() const {
    return std::any_of(FSockets.begin(), FSockets.end(), StillOpen);
}
