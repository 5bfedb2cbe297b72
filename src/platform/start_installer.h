// Handing a downloaded, checked installer of a newer version to the system.
#pragma once

#include <string>

namespace tarnel::platform {

// The kind of package this platform installs: Windows Installer packages on Windows, Debian
// packages elsewhere.
#ifdef _WIN32
inline constexpr const char* kInstallerExtension = ".msi";
#else
inline constexpr const char* kInstallerExtension = ".deb";
#endif

// Windows: runs the system's msiexec /i on the package and returns once it is up and waiting
// (it has read the package by then), or after a bounded wait; the caller holds the file until
// this returns and then closes the program, so its files can be replaced. Elsewhere: opens the
// package with the desktop's default application (the software installer). False when nothing
// could be started.
bool startInstaller(const std::string& path);

}  // namespace tarnel::platform
