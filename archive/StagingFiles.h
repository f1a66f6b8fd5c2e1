#pragma once
// The temporary names members are written under in their own folder until they are complete:
// ".getsource-new-PID-N", a name every file system takes (FAT and Windows shares refuse a
// colon). No member may take a name of that form (IsStagingName), and the writer holds a lock
// on its temporary, which tells the temporary of a run still under way, in whatever process
// namespace or on whatever machine, from one that a killed run left behind.
#include <string>
#include <string_view>

// A temporary name not given out before by this process.
std::string NewStagingName();

// Whether name, compared without regard to ASCII case as FAT compares names, is of the form of
// the temporary names.
bool IsStagingName(std::string_view name);

// Takes the lock that marks the open temporary fd as in use; its writer holds it until the
// descriptor closes.
void MarkStagingInUse(int fd);

// Removes from the open folder the temporaries that killed runs left: regular files of this
// user with a temporary's name whose lock nobody holds. Nothing else is touched.
void RemoveStaleStagingFiles(int folder);
