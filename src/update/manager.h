// The update manager: reads the manifest that the server publishes next to its API and
// says whether it names a newer version than the running one.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "update/download.h"
#include "update/manifest.h"
#include "update/version.h"

namespace tarnel::update {

// The outcome of one check: a manifest, or the one sentence the user is shown.
struct CheckResult {
  std::optional<UpdateManifest> manifest;
  std::string error;

  bool ok() const { return manifest.has_value(); }
};

// What the user is told; the cause underneath is never added.
inline constexpr std::string_view kErrRequest = "بررسی بروزرسانی ممکن نشد";
inline constexpr std::string_view kErrStatus = "سرور بروزرسانی در دسترس نیست";
inline constexpr std::string_view kErrRead = "خطا در خواندن اطلاعات بروزرسانی";
inline constexpr std::string_view kErrManifest = "فایل اطلاعات بروزرسانی نامعتبر است";
inline constexpr std::string_view kErrNoVersion = "نسخه جدید مشخص نشده است";

class Manager {
 public:
  // `client` is the manager's own and serves nothing but the manifest; `downloadClient`
  // fetches the newer version (none: nothing can be downloaded).
  Manager(std::string currentVersion, std::string manifestUrl,
          std::unique_ptr<net::HttpClient> client, std::unique_ptr<net::HttpClient> downloadClient = nullptr);

  // One GET of the manifest. Safe to call from several threads: the manager never changes.
  CheckResult Check() const;
  const std::string& CurrentVersion() const { return currentVersion_; }
  bool NeedsUpdate(const UpdateManifest& manifest) const;
  // Whether the update may not be put off: the manifest says so, or the running version is
  // below its min_version.
  bool IsMandatory(const UpdateManifest& manifest) const;
  // fetchAndStart through the download client.
  std::string Download(const UpdateManifest& manifest, const std::string& path, DownloadProgress& progress,
                       const StartInstaller& start) const;

 private:
  const std::string currentVersion_;
  const std::string manifestUrl_;
  const std::unique_ptr<net::HttpClient> client_;
  const std::unique_ptr<net::HttpClient> downloadClient_;
};

// A download of the newer version may take this long, over a slow line, before it is given up.
inline constexpr std::chrono::minutes kDownloadTimeout{15};

// The program's manager: the built-in version and manifest address, the manifest time
// limit over a whole exchange, and the pinned CA (if the build has one), trusted by the
// download client too.
std::unique_ptr<Manager> NewManager();

// Same, for another manifest address, time limit or extra CA (tests, tools).
std::unique_ptr<Manager> NewManager(std::string manifestUrl, std::chrono::milliseconds timeout,
                                    std::string_view extraCaPem);

// The manifest's address on the server that `serverUrl` (https://HOST[:PORT]/...) names:
// the same scheme, host and port.
std::string manifestUrlFor(std::string_view serverUrl);

}  // namespace tarnel::update
