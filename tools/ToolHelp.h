#pragma once
// The tool's help: an overview of the commands and a manual page for each.

// The overview printed by "getsource-archive --help".
extern const char* const kOverviewHelp;
extern const char* const kListHelp;
extern const char* const kTestHelp;
extern const char* const kExtractHelp;
extern const char* const kCreateHelp;
