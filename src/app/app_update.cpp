// STUB: replaced by the update check. Until then no update is ever reported.
#include "app/app.h"

namespace tarnel::app {

json::Value App::CheckForUpdate() const {
  json::Value v = json::Value::object();
  v.set("available", false);
  v.set("error", "بررسی بروزرسانی ممکن نشد");
  return v;
}

}  // namespace tarnel::app
