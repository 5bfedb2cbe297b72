// Where the program may leave files for other applications to open.
#pragma once

#include <string>

namespace tarnel::platform {

// The operating system's temporary directory, without a trailing separator:
// $TMPDIR when set and not empty, else /tmp.
std::string tempDir();

// `dir` and `name` joined with the platform's path separator.
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace tarnel::platform
