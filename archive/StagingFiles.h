#pragma once
// The temporary names members are written under in their own folder until they are complete:
// ".getsource-new:PID:N". No member can take such a name (a colon in a member's name keeps it
// from being written), and the process id tells the temporary of a run still under way from
// one that a killed run left behind.
#include <string>

// A temporary name not given out before by this process.
std::string NewStagingName();

// Removes from the open folder the temporaries of processes that no longer run.
void RemoveStaleStagingFiles(int folder);
