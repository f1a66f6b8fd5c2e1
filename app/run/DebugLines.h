#pragma once
// Turning protocol traffic into debug-list lines: split at line ends, each line behind the
// prefix, and passwords masked so that none reaches the list in clear.
#include <string>
#include <vector>

// The items text makes: a line ends at CR, or CR LF; an LF alone stays inside the line. A line
// starting "PASS " shows stars after those five characters, a "Proxy-Authorization" line stars
// after its colon. Empty text makes no item.
std::vector<std::string> DebugLineItems(const std::string& prefix, std::string text);

// line with every character after the first `keep` ones replaced by "*".
std::string MaskAfter(const std::string& line, size_t keep);

// text with each control character (below 0x20, and DEL) written as \xNN, so that text from a
// peer stays one line of the debug list however it was made.
std::string WithControlsShown(const std::string& text);
