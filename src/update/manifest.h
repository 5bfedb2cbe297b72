// The update manifest the server publishes next to its API.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel::update {

struct UpdateManifest {
  std::string Version;
  bool Mandatory = false;
  std::string DownloadURL;
  std::string Changelog;
  // SHA-256 of the file at DownloadURL, in hex: nothing is downloaded without it.
  std::string Checksum;
  // The oldest version still allowed to run: a running version below it must update.
  std::string MinVersion;
  // The file's size in bytes, when the manifest gives it (0: not given).
  double Size = 0;
};

// The manifest from a reply body, by the host's reading rules; nullopt when the body is not
// a manifest in JSON.
std::optional<UpdateManifest> decodeManifest(std::string_view body);

}  // namespace tarnel::update
