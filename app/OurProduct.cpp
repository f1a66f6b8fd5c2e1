/*
 * Joins two path parts, adding the separator only between non-empty ones: "a" and "b" with "/"
 * give "a/b".
 */
#include "OurProduct.h"

std::string JoinProductDirectory(const std::string& directory, const std::string& separator,
                                 const std::string& remoteFolder) {
    if (!directory.empty() && !remoteFolder.empty()) return directory + separator + remoteFolder;
    return directory.empty() ? remoteFolder : directory;
}
