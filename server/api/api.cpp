#include "api/api.h"

#include <chrono>
#include <cstdio>

#include "api/auth.h"
#include "api/party_payload.h"
#include "api/payload.h"
#include "api/window_payload.h"
#include "json/reader.h"
#include "ledger/rules.h"
#include "json/writer.h"
#include "store/backups.h"
#include "store/books.h"

namespace tarnel::server {

namespace {

// The envelope's text up to where `data` goes (its end when there is none).
std::string envelopeHead(bool success, std::string_view message, bool withData) {
  std::string out;
  out.reserve(message.size() + 40);
  out += success ? "{\"success\":true,\"message\":" : "{\"success\":false,\"message\":";
  json::writeString(out, message);
  if (withData) out += ",\"data\":";
  return out;
}

// The response envelope around `data`, the JSON text of the action's result (none when null).
std::string envelope(bool success, std::string_view message, const std::string* data) {
  std::string out = envelopeHead(success, message, data != nullptr);
  if (data) {
    out.reserve(out.size() + data->size() + 1);
    out += *data;
  }
  out += '}';
  return out;
}

// The same around a result the envelope may take over: a list of tens of megabytes gets its
// head in front within its own buffer, when that has room (its bytes move up in place), rather
// than into a second buffer of its size.
std::string envelope(bool success, std::string_view message, std::string&& data) {
  std::string head = envelopeHead(success, message, true);
  if (data.capacity() - data.size() <= head.size()) {
    head.reserve(head.size() + data.size() + 1);
    head += data;
    head += '}';
    return head;
  }
  data.insert(0, head);
  data += '}';
  return std::move(data);
}

// The kinds of record a request may name.
Entity entityOf(const json::Value& data) {
  const json::Value* e = data.find("entity");
  if (!e) throw Invalid("فیلد «entity» الزامی است.");
  if (e->isString()) {
    const std::string& s = e->asString();
    if (s == "invoice") return Entity::Invoice;
    if (s == "sale") return Entity::Sale;
    if (s == "receipt") return Entity::Receipt;
    if (s == "party") return Entity::Party;
    if (s == "product") return Entity::Product;
    if (s == "payment") return Entity::Payment;
  }
  throw Invalid("نوع رکورد «entity» نامعتبر است؛ یکی از invoice، sale، receipt، party، product یا payment لازم است.");
}

struct Outcome {
  std::string message;
  std::string data;  // JSON text
  bool hasData = true;
};

// One request as a handler sees it.
struct Call {
  std::string_view action;
  const json::Value& data;
  const std::string& token;    // "" when the request carried none
  const std::string& address;  // the client's IP address
};

// What a refused sign-in says; `data` carries a flag the program reads instead of the text.
constexpr const char* kSignInNeeded = "برای ادامه وارد شوید.";

std::string signInNeededEnvelope() {
  static const std::string data = R"({"login_required":true})";
  return envelope(false, kSignInNeeded, &data);
}

std::string minutesText(std::int64_t seconds) { return rules::persianNumber((seconds + 59) / 60); }

constexpr const char* kBusy = "سرور در حال بررسی ورودهای دیگر است؛ چند لحظهٔ دیگر دوباره تلاش کنید.";

std::string tooManyTries(std::int64_t retryAfter) {
  return "تلاش‌های ناموفق برای ورود بیش از حد بوده است؛ " + minutesText(retryAfter) +
         " دقیقهٔ دیگر دوباره تلاش کنید.";
}

Outcome login(Api::Context& cx, const Call& call) {
  std::string user = readText(call.data, "username");
  std::string password = readText(call.data, "password");
  if (user.size() > kMaxCredentialBytes || password.size() > kMaxCredentialBytes)
    throw Invalid("نام کاربری و رمز عبور هر کدام حداکثر ۲۵۶ بایت است.");
  // Wrong passwords sent from elsewhere never stop a partner at their own desk: a name is
  // locked only against addresses that have not signed in as it lately.
  const bool trusted = cx.store.trustedDesk(user, call.address, cx.now - cx.auth.trustedDeskFor);
  if (!trusted) {
    if (std::int64_t until = cx.store.lockedUntil(user, cx.now)) throw Invalid(tooManyTries(until - cx.now));
  }
  const LoginTry attempt{call.address, user, !trusted};
  LoginCounter::Verdict verdict = cx.throttle.begin(attempt, cx.now);
  if (verdict.busy) throw Invalid(kBusy);
  if (!verdict.allowed) throw Invalid(tooManyTries(verdict.retryAfter));
  CountedTry counted(cx.throttle, attempt);  // withdrawn unless the password proves wrong
  std::optional<HashingGate::Pass> pass = cx.hashing.enter();
  if (!pass) throw Invalid(kBusy);

  std::optional<UserSecret> secret = cx.store.findUser(user);
  // An unknown name costs the same hashing time, so timing does not reveal who exists.
  static const std::string kDummySalt(16, '\0');
  std::string hash = hashPassword(password, secret ? secret->salt : kDummySalt,
                                  secret ? secret->iterations : kPasswordIterations);
  if (!secret || !sameBytes(hash, secret->hash)) {
    pass.reset();
    if (counted.failed(cx.now)) cx.store.lockName(user, cx.now, cx.now + cx.auth.failedLoginWindow);
    throw Invalid("نام کاربری یا رمز عبور نادرست است.");
  }
  cx.store.rememberDesk(secret->id, call.address, cx.now, cx.now - cx.auth.trustedDeskFor);
  cx.user = user;

  cx.store.removeExpiredSessions(cx.now, cx.auth.session);
  std::string token = hex(randomBytes(32));
  cx.store.addSession(secret->id, sha256(token), cx.now);
  json::Value d = json::Value::orderedObject();
  // What this server offers beyond the specified actions: the page shows each only when it is
  // listed here, instead of probing an action to find out.
  json::Value features = json::Value::array();
  for (const char* name : {"versions", "history", "cheques", "balances", "backups", "periods", "parties", "products", "vat", "windows", "payments"}) features.push(name);
  d.set("features", std::move(features));
  d.set("token", token);
  d.set("username", user);
  return {"ورود انجام شد.", json::write(d)};
}

Outcome logout(Api::Context& cx, const Call& call) {
  cx.store.endSession(sha256(call.token));
  return {"خروج انجام شد.", {}, false};
}

// A create's identity when the desk named it, so a retry is answered rather than booked twice.
std::optional<RequestKey> requestKey(Api::Context& cx, const Call& call) {
  std::optional<std::string> id = readRequestId(call.data);
  if (!id) return std::nullopt;
  // The parsed payload written again has its keys in byte order: a retry's digest is the first's.
  return RequestKey{cx.userId, std::move(*id), cx.now, std::string(call.action), hex(sha256(json::write(call.data)))};
}

Outcome createInvoiceOf(Api::Context& cx, const Call& call, InvoiceKind kind, InvoiceShape shape,
                        std::string_view message) {
  InvoiceIn in = readInvoice(call.data, shape);
  std::optional<RequestKey> key = requestKey(cx, call);
  return {std::string(message), cx.store.createInvoice(kind, in, key ? &*key : nullptr, cx.user)};
}

Outcome createInvoice(Api::Context& cx, const Call& call) {
  return createInvoiceOf(cx, call, InvoiceKind::Invoice, InvoiceShape::Full, "فاکتور خرید ثبت شد.");
}
Outcome createSale(Api::Context& cx, const Call& call) {
  return createInvoiceOf(cx, call, InvoiceKind::Sale, InvoiceShape::Sale, "فاکتور فروش ثبت شد.");
}
Outcome createPurchase(Api::Context& cx, const Call& call) {
  return createInvoiceOf(cx, call, InvoiceKind::Purchase, InvoiceShape::Unnumbered, "خرید ثبت شد.");
}
Outcome createReceipt(Api::Context& cx, const Call& call) {
  ReceiptIn in = readReceipt(call.data);
  std::optional<RequestKey> key = requestKey(cx, call);
  return {"دریافتی ثبت شد.", cx.store.createReceipt(in, key ? &*key : nullptr, cx.user)};
}
Outcome listInvoices(Api::Context& cx, const Call& call) {
  if (auto w = readWindow(call.data, WindowedList::Invoices)) return {"", cx.store.listWindow(WindowedList::Invoices, *w)};
  return {"", cx.store.listInvoices(InvoiceKind::Invoice)};
}
Outcome listReceipts(Api::Context& cx, const Call& call) {
  if (auto w = readWindow(call.data, WindowedList::Receipts)) return {"", cx.store.listWindow(WindowedList::Receipts, *w)};
  return {"", cx.store.listReceipts()};
}
Outcome getReport(Api::Context& cx, const Call& call) {
  if (auto w = readReportWindow(call.data)) return {"", cx.store.listWindow(w->list, w->window)};
  if (auto sums = readReportSums(call.data)) return {"", cx.store.reportSums(*sums)};
  return {"", cx.store.report()};
}

Outcome getRecord(Api::Context& cx, const Call& call) {
  Entity e = entityOf(call.data);
  std::int64_t id = readId(call.data);
  if (e == Entity::Party) return {"", cx.store.getParty(id)};
  if (e == Entity::Product) return {"", cx.store.getProduct(id)};
  if (e == Entity::Payment) return {"", cx.store.getPayment(id)};
  return {"", e == Entity::Receipt ? cx.store.getReceipt(id) : cx.store.getInvoice(invoiceKindOf(e), id)};
}

Outcome updateRecord(Api::Context& cx, const Call& call) {
  Entity e = entityOf(call.data);
  std::int64_t id = readId(call.data);
  ExpectedVersion expected = readVersion(call.data);
  if (e == Entity::Receipt)
    return {"تغییرات ذخیره شد.", cx.store.updateReceipt(id, readReceipt(call.data), expected, cx.user)};
  if (e == Entity::Party) return {"تغییرات ذخیره شد.", cx.store.updateParty(id, readParty(call.data), expected, cx.user)};
  if (e == Entity::Product)
    return {"تغییرات ذخیره شد.", cx.store.updateProduct(id, readProduct(call.data), expected, cx.user)};
  if (e == Entity::Payment)
    return {"تغییرات ذخیره شد.", cx.store.updatePayment(id, readPayment(call.data), expected, cx.user)};
  InvoiceShape shape = e == Entity::Sale ? InvoiceShape::Sale : InvoiceShape::Full;
  return {"تغییرات ذخیره شد.",
          cx.store.updateInvoice(invoiceKindOf(e), id, readInvoice(call.data, shape), expected, cx.user)};
}

Outcome deleteRecord(Api::Context& cx, const Call& call) {
  Entity e = entityOf(call.data);
  std::int64_t id = readId(call.data);
  ExpectedVersion expected = readVersion(call.data);
  if (e == Entity::Receipt) cx.store.removeReceipt(id, expected, cx.user);
  else if (e == Entity::Party) cx.store.removeParty(id, expected, cx.user);
  else if (e == Entity::Product) cx.store.removeProduct(id, expected, cx.user);
  else if (e == Entity::Payment) cx.store.removePayment(id, expected, cx.user);
  else cx.store.removeInvoice(invoiceKindOf(e), id, expected, cx.user);
  return {"رکورد حذف شد.", {}, false};
}

Outcome getHistory(Api::Context& cx, const Call& call) {
  Entity e = entityOf(call.data);
  return {"", cx.store.history(e, readId(call.data))};
}

Outcome listDeleted(Api::Context& cx, const Call& call) { return {"", cx.store.listDeleted(entityOf(call.data))}; }

Outcome restoreRecord(Api::Context& cx, const Call& call) {
  Entity e = entityOf(call.data);
  return {"رکورد بازگردانده شد.", cx.store.restore(e, readId(call.data), cx.user)};
}

Outcome listCheques(Api::Context& cx, const Call&) { return {"", cx.store.listCheques()}; }
Outcome updateCheque(Api::Context& cx, const Call& call) {
  return {"چک ذخیره شد.", cx.store.updateCheque(readChequeChange(call.data), cx.user)};
}
Outcome listSaleBalances(Api::Context& cx, const Call& call) {
  if (auto w = readWindow(call.data, WindowedList::SaleBalances)) return {"", cx.store.listWindow(WindowedList::SaleBalances, *w)};
  return {"", cx.store.listSaleBalances()};
}
Outcome createPayment(Api::Context& cx, const Call& call) {
  PaymentIn in = readPayment(call.data);
  std::optional<RequestKey> key = requestKey(cx, call);
  return {"پرداختی ثبت شد.", cx.store.createPayment(in, key ? &*key : nullptr, cx.user)};
}
Outcome listPayments(Api::Context& cx, const Call&) { return {"", cx.store.listPayments()}; }
Outcome listPurchaseBalances(Api::Context& cx, const Call&) { return {"", cx.store.listPurchaseBalances()}; }
Outcome getPeriods(Api::Context& cx, const Call&) { return {"", cx.store.periods()}; }
Outcome getFirm(Api::Context& cx, const Call&) { return {"", cx.store.firm()}; }
Outcome updateFirm(Api::Context& cx, const Call& call) {
  // The firm is there before its first save, at version 0, which a desk may name.
  const json::Value* v = call.data.find("version");
  const ExpectedVersion seen = v && v->isNumber() && v->asNumber() == 0 ? ExpectedVersion(0) : readVersion(call.data);
  return {"مشخصات شرکت ذخیره شد.", cx.store.updateFirm(readFirm(call.data), seen, cx.user)};
}
Outcome getVat(Api::Context& cx, const Call& call) {
  return {"", cx.store.vatBySeason(readDate(call.data, "from"), readDate(call.data, "to"))};
}
template <PeriodStep step>
Outcome periodStep(Api::Context& cx, const Call& call) {
  const std::optional<std::string> through =
      step == PeriodStep::CancelPending ? std::nullopt : readDate(call.data, "through");
  if (!through && step != PeriodStep::CancelPending) throw Invalid("فیلد «through» الزامی است.");
  return {"ثبت شد.", cx.store.periodStep(step, through, cx.user)};
}

Outcome getBackupStatus(Api::Context& cx, const Call&) {
  return {"", cx.backupStatus && *cx.backupStatus ? (*cx.backupStatus)() : backupStatusText(nullptr)};
}

Outcome createParty(Api::Context& cx, const Call& call) {
  PartyIn in = readParty(call.data);
  std::optional<RequestKey> key = requestKey(cx, call);
  return {"طرف حساب ثبت شد.", cx.store.createParty(in, key ? &*key : nullptr, cx.user)};
}
Outcome listParties(Api::Context& cx, const Call& call) {
  if (auto w = readWindow(call.data, WindowedList::Parties)) return {"", cx.store.listWindow(WindowedList::Parties, *w)};
  return {"", cx.store.listParties()};
}
Outcome getStatement(Api::Context& cx, const Call& call) {
  return {"", cx.store.statement(readStatementRequest(call.data))};
}
Outcome listPartyBalances(Api::Context& cx, const Call& call) {
  if (auto w = readWindow(call.data, WindowedList::PartyBalances)) {
    w->asOf = readAsOf(call.data);
    return {"", cx.store.listWindow(WindowedList::PartyBalances, *w)};
  }
  return {"", cx.store.listPartyBalances(readAsOf(call.data))};
}

Outcome createProduct(Api::Context& cx, const Call& call) {
  ProductIn in = readProduct(call.data);
  std::optional<RequestKey> key = requestKey(cx, call);
  return {"کالا ثبت شد.", cx.store.createProduct(in, key ? &*key : nullptr, cx.user)};
}
Outcome listProducts(Api::Context& cx, const Call&) { return {"", cx.store.listProducts()}; }
Outcome getStock(Api::Context& cx, const Call&) { return {"", cx.store.stock()}; }
Outcome getProductCard(Api::Context& cx, const Call& call) {
  return {"", cx.store.productCard(readProductId(call.data), readPeriod(call.data))};
}
Outcome getMargins(Api::Context& cx, const Call& call) { return {"", cx.store.margins(readPeriod(call.data))}; }
Outcome listUnmatchedProducts(Api::Context& cx, const Call&) { return {"", cx.store.unmatchedNames()}; }
Outcome linkProductName(Api::Context& cx, const Call& call) {
  return {"ردیف‌ها به کالا پیوند خوردند.", cx.store.linkName(readLink(call.data), cx.user)};
}

// A stale save or delete is refused with what the record holds now (data: conflictData); the
// message says which of the two happened, and that nothing was written.
std::string conflictMessage(std::string_view action, bool gone) {
  if (action == "update_cheque")
    return gone ? "این چک در این فاصله از میز دیگری حذف شده است؛ چیزی ذخیره نشد."
                : "این چک در این فاصله از میز دیگری تغییر کرده است؛ چیزی ذخیره نشد.";
  if (gone) return "این رکورد در این فاصله از میز دیگری حذف شده است؛ چیزی ذخیره نشد.";
  if (action == "delete_record")
    return "این رکورد در این فاصله از میز دیگری تغییر کرده است؛ حذف انجام نشد. نسخهٔ کنونی را ببینید.";
  return "این رکورد در این فاصله از میز دیگری تغییر کرده است؛ تغییرات شما ذخیره نشد. نسخهٔ کنونی را ببینید.";
}

// Every action the server knows, and whether it needs a live session.
struct Action {
  std::string_view name;
  bool needsSession;
  Outcome (*run)(Api::Context&, const Call&);
};

constexpr Action kActions[] = {
    {"login", false, login},
    {"logout", true, logout},
    {"create_invoice", true, createInvoice},
    {"create_sale", true, createSale},
    {"create_purchase", true, createPurchase},
    {"create_receipt", true, createReceipt},
    {"list_invoices", true, listInvoices},
    {"list_receipts", true, listReceipts},
    {"get_report", true, getReport},
    {"get_record", true, getRecord},
    {"update_record", true, updateRecord},
    {"delete_record", true, deleteRecord},
    {"get_history", true, getHistory},
    {"list_deleted", true, listDeleted},
    {"restore_record", true, restoreRecord},
    {"list_cheques", true, listCheques},
    {"update_cheque", true, updateCheque},
    {"list_sale_balances", true, listSaleBalances},
    {"create_payment", true, createPayment},
    {"list_payments", true, listPayments},
    {"list_purchase_balances", true, listPurchaseBalances},
    {"get_backup_status", true, getBackupStatus},
    {"get_periods", true, getPeriods},
    {"close_period", true, periodStep<PeriodStep::Close>},
    {"confirm_close", true, periodStep<PeriodStep::ConfirmClose>},
    {"reopen_period", true, periodStep<PeriodStep::Reopen>},
    {"confirm_reopen", true, periodStep<PeriodStep::ConfirmReopen>},
    {"cancel_pending", true, periodStep<PeriodStep::CancelPending>},
    {"create_party", true, createParty},
    {"list_parties", true, listParties},
    {"get_statement", true, getStatement},
    {"list_party_balances", true, listPartyBalances},
    {"create_product", true, createProduct},
    {"list_products", true, listProducts},
    {"get_stock", true, getStock},
    {"get_product_card", true, getProductCard},
    {"get_margins", true, getMargins},
    {"list_unmatched_products", true, listUnmatchedProducts},
    {"link_product_name", true, linkProductName},
    {"get_firm", true, getFirm},
    {"update_firm", true, updateFirm},
    {"get_vat", true, getVat},
};

const Action* findAction(std::string_view name) {
  for (const Action& a : kActions)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace

std::string errorEnvelope(std::string_view message) { return envelope(false, message, nullptr); }

std::string messageForStatus(int status) {
  switch (status) {
    case 413: return "حجم درخواست بیش از ۲ مگابایت است.";
    case 431: return "سرآیندهای درخواست بیش از ۱۶ کیلوبایت است.";
    case 411: return "درخواست باید طول بدنهٔ خود را اعلام کند.";
    case 404: return "این نشانی روی سرور حسابداری وجود ندارد.";
    case 405: return "این نشانی فقط درخواست POST می‌پذیرد.";
    case 400: return "درخواست نامعتبر است.";
    default: return "خطای داخلی سرور؛ لطفاً دوباره تلاش کنید.";
  }
}

Api::Api(Store& store, AuthSettings auth, std::function<std::string()> backupStatus)
    : store_(store),
      auth_(std::move(auth)),
      throttle_(store.sharedLoginCounter(auth_.maxFailedLogins, auth_.failedLoginWindow)),
      hashing_(auth_.hashingThreads, auth_.hashingQueue),
      backupStatus_(std::move(backupStatus)) {
  if (!throttle_) throttle_ = std::make_unique<LoginThrottle>(auth_.maxFailedLogins, auth_.failedLoginWindow);
}

std::int64_t Api::now() const {
  if (auth_.clock) return auth_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Api::userName(std::int64_t id) {
  {
    std::lock_guard lock(namesMu_);
    if (auto it = names_.find(id); it != names_.end()) return it->second;
  }
  std::string name = store_.userName(id).value_or("#" + std::to_string(id));
  std::lock_guard lock(namesMu_);
  return names_.emplace(id, std::move(name)).first->second;
}

Reply Api::handle(std::string_view body, const std::string& clientAddress) {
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
  const json::Value* tokenValue = parsed->find("token");
  if (tokenValue && !tokenValue->isString() && !tokenValue->isNull())
    return bad("درخواست نامعتبر است: کلید «token» باید متن باشد.");
  const std::string token = tokenValue && tokenValue->isString() ? tokenValue->asString() : "";
  const json::Value* dataPtr = parsed->find("data");
  static const json::Value kEmpty = json::Value::object();
  if (dataPtr && dataPtr->isNull()) dataPtr = nullptr;
  if (dataPtr && !dataPtr->isObject())
    return bad("درخواست نامعتبر است: کلید «data» باید شیء باشد.");
  const json::Value& data = dataPtr ? *dataPtr : kEmpty;

  const Action* act = findAction(action->asString());
  if (!act) {
    r.outcome = "refused";
    r.body = errorEnvelope("عملیات درخواست‌شده شناخته‌شده نیست.");
    return r;
  }
  r.action = std::string(act->name);

  try {
    Context cx{store_, auth_, *throttle_, hashing_, now(), 0};
    cx.backupStatus = &backupStatus_;
    if (act->needsSession) {
      std::optional<std::int64_t> user;
      if (!token.empty()) user = store_.liveSession(sha256(token), cx.now, auth_.session);
      if (!user) {
        r.outcome = "sign-in";
        r.body = signInNeededEnvelope();
        return r;
      }
      cx.userId = *user;
      cx.user = userName(*user);  // who the change is recorded as made by
      r.user = cx.user;
    }
    Outcome o = act->run(cx, Call{act->name, data, token, clientAddress});
    if (!cx.user.empty()) r.user = cx.user;
    r.outcome = "ok";
    r.body = o.hasData ? envelope(true, o.message, std::move(o.data)) : envelope(true, o.message, nullptr);
  } catch (const RefusedWithData& e) {
    r.outcome = "refused";
    r.body = envelope(false, e.what(), &e.data);
  } catch (const Invalid& e) {
    r.outcome = "refused";
    r.body = errorEnvelope(e.what());
  } catch (const NotFound&) {
    // The flag lets a desk tell a record that is gone from any other refusal.
    static const std::string data = R"({"not_found":true})";
    r.outcome = "refused";
    r.body = envelope(false, "رکوردی با این شناسه پیدا نشد.", &data);
  } catch (const PeriodClosed& p) {
    // The desk reads the date from data; the message says it too.
    json::Value d = json::Value::object();
    d.set("closed_through", p.through);
    const std::string data = json::write(d);
    r.outcome = "refused";
    r.body = envelope(false, "دفاتر تا " + p.through + " بسته است؛ رکوردی با تاریخ تا این روز را نمی‌توان ثبت، ویرایش، حذف یا بازگرداند.", &data);
  } catch (const Conflict& c) {
    const std::string data = rules::conflictData(c);
    r.outcome = "conflict";
    r.body = envelope(false, conflictMessage(r.action, !c.current), &data);
  } catch (const StorageFull& e) {
    // Nothing of the write stays (its transaction rolled back); the desk keeps what it typed.
    std::fprintf(stderr, "error in %s: %s\n", r.action.c_str(), e.what());
    r.outcome = "refused";
    r.body = errorEnvelope("فضای ذخیره‌سازی سرور پر است؛ چیزی ذخیره نشد. به مسئول سرور خبر دهید.");
  } catch (const std::exception& e) {
    // The cause goes to the operator's log; the user gets a plain sentence.
    std::fprintf(stderr, "error in %s: %s\n", r.action.c_str(), e.what());
    r.status = 500;
    r.outcome = "error";
    r.body = errorEnvelope(messageForStatus(500));
  }
  return r;
}

}  // namespace tarnel::server
