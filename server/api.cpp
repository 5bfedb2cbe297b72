#include "api.h"

#include <array>
#include <cstdio>

#include "auth.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tarnel::server {

namespace {

constexpr std::array<std::string_view, 11> kActions = {
    "login",       "create_invoice", "list_invoices", "create_receipt",
    "list_receipts", "create_purchase", "create_sale", "get_report",
    "get_record",  "update_record",  "delete_record"};

std::string envelope(bool success, std::string_view message, json::Value* data) {
  json::Value env = json::Value::orderedObject();
  env.set("success", success);
  env.set("message", std::string(message));
  if (data) env.set("data", std::move(*data));  // lists can be large: no copy
  return json::write(env);
}

enum class Entity { Invoice, Sale, Receipt };

Entity entityOf(const json::Value& data) {
  const json::Value* e = data.find("entity");
  if (!e) throw Invalid("فیلد «entity» الزامی است.");
  if (e->isString()) {
    const std::string& s = e->asString();
    if (s == "invoice") return Entity::Invoice;
    if (s == "sale") return Entity::Sale;
    if (s == "receipt") return Entity::Receipt;
  }
  throw Invalid("نوع رکورد «entity» نامعتبر است؛ یکی از invoice، sale یا receipt لازم است.");
}

InvoiceKind kindOf(Entity e) { return e == Entity::Sale ? InvoiceKind::Sale : InvoiceKind::Invoice; }

struct Outcome {
  std::string message;
  json::Value data;
  bool hasData = true;
};

}  // namespace

std::string errorEnvelope(std::string_view message) { return envelope(false, message, nullptr); }

std::string messageForStatus(int status) {
  switch (status) {
    case 413: return "حجم درخواست بیش از ۱۰ مگابایت است.";
    case 404: return "این نشانی روی سرور حسابداری وجود ندارد.";
    case 405: return "این نشانی فقط درخواست POST می‌پذیرد.";
    case 400: return "درخواست نامعتبر است.";
    default: return "خطای داخلی سرور؛ لطفاً دوباره تلاش کنید.";
  }
}

Reply Api::handle(std::string_view body) {
  Reply r;
  r.action = "-";
  auto bad = [&](std::string_view message) {
    r.status = 400;
    r.outcome = "bad-request";
    r.body = errorEnvelope(message);
    return r;
  };

  std::optional<json::Value> parsed = json::parse(body);
  if (!parsed) return bad("درخواست نامعتبر است: متن آن JSON درست نیست.");
  if (!parsed->isObject()) return bad("درخواست نامعتبر است: بدنهٔ درخواست باید یک شیء JSON باشد.");
  const json::Value* action = parsed->find("action");
  if (!action || !action->isString())
    return bad("درخواست نامعتبر است: کلید «action» باید متن باشد.");
  const json::Value* token = parsed->find("token");
  if (token && !token->isString() && !token->isNull())
    return bad("درخواست نامعتبر است: کلید «token» باید متن باشد.");
  const json::Value* dataPtr = parsed->find("data");
  static const json::Value kEmpty = json::Value::object();
  if (dataPtr && dataPtr->isNull()) dataPtr = nullptr;
  if (dataPtr && !dataPtr->isObject())
    return bad("درخواست نامعتبر است: کلید «data» باید شیء باشد.");
  const json::Value& data = dataPtr ? *dataPtr : kEmpty;

  const std::string& name = action->asString();
  bool known = false;
  for (std::string_view a : kActions) known = known || a == name;
  if (!known) {
    r.outcome = "refused";
    r.body = errorEnvelope("عملیات درخواست‌شده شناخته‌شده نیست.");
    return r;
  }
  r.action = name;

  try {
    Outcome o;
    if (name == "create_invoice") {
      o.data = store_.createInvoice(InvoiceKind::Invoice, readInvoice(data, InvoiceShape::Purchase));
      o.message = "فاکتور خرید ثبت شد.";
    } else if (name == "create_sale") {
      o.data = store_.createInvoice(InvoiceKind::Sale, readInvoice(data, InvoiceShape::Sale));
      o.message = "فاکتور فروش ثبت شد.";
    } else if (name == "create_purchase") {
      o.data = store_.createInvoice(InvoiceKind::Purchase,
                                    readInvoice(data, InvoiceShape::PlainPurchase));
      o.message = "خرید ثبت شد.";
    } else if (name == "create_receipt") {
      o.data = store_.createReceipt(readReceipt(data));
      o.message = "دریافتی ثبت شد.";
    } else if (name == "list_invoices") {
      o.data = store_.listInvoices(InvoiceKind::Invoice);
    } else if (name == "list_receipts") {
      o.data = store_.listReceipts();
    } else if (name == "get_report") {
      json::Value report = json::Value::orderedObject();
      report.set("invoices", store_.listInvoices(InvoiceKind::Invoice));
      report.set("receipts", store_.listReceipts());
      report.set("sales", store_.listInvoices(InvoiceKind::Sale));
      o.data = std::move(report);
    } else if (name == "get_record") {
      Entity e = entityOf(data);
      std::int64_t id = readId(data);
      o.data = e == Entity::Receipt ? store_.getReceipt(id) : store_.getInvoice(kindOf(e), id);
    } else if (name == "update_record") {
      Entity e = entityOf(data);
      std::int64_t id = readId(data);
      if (e == Entity::Receipt) {
        o.data = store_.updateReceipt(id, readReceipt(data));
      } else {
        InvoiceShape shape = e == Entity::Sale ? InvoiceShape::Sale : InvoiceShape::Purchase;
        o.data = store_.updateInvoice(kindOf(e), id, readInvoice(data, shape));
      }
      o.message = "تغییرات ذخیره شد.";
    } else if (name == "delete_record") {
      Entity e = entityOf(data);
      std::int64_t id = readId(data);
      if (e == Entity::Receipt) store_.removeReceipt(id);
      else store_.removeInvoice(kindOf(e), id);
      o.message = "رکورد حذف شد.";
      o.hasData = false;
    } else if (name == "login") {
      std::string user = readText(data, "username");
      std::string password = readText(data, "password");
      std::optional<UserSecret> secret = store_.findUser(user);
      // An unknown name costs the same hashing time, so timing does not reveal who exists.
      static const std::string kDummySalt(16, '\0');
      std::string hash = hashPassword(password, secret ? secret->salt : kDummySalt,
                                      secret ? secret->iterations : kPasswordIterations);
      if (!secret || !sameBytes(hash, secret->hash)) {
        r.outcome = "refused";
        r.body = errorEnvelope("نام کاربری یا رمز عبور نادرست است.");
        return r;
      }
      std::string token = hex(randomBytes(32));
      store_.addSession(secret->id, sha256(token));
      json::Value d = json::Value::orderedObject();
      d.set("token", token);
      d.set("username", user);
      o.data = std::move(d);
      o.message = "ورود انجام شد.";
    }
    r.outcome = "ok";
    r.body = envelope(true, o.message, o.hasData ? &o.data : nullptr);
  } catch (const Invalid& e) {
    r.outcome = "refused";
    r.body = errorEnvelope(e.what());
  } catch (const NotFound&) {
    r.outcome = "refused";
    r.body = errorEnvelope("رکوردی با این شناسه پیدا نشد.");
  } catch (const std::exception& e) {
    // The cause goes to the operator's log; the user gets a plain sentence.
    std::fprintf(stderr, "error in %s: %s\n", name.c_str(), e.what());
    r.status = 500;
    r.outcome = "error";
    r.body = errorEnvelope(messageForStatus(500));
  }
  return r;
}

}  // namespace tarnel::server
