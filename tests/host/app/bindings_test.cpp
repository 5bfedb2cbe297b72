// The bindings table: argument decoding by the declared types, and the exact text returned.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "app/bindings.h"
#include "test_server.h"

using namespace std::chrono_literals;
using tarnel::app::App;
using tarnel::app::invoke;
using tarnel::testing::TestServer;

namespace {

class BindingsTest : public ::testing::Test {
 protected:
  TestServer server;
  tarnel::api::Client client{server.url(), 5s, TestServer::caPem()};
  App application{client};

  void SetUp() override { server.reply({.body = R"({"success":true,"data":1})"}); }
};

struct Case {
  const char* op;
  const char* args;
  const char* result;  // nullptr: the call is refused
  const char* sent;    // what reached the server; nullptr: nothing
};

TEST_F(BindingsTest, DecodesArgumentsByTheirDeclaredTypes) {
  const Case cases[] = {
      // Signed 64-bit: plain digits within range; null gives 0.
      {"FormatRial", "[1234567]", R"("1,234,567")", nullptr},
      {"FormatRial", " [ -1234 ] ", R"("-1,234")", nullptr},
      {"FormatRial", "[-0]", R"("0")", nullptr},
      {"FormatRial", "[null]", R"("0")", nullptr},
      {"FormatRial", "[9223372036854775807]", R"("9,223,372,036,854,775,807")", nullptr},
      {"FormatRial", "[-9223372036854775808]", R"("-9,223,372,036,854,775,808")", nullptr},
      {"FormatRial", "[9223372036854775808]", nullptr, nullptr},
      {"FormatRial", "[-9223372036854775809]", nullptr, nullptr},
      {"FormatRial", "[12.0]", nullptr, nullptr},
      {"FormatRial", "[12.5]", nullptr, nullptr},
      {"FormatRial", "[1e3]", nullptr, nullptr},
      {"FormatRial", "[1E3]", nullptr, nullptr},
      {"FormatRial", R"(["12"])", nullptr, nullptr},
      {"FormatRial", "[true]", nullptr, nullptr},
      {"FormatRial", "[[1]]", nullptr, nullptr},
      {"CalculateShares", "[1001]", R"({"darmik":501,"zelmavi":500})", nullptr},
      {"CalculateShares", "[-1001]", R"({"darmik":-501,"zelmavi":-500})", nullptr},
      // Double: any number; null gives 0. Text: a string; null gives "".
      {"GetRecord", R"(["sale",12.9])", R"({"data":1,"success":true})",
       R"({"action":"get_record","data":{"entity":"sale","id":12}})"},
      {"GetRecord", R"(["sale",1.29e1])", R"({"data":1,"success":true})",
       R"({"action":"get_record","data":{"entity":"sale","id":12}})"},
      // Who did what: the record or the kind it names, as the server reads them.
      {"GetHistory", R"(["invoice",3.7])", R"({"data":1,"success":true})",
       R"({"action":"get_history","data":{"entity":"invoice","id":3}})"},
      {"ListDeleted", R"(["receipt"])", R"({"data":1,"success":true})",
       R"({"action":"list_deleted","data":{"entity":"receipt"}})"},
      {"RestoreRecord", R"(["sale",9])", R"({"data":1,"message":"","success":true})",
       R"({"action":"restore_record","data":{"entity":"sale","id":9}})"},
      {"RestoreRecord", R"(["sale"])", nullptr, nullptr},
      {"DeleteRecord", R"(["invoice",null])", R"({"message":"","success":true})",
       R"({"action":"delete_record","data":{"entity":"invoice","id":0}})"},
      {"DeleteRecord", R"([null,7])", R"({"message":"","success":true})",
       R"({"action":"delete_record","data":{"entity":"","id":7}})"},
      // A third argument, the version the page saw, may be left out; null sends none.
      {"DeleteRecord", R"(["sale",7,3.9])", R"({"message":"","success":true})",
       R"({"action":"delete_record","data":{"entity":"sale","id":7,"version":3}})"},
      {"DeleteRecord", R"(["sale",7,null])", R"({"message":"","success":true})",
       R"({"action":"delete_record","data":{"entity":"sale","id":7}})"},
      {"DeleteRecord", R"(["sale",7,"3"])", nullptr, nullptr},
      {"DeleteRecord", R"(["sale",7,3,4])", nullptr, nullptr},
      {"GetRecord", R"(["sale","12"])", nullptr, nullptr},
      {"GetRecord", R"(["sale",false])", nullptr, nullptr},
      {"GetRecord", R"([12,"sale"])", nullptr, nullptr},
      {"Login", R"(["u","p"])", R"({"data":1,"message":"","success":true})",
       R"({"action":"login","data":{"password":"p","username":"u"}})"},
      {"Login", R"([null,null])", R"({"data":1,"message":"","success":true})",
       R"({"action":"login","data":{"password":"","username":""}})"},
      {"Login", R"(["u",1])", nullptr, nullptr},
      // Map: an object, numbers inside as doubles; null gives no map.
      {"CreateInvoice", R"([{"total_amount":1500000,"qty":2.5,"big":1e21,"small":5e-7,"d":"<&>"}])",
       R"({"data":1,"message":"","success":true})",
       R"({"action":"create_invoice","data":{"big":1e+21,"d":"\u003c\u0026\u003e","qty":2.5,"small":5e-7,"total_amount":1500000}})"},
      {"ListInvoices", "[{}]", R"({"data":1,"success":true})", R"({"action":"list_invoices","data":{}})"},
      // A new purchase invoice as the invoice dialog builds it.
      {"CreateInvoice",
       R"([{"invoice_no":"12","order_no":"","date":"1404/01/05","description":"","lines":[{"product_name":"A","quantity":2,"unit_price":1000,"line_total":1500}],"total_amount":1500,"total_qty":2}])",
       R"({"data":1,"message":"","success":true})",
       R"({"action":"create_invoice","data":{"date":"1404/01/05","description":"","invoice_no":"12","lines":[{"line_total":1500,"product_name":"A","quantity":2,"unit_price":1000}],"order_no":"","total_amount":1500,"total_qty":2}})"},
      {"ListInvoices", "[null]", R"({"data":1,"success":true})", R"({"action":"list_invoices"})"},
      {"UpdateRecord", R"(["invoice",{"entity":"sale","id":3}])", R"({"data":1,"message":"","success":true})",
       R"({"action":"update_record","data":{"entity":"sale","id":3}})"},
      {"ListInvoices", "[[]]", nullptr, nullptr},
      {"ListInvoices", R"(["{}"])", nullptr, nullptr},
      {"ListReceipts", "[1]", nullptr, nullptr},
      // List of maps: objects (or nulls) in an array; null gives an empty list.
      {"ExportExcel", R"([[{"date":"1404/01/05","amount":12.9},null],"t","p"])", "", nullptr},
      {"ExportExcel", "[null,null,null]", "", nullptr},
      {"ExportExcel", R"([[1],"t","p"])", nullptr, nullptr},
      {"ExportExcel", R"([{},"t","p"])", nullptr, nullptr},
      {"ExportExcel", R"([[["a"]],"t","p"])", nullptr, nullptr},
      {"ExportExcel", R"([[],"t",1])", nullptr, nullptr},
      {"ExportExcel", R"([[],"t"])", "", nullptr},
      {"ExportExcel", R"([[]])", nullptr, nullptr},
      {"ExportExcel", R"([[],"t","p",{"seasons":[]}])", "", nullptr},
      {"ExportExcel", R"([[],"t","p",[1]])", nullptr, nullptr},
      // Counts and shapes.
      {"GetAppInfo", "[]",
       R"({"company":"زلماوی-دارمیک","name":"سامانه حسابداری زلماوی - دارمیک","version":"1.0.0"})", nullptr},
      {"GetAppInfo", " [ ] ", R"({"company":"زلماوی-دارمیک","name":"سامانه حسابداری زلماوی - دارمیک","version":"1.0.0"})",
       nullptr},
      {"GetAppInfo", "[null]", nullptr, nullptr},
      {"CheckForUpdate", "[]", "", nullptr},
      {"GetRecord", R"(["sale"])", nullptr, nullptr},
      {"GetRecord", R"(["sale",1,2])", nullptr, nullptr},
      {"ListInvoices", "[]", nullptr, nullptr},
      {"ListInvoices", "{}", nullptr, nullptr},
      {"ListInvoices", "", nullptr, nullptr},
      {"ListInvoices", "[{}", nullptr, nullptr},
      {"ListInvoices", "[{}] x", nullptr, nullptr},
      {"ListInvoices", "null", nullptr, nullptr},
      {"NoSuchOperation", "[]", nullptr, nullptr},
      {"startup", "[null]", nullptr, nullptr},
      {"listinvoices", "[{}]", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args);
    const size_t before = server.requestCount();
    const auto out = invoke(application, c.op, c.args);
    if (!c.result) {
      EXPECT_FALSE(out.ok) << out.text;
      EXPECT_FALSE(out.text.empty());
    } else {
      EXPECT_TRUE(out.ok) << out.text;
      if (*c.result) {  // "": the result belongs to another module
        EXPECT_EQ(out.text, c.result);
      }
    }
    if (c.sent) {
      ASSERT_EQ(server.requestCount(), before + 1);
      EXPECT_EQ(server.lastRequest().body, c.sent);
    } else {
      EXPECT_EQ(server.requestCount(), before);
    }
  }
}

TEST_F(BindingsTest, RefusalsNameTheOperationAndArgument) {
  auto out = invoke(application, "GetRecord", R"(["sale","12"])");
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.text.find("GetRecord"), std::string::npos);
  EXPECT_NE(out.text.find("argument 2"), std::string::npos);
  out = invoke(application, "GetRecord", "[]");
  EXPECT_NE(out.text.find("expected 2"), std::string::npos);
}

