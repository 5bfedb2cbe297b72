#include "platform/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarnel::platform {

std::string tempDir() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env != nullptr && *env != '\0') ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

PrivateDir privateTempDir() {
  const std::string path = joinPath(tempDir(), "tarnel-accounting-" + std::to_string(::geteuid()));
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return {{}, "cannot create " + path + ": " + std::strerror(errno)};
  // Whoever made it, it must be a real folder of ours that nobody else can enter; a folder
  // or link planted by another user under this name is refused, not used.
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return {{}, "cannot check " + path + ": " + std::strerror(errno)};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return {{}, path + " is not a folder of this user"};
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    return {{}, "cannot make " + path + " private: " + std::strerror(errno)};
  return {path, {}};
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace tarnel::platform
