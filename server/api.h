// One request envelope in, one response envelope out.
#pragma once

#include <string>
#include <string_view>

#include "store.h"

namespace tarnel::server {

struct Reply {
  int status = 200;
  std::string body;     // the response envelope as JSON
  std::string action;   // a known action name, or "-" (safe to log)
  std::string outcome;  // "ok", "refused", "bad-request" or "error"
};

class Api {
 public:
  explicit Api(Store& store) : store_(store) {}
  Reply handle(std::string_view body);

 private:
  Store& store_;
};

// The reply for a status the transport sets on its own (413, 404, ...), as an envelope.
std::string errorEnvelope(std::string_view message);
std::string messageForStatus(int status);

}  // namespace tarnel::server
