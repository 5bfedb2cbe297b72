// Where the program may leave files for other applications to open.
#pragma once

#include <string>

namespace tarnel::platform {

// The operating system's temporary directory, without a trailing separator:
// $TMPDIR when set and not empty, else /tmp.
std::string tempDir();

// A folder of this user's alone inside the temporary directory, made when missing: reports
// written there cannot be read, or planted first, by other users of a shared temporary
// directory. On success `path` is set; otherwise `error` says why.
struct PrivateDir {
  std::string path;
  std::string error;
};
PrivateDir privateTempDir();

// `dir` and `name` joined with the platform's path separator.
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace tarnel::platform
