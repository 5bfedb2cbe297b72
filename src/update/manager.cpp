#include "update/manager.h"

#include <utility>

#include "build_config.h"

namespace tarnel::update {
namespace {

CheckResult failure(std::string_view text) { return {std::nullopt, std::string(text)}; }

}  // namespace

Manager::Manager(std::string currentVersion, std::string manifestUrl,
                 std::unique_ptr<net::HttpClient> client, std::unique_ptr<net::HttpClient> downloadClient)
    : currentVersion_(std::move(currentVersion)),
      manifestUrl_(std::move(manifestUrl)),
      client_(std::move(client)),
      downloadClient_(std::move(downloadClient)) {}

CheckResult Manager::Check() const {
  if (!client_) return failure(kErrRequest);
  // A non-200 reply is judged by its status alone: its body is not waited for, so an
  // error page that stalls cannot turn into a read failure.
  net::GetOptions options;
  options.stopUnlessOk = true;
  const net::HttpResult reply = client_->get(manifestUrl_, options);
  if (reply.outcome == net::HttpResult::Outcome::FailedBeforeHeader) return failure(kErrRequest);
  if (reply.status != 200) return failure(kErrStatus);
  if (!reply.ok()) return failure(kErrRead);

  std::optional<UpdateManifest> manifest = decodeManifest(reply.body);
  if (!manifest) return failure(kErrManifest);
  if (manifest->Version.empty()) return failure(kErrNoVersion);
  return {std::move(manifest), {}};
}

bool Manager::NeedsUpdate(const UpdateManifest& manifest) const {
  return CompareVersions(currentVersion_, manifest.Version);
}

bool Manager::IsMandatory(const UpdateManifest& manifest) const {
  return manifest.Mandatory || (!manifest.MinVersion.empty() && CompareVersions(currentVersion_, manifest.MinVersion));
}

std::string Manager::Download(const UpdateManifest& manifest, const std::string& path, DownloadProgress& progress,
                              const StartInstaller& start) const {
  if (!downloadClient_) return std::string(kErrConnect);
  return fetchAndStart(*downloadClient_, manifest, path, progress, start);
}

std::string manifestUrlFor(std::string_view serverUrl) {
  const std::size_t scheme = serverUrl.find("://");
  const std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t path = serverUrl.find_first_of("/?#", hostStart);
  return std::string(serverUrl.substr(0, path)) + "/accounting/lastet.json";
}

std::unique_ptr<Manager> NewManager(std::string manifestUrl, std::chrono::milliseconds timeout,
                                    std::string_view extraCaPem) {
  return std::make_unique<Manager>(std::string(config::kVersion), std::move(manifestUrl),
                                   net::makeHttpClient(timeout, extraCaPem),
                                   net::makeHttpClient(kDownloadTimeout, extraCaPem));
}

std::unique_ptr<Manager> NewManager() {
  return NewManager(std::string(config::kManifestUrl), config::kManifestTimeout,
                    config::pinnedCaPem());
}

}  // namespace tarnel::update
