#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/held_file.h"

namespace tarnel::platform {

// Not through a link: the file checked must be the one named, in the private folder.
HeldFile::HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool HeldFile::ok() const { return fd_ >= 0; }

long long HeldFile::read(char* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace tarnel::platform
