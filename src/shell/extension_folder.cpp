#include "shell/extension_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace tarnel::shell {

namespace {

enum class Kind { module, folder, folderAbove };

// Owned by root or this user and writable by nobody else; only a folder above may be writable by
// others, and then only with its sticky bit. Links are not followed: what is checked is what the
// engine will open.
bool onlyOursToChange(const std::filesystem::path& p, Kind kind) {
  struct stat st{};
  if (lstat(p.c_str(), &st) != 0) return false;
  if (kind == Kind::module ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !othersWrite || (kind == Kind::folderAbove && (st.st_mode & S_ISVTX) != 0);
}

}  // namespace

bool safeToLoadFrom(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return false;
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec), done;
  if (ec) return false;
  int count = 0;
  for (; entries != done; entries.increment(ec)) {
    if (ec || entries->path().filename() != kPageModule) return false;
    ++count;
  }
  if (count != 1 || !onlyOursToChange(folder / kPageModule, Kind::module) ||
      !onlyOursToChange(folder, Kind::folder))
    return false;
  for (auto p = folder.parent_path();; p = p.parent_path()) {
    if (!onlyOursToChange(p, Kind::folderAbove)) return false;
    if (p == p.root_path()) return true;
  }
}

std::optional<std::string> pageExtensionFolder(const std::filesystem::path& executable) {
  const auto bin = executable.parent_path();
  for (const auto& folder : {bin / "web-extensions", bin.parent_path() / "lib" / "tarnel-accounting" / "web-extensions"})
    if (safeToLoadFrom(folder)) return folder.string();
  return std::nullopt;
}

std::optional<std::string> pageExtensionFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return pageExtensionFolder(exe);
}

}  // namespace tarnel::shell
