// The update manager: reads the manifest that the server publishes next to its API and
// says whether it names a newer version than the running one.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "update/version.h"

namespace tarnel::update {

// The manifest the server publishes. Checksum and MinVersion are read but not used yet.
struct UpdateManifest {
  std::string Version;
  bool Mandatory = false;
  std::string DownloadURL;
  std::string Changelog;
  std::string Checksum;
  std::string MinVersion;
};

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
  // `client` is the manager's own and serves nothing but the manifest.
  Manager(std::string currentVersion, std::string manifestUrl,
          std::unique_ptr<net::HttpClient> client);

  // One GET of the manifest. Safe to call from several threads: the manager never changes.
  CheckResult Check() const;
  const std::string& CurrentVersion() const { return currentVersion_; }
  bool NeedsUpdate(const UpdateManifest& manifest) const;

 private:
  const std::string currentVersion_;
  const std::string manifestUrl_;
  const std::unique_ptr<net::HttpClient> client_;
};

// The program's manager: the built-in version and manifest address, the manifest time
// limit over a whole exchange, and the pinned CA (if the build has one).
std::unique_ptr<Manager> NewManager();

// Same, for another manifest address, time limit or extra CA (tests, tools).
std::unique_ptr<Manager> NewManager(std::string manifestUrl, std::chrono::milliseconds timeout,
                                    std::string_view extraCaPem);

// The manifest's address on the server that `serverUrl` (https://HOST[:PORT]/...) names:
// the same scheme, host and port.
std::string manifestUrlFor(std::string_view serverUrl);

// The manifest from a reply body, by the host's reading rules; nullopt when the body is not
// a manifest in JSON.
std::optional<UpdateManifest> decodeManifest(std::string_view body);

}  // namespace tarnel::update
