// Opening a file with the application the desktop associates with its type.
#pragma once

#include <string>

namespace tarnel::platform {

// Starts the desktop's default application for `path` and returns at once. The path is
// handed over as one argument, never through a command interpreter. Whether the
// application starts, and how it ends, is not reported: the caller has nothing to do
// about it. (The Windows backend hands the path to the shell-execute call instead.)
void openWithDefaultApp(const std::string& path);

}  // namespace tarnel::platform
