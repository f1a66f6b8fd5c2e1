#pragma once
// The forms of the command line besides the download itself (getsource N SOURCEDIR): --help and
// --check-sites [N]. Both run without a display and without the one-copy lock.
#include <optional>
#include <string>
#include <vector>

// Runs the form arguments (those after the program's name) ask for, when it is one of these,
// and returns its exit code; nothing when they ask for a download. The site list and the
// profile file are those beside the executable.
std::optional<int> RunOtherForm(const std::vector<std::string>& arguments);
