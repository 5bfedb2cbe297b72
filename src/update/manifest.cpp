#include <array>

#include "json/fields.h"
#include "update/manifest.h"

namespace tarnel::update {

std::optional<UpdateManifest> decodeManifest(std::string_view body) {
  UpdateManifest m;
  const std::array<json::Field, 6> fields{{
      {"version", &m.Version},
      {"mandatory", &m.Mandatory},
      {"download_url", &m.DownloadURL},
      {"changelog", &m.Changelog},
      {"checksum", &m.Checksum},
      {"min_version", &m.MinVersion},
  }};
  if (!json::decodeFields(body, fields)) return std::nullopt;
  // `size` is ours, not the published format's: a manifest that gives it as anything but a
  // number is read as one without it rather than refused, as any other unknown key would be.
  const std::array<json::Field, 1> size{{{"size", &m.Size}}};
  if (!json::decodeFields(body, size)) m.Size = 0;
  return m;
}

}  // namespace tarnel::update
