#include <array>

#include "json/fields.h"
#include "update/manager.h"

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
  return m;
}

}  // namespace tarnel::update
