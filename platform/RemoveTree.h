#pragma once
// Removing a folder with everything in it. No symbolic link is followed at any depth (a link
// goes as a link, wherever it points), only a few descriptors are open however deep the tree
// is, and what cannot be removed is reported rather than passed over.
#include <optional>
#include <string>

#include "platform/FolderWalk.h"

// Removes the entry name of the open folder parent and, when it is a folder, everything in
// it; shownPath names the entry in failures. What cannot be removed stays while the rest goes;
// returns the first failure, or none when everything went. A missing entry is no failure.
std::optional<TPathFailure> RemoveTree(int parent, const std::string& name,
                                       const std::string& shownPath);
