// Where the GTK window's web process extension may be loaded from (POSIX). The engine loads
// every module of the folder it is given into the page's process, which runs the page with the
// user's rights, so the folder is taken only when nobody but root or this user could have put
// anything there. Otherwise there is no extension, and large results are fetched (page_bytes.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnel::shell {

inline constexpr const char* kPageModule = "libtarnel-page.so";

// Whether `folder` holds kPageModule alone, and the file, the folder and every folder above it
// belong to root or to this user and are writable by nobody else (a folder above it that others
// may write to, such as /tmp, only with its sticky bit, which keeps them from renaming what is
// ours). Links are not followed: what is checked is what the engine will open.
bool safeToLoadFrom(const std::filesystem::path& folder);

// The first folder safe to load from of "web-extensions" beside `executable` (a build folder)
// and, installed, lib/tarnel-accounting/web-extensions beside its bin folder.
std::optional<std::string> pageExtensionFolder(const std::filesystem::path& executable);

// The same for the running program.
std::optional<std::string> pageExtensionFolder();

}  // namespace tarnel::shell
