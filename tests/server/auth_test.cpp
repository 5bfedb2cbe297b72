// Sessions, throttled logins and the hashing gate, on the Api itself with a clock the test
// moves: no network, no waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "api.h"
#include "auth.h"
#include "json/reader.h"
#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server;
using namespace tarnel::server::testing;

namespace {

constexpr const char* kSignIn = "برای ادامه وارد شوید.";
constexpr const char* kWrong = "نام کاربری یا رمز عبور نادرست است.";

struct Sent {
  bool success = false;
  std::string message;
  json::Value data;
  std::string body;
  bool asksForSignIn() const {
    const json::Value* f = data.isObject() ? data.find("login_required") : nullptr;
    return !success && message == kSignIn && f && f->isBool() && f->asBool();
  }
};

// On each back end: sessions and failed logins live wherever that engine keeps them.
class Auth : public ::testing::TestWithParam<Backend> {
 protected:
  std::string dir = makeTempDir();
  std::shared_ptr<PgDatabase> db;
  std::unique_ptr<Store> store;
  std::int64_t now = 1'800'000'000;
  AuthSettings settings = [this] {
    AuthSettings s;
    s.clock = [this] { return now; };
    return s;
  }();
  std::unique_ptr<Api> api;

  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    if (GetParam() == Backend::Postgres) db = std::make_shared<PgDatabase>();
    store = openStore(dir, db ? db->conninfo() : "");
    api = std::make_unique<Api>(*store, settings);
    // Few rounds: these tests are about sessions, not about the cost of a guess.
    for (const char* user : {"partner", "other"}) setPassword(*store, user, "right pass");
  }
  ~Auth() override { std::filesystem::remove_all(dir); }

  static void setPassword(Store& s, const std::string& user, const std::string& pass) {
    std::string salt = randomBytes(16);
    s.putUser(user, salt, hashPassword(pass, salt, 1000), 1000);
  }

  Sent send(const std::string& action, const json::Value& data, const std::string& token,
            const std::string& from = "10.0.0.5") {
    json::Value env = json::Value::orderedObject();
    env.set("action", action);
    if (!token.empty()) env.set("token", token);
    env.set("data", data);
    Reply r = api->handle(json::write(env), from);
    Sent s;
    s.body = r.body;
    auto v = json::parse(r.body);
    if (!v) return s;
    if (auto* f = v->find("success")) s.success = f->isBool() && f->asBool();
    if (auto* f = v->find("message")) s.message = f->asString();
    if (auto* f = v->find("data")) s.data = *f;
    return s;
  }

  std::string login(const std::string& user = "partner", const std::string& pass = "right pass",
                    const std::string& from = "10.0.0.5") {
    Sent s = send("login", credentials(user, pass), "", from);
    if (!s.success) return {};
    return s.data.find("token")->asString();
  }

  std::string report(const std::string& token) { return send("get_report", json::Value::object(), token).body; }
};

TEST_P(Auth, EveryActionButLoginNeedsALiveSessionAndARefusedOneChangesNothing) {
  const std::string owner = login();
  ASSERT_FALSE(owner.empty());
  const double sale = send("create_sale", salePayload("S1"), owner).data.find("id")->asNumber();
  const double inv = send("create_invoice", purchaseInvoice("P1"), owner).data.find("id")->asNumber();

  struct ActionCase {
    const char* action;
    json::Value data;
  };
  const std::vector<ActionCase> actions = {
      {"create_invoice", purchaseInvoice("P2")},
      {"create_sale", salePayload("S2")},
      {"create_purchase", without(purchaseInvoice("X"), "invoice_no")},
      {"create_receipt", cashReceipt(json::Value(sale))},
      {"list_invoices", json::Value::object()},
      {"list_receipts", json::Value::object()},
      {"get_report", json::Value::object()},
      {"get_record", ref("invoice", inv)},
      {"update_record", with(with(purchaseInvoice("P1-edited"), "id", inv), "entity", "invoice")},
      {"delete_record", ref("invoice", inv)},
      {"logout", json::Value::object()},
  };

  // Each way a token can be dead, made fresh for every action.
  const SessionLimits limits = settings.session;
  struct TokenCase {
    const char* name;
    std::function<std::string()> make;
  };
  const std::vector<TokenCase> dead = {
      {"no token", [] { return std::string(); }},
      {"unknown token", [] { return std::string(64, 'a'); }},
      {"idle too long",
       [&] {
         std::string t = login();
         now += limits.idle;
         return t;
       }},
      {"past its lifetime though in use",
       [&] {
         std::string t = login();
         for (int i = 0; i < 2; ++i) {
           now += limits.lifetime / 2 - 60;  // less than the idle time
           EXPECT_TRUE(send("list_receipts", json::Value::object(), t).success);
         }
         now += 120;
         return t;
       }},
      {"logged out",
       [&] {
         std::string t = login();
         EXPECT_TRUE(send("logout", json::Value::object(), t).success);
         return t;
       }},
      {"its user's password set anew",
       [&] {
         std::string t = login("other");
         setPassword(*store, "other", "right pass");
         return t;
       }},
  };

  for (const ActionCase& a : actions) {
    for (const TokenCase& t : dead) {
      SCOPED_TRACE(std::string(a.action) + " with " + t.name);
      std::string token = t.make();
      std::string live = login();  // the books as they stand, read with a live session
      std::string before = report(live);
      Sent s = send(a.action, a.data, token);
      EXPECT_TRUE(s.asksForSignIn()) << s.body;
      EXPECT_EQ(report(live), before);
    }
    SCOPED_TRACE(std::string(a.action) + " with a live token");
    Sent s = send(a.action, a.data, login());
    EXPECT_TRUE(s.success) << s.body;
  }
}

