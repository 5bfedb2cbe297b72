// A list_invoices reply of 10,000 and of 100,000 invoices (three lines each, Persian
// descriptions, some "<", ">" and "&", keys in the server's order) turned into the operation
// result the page receives: in one pass (the data written straight from the parsed reply), beside
// the tree path (the reply read into values, then written) and nlohmann/json parsing and dumping
// the same body, in the same run. Both of our paths must give the same bytes.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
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

// The body decoded into the envelope, the result map written for the page.
std::string resultText(const std::string& body, tarnel::models::DataForm form) {
  auto r = tarnel::models::decodeResponse(body, form);
  if (!r) return {};
  json::Value result = json::Value::object();
  result.set("success", true);
  result.set("data", r->Data ? std::move(*r->Data) : json::Value());
  result.set("message", std::move(r->Message));
  return json::write(result);
}

std::string onePass(const std::string& body) { return resultText(body, tarnel::models::DataForm::Written); }
std::string treePath(const std::string& body) { return resultText(body, tarnel::models::DataForm::Values); }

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

struct Figures {
  double onePass, tree, nlohmann;  // MB/s
};

Figures measure(int invoices) {
  const std::string body = makeBody(invoices);
  const std::string ours = onePass(body);
  if (ours != treePath(body) || ours.rfind(R"({"data":[{"created_at":)", 0) != 0 ||
      ours.find("\\u003c") == std::string::npos || ours.find(R"("quantity":2.0)") != std::string::npos) {
    std::fprintf(stderr, "the one-pass path wrote an unexpected result\n");
    std::exit(1);
  }
  std::size_t sink = 0;
  // Interleaved rounds, so every side sees the same machine load.
  std::vector<double> onceT, treeT, baseT;
  for (int round = 0; round < 5; ++round) {
    onceT.push_back(medianSeconds([&] { return onePass(body); }, 3, sink));
    treeT.push_back(medianSeconds([&] { return treePath(body); }, 3, sink));
    baseT.push_back(medianSeconds([&] { return baseline(body); }, 3, sink));
  }
  const double mb = static_cast<double>(body.size()) / 1e6;
  auto mbs = [mb](std::vector<double>& t) {
    std::sort(t.begin(), t.end());
    return mb / t[t.size() / 2];
  };
  std::printf("%d invoices: body %.2f MB, result %.2f MB%s\n", invoices, mb, ours.size() / 1e6, sink ? "" : " ");
  return {mbs(onceT), mbs(treeT), mbs(baseT)};
}

}  // namespace

int main() {
  for (int invoices : {10000, 100000}) {
    const Figures f = measure(invoices);
    const double mb = static_cast<double>(makeBody(invoices).size()) / 1e6;
    std::printf("  one pass (parse, write from the document): %8.1f MB/s  %7.2f ms\n", f.onePass, 1e3 * mb / f.onePass);
    std::printf("  tree (values, then written):                %8.1f MB/s  %7.2f ms\n", f.tree, 1e3 * mb / f.tree);
    std::printf("  baseline (nlohmann parse + dump):           %8.1f MB/s  %7.2f ms\n", f.nlohmann, 1e3 * mb / f.nlohmann);
    std::printf("  ratio one pass / tree: %.2f; tree / nlohmann: %.2f (goal >= 2.00)\n", f.onePass / f.tree,
                f.tree / f.nlohmann);
  }
  return 0;
}
