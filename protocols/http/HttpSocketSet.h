#pragma once
// The sockets an HTTP client opened, by descriptor, with the inode that tells a socket still
// open from a later one with the same descriptor: libcurl closes an abandoned connection
// attempt without calling back.
#include <sys/types.h>

#include <map>

class THttpSocketSet {
  public:
    // Notes the newly opened socket fd, forgetting sockets closed meanwhile.
    void Add(int fd);
    void Remove(int fd) { FSockets.erase(fd); }
    // Whether one of the sockets is still open.
    bool AnyOpen() const;

  private:
    std::map<int, ino_t> FSockets;
};
