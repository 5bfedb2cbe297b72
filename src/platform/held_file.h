// A downloaded file kept open while its bytes are checked and until what runs it has started,
// so the bytes checked are the bytes run. On Windows it is opened sharing reads alone: nobody
// can write, rename or delete it while it is held. Elsewhere it sits in the user's private
// folder, which no other user can enter.
#pragma once

#include <cstddef>
#include <string>

namespace tarnel::platform {

class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // False when the file could not be opened (missing, a link, or held by another writer).
  bool ok() const;
  // The next bytes from the start, up to `size`: how many, 0 at the end, -1 on failure.
  long long read(char* buffer, std::size_t size);

 private:
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
};

// Removes the file; false when it is still there.
bool removeFile(const std::string& path);

}  // namespace tarnel::platform
