// The one table from an operation name to its typed arguments, the App call and the exact
// JSON text the page receives. Shell backends and tools only move messages through here.
//
// Arguments arrive as one JSON array and are decoded into the declared parameter types:
//   map          object (numbers inside become doubles); null gives no map
//   list of maps array of objects (null elements become empty objects); null gives an empty list
//   text         string; null gives ""
//   double       any number; null gives 0
//   int64        a number written as plain digits with an optional minus, within range; null gives 0
// A wrong count or type fails the call before the operation runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace tarnel::app {

struct CallOutcome {
  bool ok;           // false: the operation did not run
  std::string text;  // the result's JSON when ok, else the message the page's call fails with
};

// Never throws.
CallOutcome invoke(App& app, std::string_view op, std::string_view argsJson);

// Every operation the page may call, in the table's order.
const std::vector<std::string>& operationNames();

}  // namespace tarnel::app
