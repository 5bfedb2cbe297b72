#include "store.h"

#include <ctime>

#include "pg_store.h"
#include "sqlite_store.h"

namespace tarnel::server {

std::string nowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::unique_ptr<Store> openStore(const std::string& dataDir, const std::string& db) {
  if (!db.empty()) return std::make_unique<PgStore>(db);
  return std::make_unique<SqliteStore>(dataDir + "/accounting.db");
}

}  // namespace tarnel::server
