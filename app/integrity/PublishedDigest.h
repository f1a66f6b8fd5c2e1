#pragma once
// The SHA-256 digest files a site publishes beside an archive, in the form sha256sum writes: one
// line per file, 64 hexadecimal digits, blanks, then the file's name (after a "*" when it was
// hashed in binary mode).
#include <string>

#include "app/integrity/Sha256.h"

// The digest that text, a digest file's content, gives for fileName. The line for fileName is
// the one whose name is fileName or ends in "/" and fileName (a digest made from a parent
// folder); lines for other files are passed over, blank lines and a CR before a line end are
// ignored, and the digits may be of either case. Raises Exception with the reason: a line of
// another form, no line for fileName, or more than one.
TSha256Digest PublishedDigestFor(const std::string& text, const std::string& fileName);
