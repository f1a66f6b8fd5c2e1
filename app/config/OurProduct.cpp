/*
 * Holds the product's fixed names and the plain string work that turns them and a language number
 * into remote paths and file names.
 */
#include "app/config/OurProduct.h"

std::string JoinProductDirectory(const std::string& directory, const std::string& separator,
                                 const std::string& remoteFolder) {
    if (!directory.empty() && !remoteFolder.empty()) return directory + separator + remoteFolder;
    return directory.empty() ? remoteFolder : directory;
}

void FillProduct(TOurProduct& product) {
    product.Code = "DOVAZUVIZU";
    product.RemoteFolder = "DovazuVizu";
    product.Extra = "";
    product.TargetPattern = "data\\sources\\source%d";
}

std::string WithNumber(std::string pattern, int32_t number) {
    const std::string placeholder = "%d";
    const std::string digits = std::to_string(number);
    // The search goes on behind the digits just put in, so each placeholder is filled once: with
    // 3, "Source/Source%d/Source_%d.lzh" becomes "Source/Source3/Source_3.lzh".
    for (size_t at = pattern.find(placeholder); at != std::string::npos;
         at = pattern.find(placeholder, at + digits.size()))
        pattern.replace(at, placeholder.size(), digits);
    return pattern;
}

std::string ArchiveRemotePath(int32_t n) {
    return WithNumber("Source/Source%d/Source_%d.lzh", n);
}

std::string RemoteFileName(const std::string& remotePath) {
    // A path ending in "/" gives an empty name.
    const size_t slash = remotePath.rfind('/');
    return slash == std::string::npos ? remotePath : remotePath.substr(slash + 1);
}
