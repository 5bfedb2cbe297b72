// How both readers get a document out of simdjson by the reading rules: no byte order mark, the
// repairs of repair.h where the parser refuses a text meant to be read, and -0 told apart from 0.
// Included only by the readers' sources.
#pragma once

#include <simdjson.h>

#include <cstring>
#include <string>
#include <string_view>

#include "json/parser_pool.h"
#include "json/repair.h"

namespace tarnel::json::detail {

// Parses `text` as the strict reader does and hands the document's root to `walk`, a function
// (simdjson::dom::element root, bool& sawIntegerZero) -> bool that sets the flag when it read an
// integer 0 (the parser gives that for "-0" too). `walk` may run a second time, over the repaired
// text, and must then start afresh. False when the text is refused or `walk` returned false.
template <typename Walk>
bool readDocument(std::string_view text, Walk&& walk) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) return false;
  PooledParser<simdjson::dom::parser> pooled;
  simdjson::dom::parser& parser = *pooled;
  simdjson::dom::element root;
  const simdjson::error_code err = parser.parse(text.data(), text.size()).get(root);
  if (err == simdjson::SUCCESS) {
    bool sawIntegerZero = false;
    if (!walk(root, sawIntegerZero)) return false;
    if (!sawIntegerZero || !mayHoldMinusZero(text)) return true;
  } else if (err != simdjson::UTF8_ERROR && err != simdjson::STRING_ERROR &&
             err != simdjson::NUMBER_ERROR) {
    return false;
  }
  std::string repaired;
  if (!repairForParser(text, repaired)) return err == simdjson::SUCCESS;
  if (parser.parse(repaired.data(), repaired.size()).get(root) != simdjson::SUCCESS) return false;
  bool ignored = false;
  return walk(root, ignored);
}

}  // namespace tarnel::json::detail
