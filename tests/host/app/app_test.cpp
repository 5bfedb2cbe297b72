// App operations: each result compared as the exact JSON text the page receives.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "api/messages.h"
#include "app/app.h"
#include "json/reader.h"
#include "json/writer.h"
#include "test_server.h"

using namespace std::chrono_literals;
using tarnel::app::App;
using tarnel::testing::Reply;
using tarnel::testing::TestServer;
namespace json = tarnel::json;
namespace app = tarnel::app;

namespace {

std::string withStatus(std::string_view message, int status) {
  std::string out(message);
  out.replace(out.find("%d"), 2, std::to_string(status));
  return out;
}

json::Value obj(std::string_view text) { return *json::parse(text); }

class AppTest : public ::testing::Test {
 protected:
  TestServer server;
  tarnel::api::Client client{server.url(), 5s, TestServer::caPem()};
  App application{client};

  void answer(std::string body, int status = 200) { server.reply({.status = status, .body = std::move(body)}); }
  std::string sent() const { return server.lastRequest().body; }
};

TEST_F(AppTest, LocalOperations) {
  EXPECT_EQ(json::write(application.GetAppInfo()),
            R"({"company":"زلماوی-دارمیک","name":"سامانه حسابداری زلماوی - دارمیک","version":"1.0.0"})");
  const struct {
    std::int64_t amount;
    const char* shares;
    const char* rial;
  } cases[] = {
      {0, R"({"darmik":0,"zelmavi":0})", "0"},
      {1, R"({"darmik":1,"zelmavi":0})", "1"},
      {999, R"({"darmik":500,"zelmavi":499})", "999"},
      {1000, R"({"darmik":500,"zelmavi":500})", "1,000"},
      {1001, R"({"darmik":501,"zelmavi":500})", "1,001"},
      {-1001, R"({"darmik":-501,"zelmavi":-500})", "-1,001"},
      {-999, R"({"darmik":-500,"zelmavi":-499})", "-999"},
      {-1234, R"({"darmik":-617,"zelmavi":-617})", "-1,234"},
      {100000, R"({"darmik":50000,"zelmavi":50000})", "100,000"},
      {1234567, R"({"darmik":617284,"zelmavi":617283})", "1,234,567"},
      {std::numeric_limits<std::int64_t>::max(),
       R"({"darmik":4611686018427387904,"zelmavi":4611686018427387903})", "9,223,372,036,854,775,807"},
      {std::numeric_limits<std::int64_t>::min(),
       R"({"darmik":-4611686018427387904,"zelmavi":-4611686018427387904})", "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(json::write(application.CalculateShares(c.amount)), c.shares);
    EXPECT_EQ(application.FormatRial(c.amount), c.rial);
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AppTest, ForwardingOperationsSendThePayloadUnchanged) {
  answer(R"({"success":true,"message":"m","data":[1,{"b":2,"a":"<"}]})");
  const std::string withMessage = R"({"data":[1,{"a":"\u003c","b":2}],"message":"m","success":true})";
  const std::string dataOnly = R"({"data":[1,{"a":"\u003c","b":2}],"success":true})";
  const struct {
    const char* action;
    json::Value (App::*op)(app::Payload) const;
    const std::string& expected;
  } ops[] = {
      {"create_invoice", &App::CreateInvoice, withMessage}, {"create_receipt", &App::CreateReceipt, withMessage},
      {"create_purchase", &App::CreatePurchase, withMessage}, {"create_sale", &App::CreateSale, withMessage},
      {"get_report", &App::GetReport, dataOnly},             {"list_invoices", &App::ListInvoices, dataOnly},
      {"list_receipts", &App::ListReceipts, dataOnly},       {"list_cheques", &App::ListCheques, dataOnly},
      {"update_cheque", &App::UpdateCheque, withMessage},    {"list_sale_balances", &App::ListSaleBalances, dataOnly},
      {"create_payment", &App::CreatePayment, withMessage},  {"list_payments", &App::ListPayments, dataOnly},
      {"list_purchase_balances", &App::ListPurchaseBalances, dataOnly},
      {"create_party", &App::CreateParty, withMessage},      {"list_parties", &App::ListParties, dataOnly},
      {"get_statement", &App::GetStatement, dataOnly},       {"list_party_balances", &App::ListPartyBalances, dataOnly},
      {"create_product", &App::CreateProduct, withMessage},
      {"list_products", &App::ListProducts, dataOnly},
      {"get_stock", &App::GetStock, dataOnly},
      {"get_product_card", &App::GetProductCard, dataOnly},
      {"get_margins", &App::GetMargins, dataOnly},
      {"list_unmatched_products", &App::ListUnmatchedProducts, dataOnly},
      {"link_product_name", &App::LinkProductName, withMessage},
      {"update_firm", &App::UpdateFirm, withMessage},        {"get_vat", &App::GetVat, dataOnly},
  };
  const json::Value payload = obj(R"({"total_amount":1500000,"date":"1404/01/05","lines":[{"quantity":2.5}],"x":1e21,"y":null})");
  for (const auto& o : ops) {
    SCOPED_TRACE(o.action);
    EXPECT_EQ(json::write((application.*o.op)(payload)), o.expected);
    EXPECT_EQ(sent(), std::string(R"({"action":")") + o.action +
                          R"(","data":{"date":"1404/01/05","lines":[{"quantity":2.5}],"total_amount":1500000,"x":1e+21,"y":null}})");
    // No map from the page: no data in the envelope.
    (application.*o.op)(std::nullopt);
    EXPECT_EQ(sent(), std::string(R"({"action":")") + o.action + R"("})");
  }
}

TEST_F(AppTest, ServerOutcomesBecomeResults) {
  answer(R"({"success":true})");
  EXPECT_EQ(json::write(application.CreateInvoice(obj("{}"))), R"({"data":null,"message":"","success":true})");
  answer(R"({"success":true,"data":[]})");
  EXPECT_EQ(json::write(application.ListInvoices(obj("{}"))), R"({"data":[],"success":true})");
  EXPECT_EQ(sent(), R"({"action":"list_invoices","data":{}})");
  EXPECT_EQ(json::write(application.GetBackupStatus()), R"({"data":[],"success":true})");
  EXPECT_EQ(sent(), R"({"action":"get_backup_status"})");
  EXPECT_EQ(json::write(application.ConfirmClose("1404/06/31")), R"({"data":[],"message":"","success":true})");
  EXPECT_EQ(sent(), R"({"action":"confirm_close","data":{"through":"1404/06/31"}})");
  answer(R"({"success":true,"data":{"n":1500000.0,"id":"12"},"message":"ok"})");
  EXPECT_EQ(json::write(application.GetRecord("invoice", 12)), R"({"data":{"id":"12","n":1500000},"success":true})");
  EXPECT_EQ(json::write(application.DeleteRecord("invoice", 7)), R"({"message":"ok","success":true})");

  answer(R"({"success":false,"message":"X","data":{"a":1}})", 500);
  const std::string failed = R"({"message":"X","success":false})";
  EXPECT_EQ(json::write(application.DeleteRecord("invoice", 7)), failed);
  EXPECT_EQ(json::write(application.GetRecord("invoice", 7)), failed);
  EXPECT_EQ(json::write(application.UpdateRecord("invoice", obj("{}"))), failed);
  EXPECT_EQ(json::write(application.Login("u", "p")), failed);
  EXPECT_EQ(json::write(application.CreateSale(obj("{}"))), failed);

  // A refusal whose data asks for a sign-in says so with a flag the page reads; any other
  // value of the flag, or a success carrying it, is passed on as usual.
  answer(R"({"success":false,"message":"S","data":{"login_required":true}})");
  EXPECT_EQ(json::write(application.ListInvoices(obj("{}"))), R"({"login_required":true,"message":"S","success":false})");
  EXPECT_EQ(json::write(application.DeleteRecord("sale", 1)), R"({"login_required":true,"message":"S","success":false})");
  for (const char* reply : {R"({"success":false,"message":"S","data":{"login_required":"true"}})",
                            R"({"success":false,"message":"S","data":[{"login_required":true}]})"}) {
    answer(reply);
    EXPECT_EQ(json::write(application.ListInvoices(obj("{}"))), R"({"message":"S","success":false})") << reply;
  }
  answer(R"({"success":true,"data":{"login_required":true}})");
  EXPECT_EQ(json::write(application.GetReport(obj("{}"))), R"({"data":{"login_required":true},"success":true})");

  // A stale save or delete keeps the conflict and the record as it is now; a missing record
  // keeps its flag. Other keys of the data stay behind.
  answer(R"({"success":false,"message":"C","data":{"conflict":true,"record":{"id":3,"version":5},"x":1}})");
  EXPECT_EQ(json::write(application.UpdateRecord("invoice", obj(R"({"id":3,"version":4})"))),
            R"({"conflict":true,"message":"C","record":{"id":3,"version":5},"success":false})");
  EXPECT_EQ(sent(), R"({"action":"update_record","data":{"entity":"invoice","id":3,"version":4}})");
  answer(R"({"success":false,"message":"C","data":{"conflict":true}})");
  EXPECT_EQ(json::write(application.DeleteRecord("receipt", 3, 4.0)),
            R"({"conflict":true,"message":"C","record":null,"success":false})");
  EXPECT_EQ(sent(), R"({"action":"delete_record","data":{"entity":"receipt","id":3,"version":4}})");
  answer(R"({"success":false,"message":"N","data":{"not_found":true}})");
  EXPECT_EQ(json::write(application.GetRecord("receipt", 3)), R"({"message":"N","not_found":true,"success":false})");

  answer("   ", 200);
  EXPECT_EQ(json::write(application.GetReport(obj("{}"))),
            R"({"message":"پاسخ خالی از سرور دریافت شد (کد 200). آدرس API یا فایل api.php را بررسی کنید.","success":false})");
}

// Forwarded data is written in one pass from the reply: the same text as reading it into values
// and writing those, for the odd cases of the reading rules too.
TEST_F(AppTest, ForwardedDataIsWrittenAsItsValuesWouldBe) {
  const std::string invalid = withStatus(tarnel::api::kErrInvalidBody, 200);
  const std::string failed = std::string(R"({"message":")") + std::string(tarnel::api::kErrFailed) + R"(","success":false})";
  const struct {
    std::string reply;
    std::string result;
  } cases[] = {
      {R"({"success":true,"data":[{"id":2,"date":"1404/01/02","lines":[{"qty":1.50,"id":1}],"id":3}]})",
       R"({"data":[{"date":"1404/01/02","id":3,"lines":[{"id":1,"qty":1.5}]}],"success":true})"},
      {R"({"data":{"sales":[],"receipts":[],"invoices":[{"n":"<&>"}]},"Success":true})",
       R"({"data":{"invoices":[{"n":"\u003c\u0026\u003e"}],"receipts":[],"sales":[]},"success":true})"},
      {R"({"SUCCESS":true,"DATA":{"z":-0,"y":1e2,"x":18446744073709551616,"w":"\u2028\ud800"}})",
       "{\"data\":{\"w\":\"\\u2028\xEF\xBF\xBD\",\"x\":18446744073709552000,\"y\":100,\"z\":-0},\"success\":true}"},
      {"{\"success\":true,\"data\":[\"a\xff\"],\"data\":null}", R"({"data":null,"success":true})"},
      {"{\"success\":true,\"data\":[\"a\xff\",{\"k\":1,\"k\":2}]}", "{\"data\":[\"a\xEF\xBF\xBD\",{\"k\":2}],\"success\":true}"},
      {"null", failed},
      {R"({"success":true,"data":[1,]})", R"({"message":")" + invalid + R"(","success":false})"},
      {R"({"success":true,"data":[]} x)", R"({"message":")" + invalid + R"(","success":false})"},
      {R"({"success":"yes","data":[]})", R"({"message":")" + invalid + R"(","success":false})"},
      {R"({"success":false,"error":"E","data":{"conflict":true,"record":{"version":2,"id":1}}})",
       R"({"conflict":true,"message":"E","record":{"id":1,"version":2},"success":false})"},
  };
  for (const auto& c : cases) {
    answer(c.reply);
    EXPECT_EQ(json::write(application.ListInvoices(obj("{}"))), c.result) << c.reply;
  }
}

TEST_F(AppTest, UnreachableServer) {
  tarnel::api::Client nowhere("https://127.0.0.1:1/accounting/api.php", 2s);
  App offline(nowhere);
  EXPECT_EQ(json::write(offline.ListReceipts(obj("{}"))),
            R"({"message":")" + std::string(tarnel::api::kErrConnect) + R"(","success":false})");
}

TEST_F(AppTest, RecordIdentifiersAreTruncatedTowardZero) {
  answer(R"({"success":true,"data":{}})");
  const struct {
    double id;
    const char* sent;
  } cases[] = {
      {12.9, "12"},
      {-3.7, "-3"},
      {0, "0"},
      {-0.5, "0"},
      {9007199254740993.0, "9007199254740992"},
      {9223372036854775807.0, "9223372036854775807"},  // rounds to 2^63: saturates
      {1e300, "9223372036854775807"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {-1e300, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    application.GetRecord("sale", c.id);
    EXPECT_EQ(sent(), std::string(R"({"action":"get_record","data":{"entity":"sale","id":)") + c.sent + "}}");
    application.DeleteRecord("receipt", c.id);
    EXPECT_EQ(sent(), std::string(R"({"action":"delete_record","data":{"entity":"receipt","id":)") + c.sent + "}}");
  }
}

TEST_F(AppTest, UpdateRecordLetsThePayloadOverrideTheEntity) {
  answer(R"({"success":true,"message":"m"})");
  json::Value payload = obj(R"({"id":5,"entity":"sale","total_amount":10})");
  const json::Value before = payload;
  EXPECT_EQ(json::write(application.UpdateRecord("invoice", payload)), R"({"data":null,"message":"m","success":true})");
  EXPECT_EQ(sent(), R"({"action":"update_record","data":{"entity":"sale","id":5,"total_amount":10}})");
  EXPECT_EQ(payload, before);
  application.UpdateRecord("receipt", obj(R"({"id":6})"));
  EXPECT_EQ(sent(), R"({"action":"update_record","data":{"entity":"receipt","id":6}})");
  application.UpdateRecord("receipt", std::nullopt);
  EXPECT_EQ(sent(), R"({"action":"update_record","data":{"entity":"receipt"}})");
}

TEST_F(AppTest, LoginSetsTheTokenOnlyFromATextToken) {
  const auto next = [&] {
    answer(R"({"success":true,"data":[]})");
    application.ListInvoices(obj("{}"));
    return sent();
  };
  const std::string noToken = R"({"action":"list_invoices","data":{}})";
  const auto withToken = [](std::string t) { return R"({"action":"list_invoices","token":")" + t + R"(","data":{}})"; };

  answer(R"({"success":true,"message":"خوش آمدید","data":{"token":"abc","user":"u"}})");
  EXPECT_EQ(json::write(application.Login("u", "p")),
            R"({"data":{"token":"abc","user":"u"},"message":"خوش آمدید","success":true})");
  EXPECT_EQ(server.lastRequest().body, R"({"action":"login","data":{"password":"p","username":"u"}})");
  EXPECT_EQ(next(), withToken("abc"));

  const char* keep[] = {
      R"({"success":true,"data":{"token":5}})",        R"({"success":true,"data":{"token":null}})",
      R"({"success":true,"data":{"Token":"other"}})",  R"({"success":true,"data":["token"]})",
      R"({"success":true,"data":"token"})",            R"({"success":true})",
      R"({"success":false,"data":{"token":"bad"}})",   R"(not json)",
  };
  for (const char* reply : keep) {
    SCOPED_TRACE(reply);
    answer(reply);
    application.Login("u", "p");
    EXPECT_EQ(next(), withToken("abc"));
  }
  answer(R"({"success":true,"data":{"token":""}})");
  application.Login("u", "p");
  EXPECT_EQ(next(), noToken);
}

// The window's title names who signed in: the server's name for them, else the one typed; a
// Login that set no token names nobody new. Logout forgets the token whatever the server says.
TEST_F(AppTest, WhoIsSignedInIsToldOnLoginAndLogout) {
  std::vector<std::string> told;
  application.userChanged = [&](const std::string& user) { told.push_back(user); };
  answer(R"({"success":true,"data":{"token":"abc","username":"zelmavi"}})");
  application.Login("Zelmavi ", "p");
  answer(R"({"success":true,"data":{"token":"def"}})");
  application.Login("darmik", "p");
  answer(R"({"success":false,"message":"نادرست"})");
  application.Login("x", "p");
  EXPECT_EQ(told, (std::vector<std::string>{"zelmavi", "darmik"}));

  answer(R"({"success":false,"message":"سرور در دسترس نیست"})", 500);
  const json::Value out = application.Logout();
  EXPECT_EQ(server.lastRequest().body, R"({"action":"logout","token":"def"})");
  EXPECT_FALSE(out.find("success")->asBool());
  EXPECT_EQ(told.back(), "");
  answer(R"({"success":true,"data":[]})");
  application.ListInvoices(obj("{}"));
  EXPECT_EQ(sent(), R"({"action":"list_invoices","data":{}})");
}

}  // namespace
