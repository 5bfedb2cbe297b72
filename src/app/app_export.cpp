// STUB: replaced by the workbook export. Until then every export reports failure.
#include "app/app.h"

namespace tarnel::app {

json::Value App::ExportExcel(const std::vector<json::Value>& /*rows*/, const std::string& /*title*/) const {
  json::Value v = json::Value::object();
  v.set("success", false);
  v.set("message", "خطا در ساخت فایل اکسل");
  return v;
}

}  // namespace tarnel::app
