#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "models/envelope.h"
#include "models/records.h"

namespace json = tarnel::json;
namespace models = tarnel::models;

namespace {

json::Value pageObject(std::string_view text) { return *json::parse(text); }

TEST(RequestEnvelope, WrittenInDeclaredOrderWithOptionalKeys) {
  struct Case {
    models::APIRequest request;
    const char* out;
  };
  json::Value record = json::Value::orderedObject();
  record.set("entity", "invoice");
  record.set("id", std::int64_t{12});
  const Case cases[] = {
      {{"list_invoices", "", json::Value::object()}, R"({"action":"list_invoices","data":{}})"},
      {{"get_record", "", record}, R"({"action":"get_record","data":{"entity":"invoice","id":12}})"},
      {{"ping", "", std::nullopt}, R"({"action":"ping"})"},
      {{"ping", "t<1>", json::Value()}, R"({"action":"ping","token":"t\u003c1\u003e","data":null})"},
      {{"create_invoice", "",
        pageObject(R"({"total_amount":1500,"total_qty":2,"order_no":"","lines":[{"unit_price":1000,)"
                   R"("quantity":2,"product_name":"A","line_total":1500}],"invoice_no":"12",)"
                   R"("description":"","date":"1404/01/05"})")},
       R"({"action":"create_invoice","data":{"date":"1404/01/05","description":"","invoice_no":"12",)"
       R"("lines":[{"line_total":1500,"product_name":"A","quantity":2,"unit_price":1000}],)"
       R"("order_no":"","total_amount":1500,"total_qty":2}})"},
      {{"create_sale", "tok", pageObject(R"({"description":"<b> & \u2028 خرید","q":2.5,"big":1e21})")},
       R"({"action":"create_sale","token":"tok","data":{"big":1e+21,"description":"\u003cb\u003e \u0026 \u2028 خرید","q":2.5}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::write(models::toJson(c.request)), c.out);
    models::APIRequest copy = c.request;
    EXPECT_EQ(json::write(models::toJson(std::move(copy))), c.out);
  }
}

TEST(ResponseEnvelope, DecodedByTheReadingRules) {
  struct Case {
    std::string_view body;
    bool success;
    const char* message;
    const char* error;
    const char* data;  // nullptr: no value
  };
  const Case cases[] = {
      {R"({"success":true})", true, "", "", nullptr},
      {R"({"Success":true,"Message":"ok"})", true, "ok", "", nullptr},
      {R"({"SUCCESS":false,"ERROR":"E","message":""})", false, "", "E", nullptr},
      {"null", false, "", "", nullptr},
      {R"({})", false, "", "", nullptr},
      {R"({"success":null,"message":null,"data":null,"error":null})", false, "", "", nullptr},
      {R"({"success":true,"data":{"id":"12","total_amount":1500000.0,"b":[1,{"z":0,"a":-1}]}})",
       true, "", "", R"({"b":[1,{"a":-1,"z":0}],"id":"12","total_amount":1500000})"},
      {R"({"success":true,"data":[]})", true, "", "", "[]"},
      {R"({"success":true,"data":"x","other":5,"token":7})", true, "", "", R"("x")"},
      {R"({"success":true,"success":false,"Success":true})", true, "", "", nullptr},
      {"{\"\xC5\xBFuccess\":true,\"me\xC5\xBF\xC5\xBF" "age\":\"m\"}", true, "m", "", nullptr},
  };
  for (const auto& c : cases) {
    auto r = models::decodeResponse(c.body);
    ASSERT_TRUE(r.has_value()) << c.body;
    EXPECT_EQ(r->Success, c.success) << c.body;
    EXPECT_EQ(r->Message, c.message) << c.body;
    EXPECT_EQ(r->Error, c.error) << c.body;
    if (c.data)
      EXPECT_EQ(r->Data ? json::write(*r->Data) : "none", c.data) << c.body;
    else
      EXPECT_FALSE(r->Data.has_value()) << c.body;
  }
}

TEST(ResponseEnvelope, InvalidBodiesFail) {
  for (std::string_view body :
       {R"({"success":"true"})", R"({"success":1})", R"({"message":5})", R"({"error":false})",
        "[]", "\"ok\"", "1", "true", "", "   ", "<html>404</html>", "\xEF\xBB\xBF{}",
        R"({"success":true} x)", R"({"success":true}{"success":true})", R"({"success":true)"}) {
    EXPECT_FALSE(models::decodeResponse(body).has_value()) << body;
  }
}

TEST(Records, EveryKeyWrittenInDeclaredOrder) {
  models::Invoice inv;
  inv.ID = 7;
  inv.InvoiceNo = "12";
  inv.Date = "1404/01/05";
  inv.TotalAmount = 1500;
  inv.TotalQty = 1.5;
  EXPECT_EQ(json::write(models::toJson(inv)),
            R"({"id":7,"invoice_no":"12","order_no":"","date":"1404/01/05","description":"",)"
            R"("total_amount":1500,"total_qty":1.5,"lines":null,"created_at":"","updated_at":""})");
  inv.Lines = std::vector<models::InvoiceLine>{};
  EXPECT_NE(json::write(models::toJson(inv)).find(R"("lines":[],)"), std::string::npos);
  inv.Lines->push_back({1, 7, "A<", 2, 1000, 2000, "d"});
  EXPECT_NE(json::write(models::toJson(inv))
                .find(R"("lines":[{"id":1,"invoice_id":7,"product_name":"A\u003c","quantity":2,)"
                      R"("unit_price":1000,"line_total":2000,"description":"d"}])"),
            std::string::npos);

  models::Sale sale;
  sale.Lines = std::vector<models::SaleLine>{{1, 2, "P", 0.5, 3, 4}};
  EXPECT_EQ(json::write(models::toJson(sale)),
            R"({"id":0,"date":"","total_amount":0,"lines":[{"id":1,"sale_id":2,"product_name":"P",)"
            R"("quantity":0.5,"unit_price":3,"line_total":4}],"description":"","created_at":""})");

  models::Purchase purchase;
  purchase.Lines = std::vector<models::PurchaseLine>{{1, 2, "P", 1, 3, 4}};
  EXPECT_EQ(json::write(models::toJson(purchase)),
            R"({"id":0,"date":"","total_amount":0,"lines":[{"id":1,"purchase_id":2,"product_name":"P",)"
            R"("quantity":1,"unit_price":3,"line_total":4}],"description":"","created_at":""})");

  models::Receipt receipt;
  receipt.IsNonCash = true;
  receipt.ShareZelmavi = -9223372036854775807 - 1;
  EXPECT_EQ(json::write(models::toJson(receipt)),
            R"({"id":0,"date":"","total_amount":0,"cash_amount":0,"non_cash_amount":0,"is_non_cash":true,)"
            R"("share_zelmavi":-9223372036854775808,"share_darmik":0,"checks":null,"description":"",)"
            R"("created_at":""})");
  receipt.Checks = std::vector<models::CheckItem>{{3, 4, "55", 100, "1404/02/01"}};
  EXPECT_NE(json::write(models::toJson(receipt))
                .find(R"("checks":[{"id":3,"receipt_id":4,"check_no":"55","amount":100,"check_date":"1404/02/01"}])"),
            std::string::npos);
}

}  // namespace
