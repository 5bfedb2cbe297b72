#include <array>

#include "json/fields.h"
#include "update/manifest.h"

namespace tarnel::update {

std::optional<UpdateManifest> decodeManifest(std::string_view body) {
  UpdateManifest m;
  const std::array<json::Field, 7> fields{{
      {"version", &m.Version},
      {"mandatory", &m.Mandatory},
      {"download_url", &m.DownloadURL},
      {"changelog", &m.Changelog},
      {"checksum", &m.Checksum},
      {"min_version", &m.MinVersion},
      {"size", &m.Size},
  }};
  if (!json::decodeFields(body, fields)) return std::nullopt;
  return m;
}

}  // namespace tarnel::update
