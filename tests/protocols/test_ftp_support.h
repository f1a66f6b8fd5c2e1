#pragma once
// The remote file name the FTP tests ask for.

// The remote file name the download run asks for, language 3.
inline const char kFtpFileName[] = "Source/Source3/Source_3.lzh";
