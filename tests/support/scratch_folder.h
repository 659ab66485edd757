// Temporary folders of a test's own under /tmp, for the files, sockets and players it makes.
#pragma once

#include <string>

// Makes /tmp/<prefix>-XXXXXX (mode 0700); gives its path, or "" when it cannot (errno says why).
std::string MakeScratchFolder(const std::string& prefix);
// Removes the folder and all in it; does nothing for "".
void RemoveScratchFolder(const std::string& folder);
