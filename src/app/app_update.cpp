// CheckForUpdate: the update check in the form the page reads. Unlike the server-backed
// operations it has no success/message pair: `available` is always there, and a failure
// only adds `error`, which the page does not show.
#include "app/app.h"
#include "update/manager.h"

namespace tarnel::app {

json::Value App::CheckForUpdate() const {
  json::Value v = json::Value::object();
  const update::CheckResult r =
      updateManager_ ? updateManager_->Check()
                     : update::CheckResult{std::nullopt, std::string(update::kErrRequest)};
  if (!r.ok()) {
    v.set("available", false);
    v.set("error", r.error);
    return v;
  }
  const update::UpdateManifest& m = *r.manifest;
  v.set("available", updateManager_->NeedsUpdate(m));
  v.set("current", updateManager_->CurrentVersion());
  v.set("latest", m.Version);
  // Passed on whether or not an update is available.
  v.set("mandatory", m.Mandatory);
  v.set("changelog", m.Changelog);
  v.set("download_url", m.DownloadURL);
  return v;
}

}  // namespace tarnel::app
