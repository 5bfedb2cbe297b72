// Any bytes through the reading rules: the generic reader, the response envelope and the typed
// field reading. Whatever parses must write to a text that reads back and writes the same.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/fields.h"
#include "json/reader.h"
#include "json/writer.h"
#include "models/envelope.h"

namespace json = tarnel::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto v = json::parse(text)) {
    auto first = json::tryWrite(*v);
    if (!first) std::abort();  // everything read is finite
    auto again = json::parse(*first);
    if (!again) std::abort();
    if (json::write(*again) != *first) std::abort();
  }

  if (auto r = tarnel::models::decodeResponse(text)) {
    if (r->Data) (void)json::write(*r->Data);
  }

  std::string version, url;
  bool mandatory = false;
  double number = 0;
  std::optional<json::Value> any;
  const std::array<json::Field, 5> fields{{{"version", &version},
                                           {"mandatory", &mandatory},
                                           {"download_url", &url},
                                           {"size", &number},
                                           {"k", &any}}};
  (void)json::decodeFields(text, fields);
  return 0;
}
