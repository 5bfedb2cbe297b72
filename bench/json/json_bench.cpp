// A list_invoices reply of 10,000 invoices (three lines each, Persian descriptions, some
// "<", ">" and "&") read into the response envelope and written as the operation result the
// page receives, against nlohmann/json parsing and dumping the same body, in the same run.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "models/envelope.h"

namespace json = tarnel::json;

namespace {

std::string makeBody(int invoices) {
  const char* products[] = {"برنج طارم", "روغن <ویژه>", "شکر & قند", "چای سیاه", "عدس"};
  const char* notes[] = {"خرید نقدی از بازار", "فاکتور <فوری> & انبار", "تسویه ماهانه", ""};
  std::string b;
  b.reserve(static_cast<std::size_t>(invoices) * 640);
  b += R"({"success":true,"message":"عملیات با موفقیت انجام شد","data":[)";
  for (int i = 0; i < invoices; ++i) {
    if (i) b += ',';
    const std::string id = std::to_string(i + 1);
    const std::string date = "1404/" + std::string(i % 12 < 9 ? "0" : "") +
                             std::to_string(i % 12 + 1) + "/" + (i % 28 < 9 ? "0" : "") +
                             std::to_string(i % 28 + 1);
    long total = 0;
    std::string lines;
    for (int k = 0; k < 3; ++k) {
      const long qty = 1 + (i + k) % 7;
      const long price = 125000 + 1000L * ((i * 7 + k * 13) % 900);
      total += qty * price;
      if (k) lines += ',';
      lines += R"({"id":)" + std::to_string(i * 3 + k + 1) + R"(,"invoice_id":)" + id +
               R"(,"product_name":")" + products[(i + k) % 5] + R"(","quantity":)" +
               std::to_string(qty) + (k == 1 ? ".0" : "") + R"(,"unit_price":)" +
               std::to_string(price) + R"(,"line_total":)" + std::to_string(qty * price) + "}";
    }
    b += R"({"id":)" + id + R"(,"invoice_no":")" + std::to_string(1000 + i) + R"(","order_no":")" +
         (i % 3 ? std::to_string(5000 + i) : "") + R"(","date":")" + date +
         R"(","description":")" + notes[i % 4] + R"(","total_amount":)" + std::to_string(total) +
         R"(,"total_qty":)" + std::to_string(3 + i % 5) + R"(,"lines":[)" + lines +
         R"(],"created_at":"2025-03-2)" + std::to_string(i % 10) +
         R"( 10:15:00","updated_at":"2025-03-2)" + std::to_string(i % 10) + R"( 10:15:00"})";
  }
  b += "]}";
  return b;
}

// Our path: the body decoded into the envelope, the result map written for the page.
std::string ourPath(const std::string& body) {
  auto r = tarnel::models::decodeResponse(body);
  if (!r) return {};
  json::Value result = json::Value::object();
  result.set("success", true);
  result.set("data", r->Data ? std::move(*r->Data) : json::Value());
  result.set("message", std::move(r->Message));
  return json::write(result);
}

std::string baseline(const std::string& body) { return nlohmann::json::parse(body).dump(); }

// CPU time of this thread: both sides run on one thread, and the machine is shared, so time
// spent waiting for a core is left out of both.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <typename F>
double medianSeconds(F&& f, int rounds, std::size_t& sink) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const double t0 = threadSeconds();
    sink += f().size();
    times.push_back(threadSeconds() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const std::string body = makeBody(10000);
  const std::string ours = ourPath(body);
  if (ours.rfind(R"({"data":[{"created_at":)", 0) != 0 || ours.find("\\u003c") == std::string::npos ||
      ours.find(R"("quantity":2.0)") != std::string::npos) {
    std::fprintf(stderr, "our path wrote an unexpected result\n");
    return 1;
  }
  std::size_t sink = 0;
  // Interleaved rounds, so both sides see the same machine load.
  std::vector<double> oursT, baseT;
  for (int round = 0; round < 5; ++round) {
    oursT.push_back(medianSeconds([&] { return ourPath(body); }, 3, sink));
    baseT.push_back(medianSeconds([&] { return baseline(body); }, 3, sink));
  }
  std::sort(oursT.begin(), oursT.end());
  std::sort(baseT.begin(), baseT.end());
  const double mb = static_cast<double>(body.size()) / 1e6;
  const double oursMBs = mb / oursT[oursT.size() / 2];
  const double baseMBs = mb / baseT[baseT.size() / 2];
  std::printf("body: %.2f MB, 10000 invoices; result written: %.2f MB\n", mb, ours.size() / 1e6);
  std::printf("ours (simdjson + own value + writer): %8.1f MB/s (thread CPU time, median)\n", oursMBs);
  std::printf("baseline (nlohmann parse + dump):     %8.1f MB/s\n", baseMBs);
  std::printf("ratio: %.2f (goal >= 2.00)%s\n", oursMBs / baseMBs, sink ? "" : " ");
  return 0;
}
