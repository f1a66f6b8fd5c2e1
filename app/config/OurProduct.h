#pragma once
// The product record: where the product's help data lies on a site and where it lands on disk.
#include <cstdint>
#include <string>

class TOurProduct {
  public:
    std::string Code;
    std::string RemoteFolder;  // the folder under a site's Directory holding the archives
    std::string Extra;
    std::string TargetPattern;  // the language's data folder under the source folder, for N
};

// directory and remoteFolder joined by separator; the non-empty one alone when the other is empty.
std::string JoinProductDirectory(const std::string& directory, const std::string& separator,
                                 const std::string& remoteFolder);

// Fills product with where this product's help data lies on a site and on disk.
void FillProduct(TOurProduct& product);

// pattern with each "%d" placeholder filled with number.
std::string WithNumber(std::string pattern, int32_t number);

// The remote path of language n's archive below a site's product directory:
// "Source/Source<n>/Source_<n>.lzh".
std::string ArchiveRemotePath(int32_t n);

// The file name of a remote path: the text after its last "/", or all of it.
std::string RemoteFileName(const std::string& remotePath);
