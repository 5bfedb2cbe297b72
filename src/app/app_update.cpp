// CheckForUpdate: the update check in the form the page reads. Unlike the server-backed
// operations it has no success/message pair: `available` is always there, and a failure
// only adds `error`, which the page does not show.
// DownloadUpdate and UpdateProgress: the notice's Update button and the progress it shows.
// DownloadUpdate reads the manifest again and answers {success, message}: refused without a
// SHA-256 `checksum` (nothing fetched), or after the file failed its size or checksum (deleted,
// nothing run); else the file goes to `installerStarter` (main: the platform's installer, then
// Shell::requestClose, so the Windows package can start the program again, START_AFTER_UPDATE,
// and that run removes the package). `success` only when the starter says it started; otherwise
// the checked file stays and the answer adds `path`, its message saying where it is.
// UpdateProgress answers {received, total, running}; the notice polls it while the download runs.
#include "app/app.h"
#include "platform/temp_dir.h"
#include "update/manager.h"

namespace tarnel::app {
namespace {

constexpr char kStarted[] = "نسخه جدید دریافت و بررسی شد؛ نصب آن آغاز شد";
// The system did not start the checked installer: it stays where the user can run it.
constexpr char kNotStarted[] = "نسخه جدید دریافت و بررسی شد ولی نصب آن آغاز نشد. فایل نصب در این مسیر است: ";
constexpr char kBusy[] = "دریافت نسخه جدید در جریان است";
constexpr char kNothingNewer[] = "نسخه جدیدتری برای دریافت نیست";

json::Value outcome(bool success, std::string_view message) {
  json::Value v = json::Value::object();
  v.set("success", success);
  v.set("message", std::string(message));
  return v;
}

}  // namespace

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
  // Passed on whether or not an update is available; a min_version above the running
  // version makes it mandatory too.
  v.set("mandatory", updateManager_->IsMandatory(m));
  v.set("changelog", m.Changelog);
  v.set("download_url", m.DownloadURL);
  return v;
}

json::Value App::DownloadUpdate() const {
  if (!installerStarter) return outcome(false, update::kErrStart);
  if (downloading_.exchange(true)) return outcome(false, kBusy);
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{downloading_};

  // The manifest is read again rather than taken from the page: what is fetched and run is
  // decided here, from the server's own answer.
  const update::CheckResult r =
      updateManager_ ? updateManager_->Check()
                     : update::CheckResult{std::nullopt, std::string(update::kErrRequest)};
  if (!r.ok()) return outcome(false, r.error);
  if (!updateManager_->NeedsUpdate(*r.manifest)) return outcome(false, kNothingNewer);
  const platform::PrivateDir dir = platform::privateTempDir();
  if (dir.path.empty()) return outcome(false, update::kErrSave);
  const std::string path = platform::joinPath(dir.path, update::installerFileName());
  const std::string error = updateManager_->Download(*r.manifest, path, *progress_, installerStarter);
  if (error.empty()) return outcome(true, kStarted);
  if (error != update::kErrStart) return outcome(false, error);
  json::Value v = outcome(false, kNotStarted + path);
  v.set("path", path);
  return v;
}

json::Value App::UpdateProgress() const {
  json::Value v = json::Value::object();
  v.set("received", static_cast<std::int64_t>(progress_->received.load()));
  v.set("total", static_cast<std::int64_t>(progress_->total.load()));
  v.set("running", downloading_.load());
  return v;
}

}  // namespace tarnel::app