// The page's host calls (frontend/src/core/host.js) held to the table: every name the page
// calls is an operation, and every operation is called by the page but the two it never uses.
std::set<std::string> namesThePageCalls() {
  std::ifstream in(TARNEL_SOURCE_DIR "/frontend/src/core/host.js");
  std::stringstream text;
  text << in.rdbuf();
  const std::string js = text.str();
  const std::regex hostCall(R"(\b(?:call|serverCall)\('([A-Za-z]+)')");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(js.begin(), js.end(), hostCall); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

std::string namesIn(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += " " + n;
  return out;
}

TEST(OperationTable, ThePageCallsEveryOperationByItsName) {
  const std::set<std::string> notCalledByThePage = {"CreatePurchase", "FormatRial"};
  const std::vector<std::string>& table = tarnel::app::operationNames();
  const std::set<std::string> host(table.begin(), table.end());
  ASSERT_EQ(host.size(), table.size()) << "an operation named twice in the table";
  std::set<std::string> page = namesThePageCalls();
  ASSERT_GT(page.size(), 10u) << "host.js not read";
  for (const std::string& name : notCalledByThePage) {
    EXPECT_EQ(page.count(name), 0u) << name << " is called by the page now: take it out of notCalledByThePage";
    page.insert(name);
  }
  std::vector<std::string> onlyPage, onlyHost;
  std::set_difference(page.begin(), page.end(), host.begin(), host.end(), std::back_inserter(onlyPage));
  std::set_difference(host.begin(), host.end(), page.begin(), page.end(), std::back_inserter(onlyHost));
  EXPECT_TRUE(onlyPage.empty()) << "host.js calls operations the host does not have:" << namesIn(onlyPage);
  EXPECT_TRUE(onlyHost.empty()) << "operations host.js has no call for:" << namesIn(onlyHost);
}

}  // namespace