TEST_P(Auth, ASessionInUseLastsTheOfficeDay) {
  std::string t = login();
  // Sign-in at eight, a request every two hours, a long lunch: all within one session.
  for (int hour = 1; hour <= 12; ++hour) {
    now += 3600;
    if (hour % 2 == 0 || hour == 7) {
      EXPECT_TRUE(send("list_invoices", json::Value::object(), t).success) << hour;
    }
  }
  // Another user's logout leaves this session alone.
  std::string other = login("other");
  EXPECT_TRUE(send("logout", json::Value::object(), other).success);
  EXPECT_TRUE(send("list_invoices", json::Value::object(), t).success);
  EXPECT_TRUE(send("list_invoices", json::Value::object(), other).asksForSignIn());
}

TEST_P(Auth, WrongPasswordsAreThrottledPerNameAndPerAddress) {
  // Five wrong passwords for one name, from several addresses: the sixth try is refused even
  // with the right password, and says when to come back.
  for (int i = 0; i < 5; ++i) {
    Sent s = send("login", credentials("partner", "guess " + std::to_string(i)), "", "10.0.0." + std::to_string(i));
    EXPECT_EQ(s.message, kWrong);
  }
  Sent sixth = send("login", credentials("partner", "right pass"), "", "10.0.0.9");
  EXPECT_FALSE(sixth.success);
  EXPECT_EQ(sixth.message, "تلاش‌های ناموفق برای ورود بیش از حد بوده است؛ ۱۵ دقیقهٔ دیگر دوباره تلاش کنید.");
  EXPECT_FALSE(sixth.data.isObject());  // no token, and no sign-in marker either
  // Another name from the same addresses is not blocked by the first name's failures.
  EXPECT_FALSE(login("other", "right pass", "10.0.0.9").empty());

  now += 10 * 60;
  EXPECT_EQ(send("login", credentials("partner", "right pass"), "").message,
            "تلاش‌های ناموفق برای ورود بیش از حد بوده است؛ ۵ دقیقهٔ دیگر دوباره تلاش کنید.");
  now += 5 * 60;
  EXPECT_FALSE(login().empty());

  // One address guessing at many names is stopped too; other addresses are not.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(send("login", credentials("name" + std::to_string(i), "x"), "", "10.9.9.9").message, kWrong);
  EXPECT_TRUE(login("partner", "right pass", "10.9.9.9").empty());
  EXPECT_FALSE(login("partner", "right pass", "10.0.0.7").empty());

  // A successful login does not count against the name or the address.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(login("other", "right pass", "10.1.1.1").empty()) << i;
}

INSTANTIATE_TEST_SUITE_P(, Auth, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

TEST(LoginThrottle, ATryCountsFromTheMomentItStarts) {
  // A hundred tries at once: only the first five get as far as the password check.
  LoginThrottle throttle(5, 900);
  int allowed = 0;
  for (int i = 0; i < 100; ++i) allowed += throttle.begin("10.0.0.1", "u" + std::to_string(i), 0).allowed;
  EXPECT_EQ(allowed, 5);
  EXPECT_EQ(throttle.begin("10.0.0.1", "u", 899).retryAfter, 1);
  EXPECT_TRUE(throttle.begin("10.0.0.1", "u", 900).allowed);
}

TEST(HashingGate, HashesOnAFixedNumberOfThreadsAndTurnsAwayBeyondTheQueue) {
  HashingGate gate(1, 1);
  auto first = gate.enter();
  ASSERT_TRUE(first);
  std::atomic<bool> waiterIn{false};
  std::thread waiter([&] {
    auto pass = gate.enter();  // waits for the slot
    waiterIn = pass.has_value();
  });
  while (gate.waiting() == 0) std::this_thread::yield();
  // The slot is held and the queue is full: a third try is turned away at once.
  EXPECT_FALSE(gate.enter());
  EXPECT_FALSE(waiterIn);
  first.reset();
  waiter.join();
  EXPECT_TRUE(waiterIn);
}

}  // namespace
