#include "api/payload.h"

#include <cmath>

#include "ledger/columns.h"
#include "ledger/issued_cheques.h"
#include "ledger/payments.h"
#include "ledger/rows.h"

namespace tarnel::server {

namespace {

// Every whole number up to 2^53 survives the trip through a JSON double exactly.
constexpr double kMaxExact = 9007199254740991.0;
// No amount of this firm's comes near it; with it a thousand records still sum below 2^53.
constexpr double kMaxAmount = 1e15;
// No trade counts more than this of anything; the bound also keeps every sum finite.
constexpr double kMaxQuantity = 1e12;
// A desk's identifier for one save: a random text, 32 hex digits or a UUID in practice.
constexpr size_t kMaxRequestId = 64;

std::string quoted(std::string_view path) { return "«" + std::string(path) + "»"; }

const json::Value& need(const json::Value& obj, std::string_view key, std::string_view path) {
  const json::Value* v = obj.find(key);
  if (!v) throw Invalid("فیلد " + quoted(path) + " الزامی است.");
  return *v;
}

std::string textOf(const json::Value& v, std::string_view path) {
  if (!v.isString()) throw Invalid("فیلد " + quoted(path) + " باید متن باشد.");
  // U+0000 means nothing in a ledger, and PostgreSQL's text cannot hold it: refused on
  // every engine alike, so the same request gets the same reply wherever the books live.
  if (v.asString().find('\0') != std::string::npos)
    throw Invalid("فیلد " + quoted(path) + " نویسهٔ نامعتبر (U+0000) دارد.");
  return v.asString();
}

std::string text(const json::Value& obj, std::string_view key, std::string path) {
  return textOf(need(obj, key, path), path);
}


// A text's bounds by what it is: a number or a name is a line, a description or a note a few
// paragraphs; neither grows a record's history by megabytes.
enum class TextKind { Name, Note };
constexpr size_t kMaxName = 200, kMaxNote = 4000;

size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// U+202A..U+202E and U+2066..U+2069: they reorder what stands beside them.
bool holdsBidiControl(std::string_view s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) != 0xE2) continue;
    const unsigned char b = s[i + 1], c = s[i + 2];
    if ((b == 0x80 && c >= 0xAA && c <= 0xAE) || (b == 0x81 && c >= 0xA6 && c <= 0xA9)) return true;
  }
  return false;
}

std::string bounded(std::string s, TextKind kind, std::string_view path) {
  const size_t most = kind == TextKind::Name ? kMaxName : kMaxNote;
  if (codePoints(s) > most)
    throw Invalid("فیلد " + quoted(path) + " بیش از " + (kind == TextKind::Name ? "۲۰۰" : "۴۰۰۰") + " نویسه است.");
  if (kind == TextKind::Name && holdsBidiControl(s))
    throw Invalid("فیلد " + quoted(path) +
                  " نویسهٔ کنترل جهت (U+202A تا U+202E یا U+2066 تا U+2069) دارد؛ شماره‌ها، شناسه‌ها و نام‌ها آن را نمی‌پذیرند.");
  return s;
}

double number(const json::Value& v, std::string_view path) {
  if (!v.isNumber() || !std::isfinite(v.asNumber()))
    throw Invalid("فیلد " + quoted(path) + " باید عدد باشد.");
  return v.asNumber();
}

std::int64_t amountOf(const json::Value& v, const std::string& path) {
  double d = number(v, path);
  if (d < 0 || d != std::floor(d) || d > kMaxExact)
    throw Invalid("مبلغ " + quoted(path) + " باید عدد صحیح و نامنفی (ریال) باشد.");
  if (d > kMaxAmount) throw Invalid("مبلغ " + quoted(path) + " بیش از ۱٬۰۰۰٬۰۰۰٬۰۰۰٬۰۰۰٬۰۰۰ ریال است.");
  return static_cast<std::int64_t>(d);
}

double quantityOf(const json::Value& v, const std::string& path) {
  double d = number(v, path);
  if (d < 0) throw Invalid("مقدار " + quoted(path) + " نباید منفی باشد.");
  if (d > kMaxQuantity) throw Invalid("مقدار " + quoted(path) + " بیش از حد بزرگ است.");
  return d;
}

std::optional<std::string> givenText(const json::Value& obj, std::string_view key, TextKind kind) {
  const json::Value* v = obj.find(key);
  if (!v || v->isNull()) return std::nullopt;
  return bounded(trimmed(textOf(*v, key)), kind, key);
}

std::string dateOf(const json::Value& v, const std::string& path) {
  std::string s = textOf(v, path);
  if (!isJalaliDate(s))
    throw Invalid("تاریخ " + quoted(path) + " معتبر نیست؛ تاریخ شمسی به شکل 1404/01/05 لازم است.");
  return s;
}

const json::Array& list(const json::Value& obj, std::string_view key, const std::string& path) {
  const json::Value& v = need(obj, key, path);
  if (!v.isArray()) throw Invalid("فیلد " + quoted(path) + " باید فهرست باشد.");
  return v.asArray();
}

void requireObject(const json::Value& v, const std::string& path) {
  if (!v.isObject()) throw Invalid("فیلد " + quoted(path) + " باید شیء باشد.");
}

std::int64_t wholeId(const json::Value& v, const std::string& path) {
  double d = number(v, path);
  if (d != std::floor(d) || std::fabs(d) > kMaxExact) throw Invalid("شناسهٔ " + quoted(path) + " باید عدد صحیح باشد.");
  return static_cast<std::int64_t>(d);
}

// A rate in whole per cent, 0 to 100.
std::int64_t rateOf(const json::Value& v, const std::string& path) {
  const double d = number(v, path);
  if (d < 0 || d > 100 || d != std::floor(d))
    throw Invalid("نرخ " + quoted(path) + " باید درصدی صحیح از ۰ تا ۱۰۰ باشد.");
  return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> givenRate(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (!v || v->isNull()) return std::nullopt;
  return rateOf(*v, std::string(key));
}

// Whether a payload of `shape` must carry a column, may, or is not read for it.
enum class Presence { Required, Optional, Skipped };
Presence presenceOf(columns::Needed n, InvoiceShape shape) {
  using columns::Needed;
  switch (n) {
    case Needed::Always: return Presence::Required;
    case Needed::Optional: case Needed::Kept: case Needed::KeptUnlessSent: return Presence::Optional;
    case Needed::InFull: return shape == InvoiceShape::Full ? Presence::Required : Presence::Optional;
    case Needed::UnlessUnnumbered: return shape == InvoiceShape::Unnumbered ? Presence::Optional : Presence::Required;
    case Needed::NotUnnumbered: return shape == InvoiceShape::Unnumbered ? Presence::Skipped : Presence::Required;
  }
  return Presence::Required;
}

// One column's value as its check reads it, into its member of `in`.
template <class In>
void readValue(const json::Value& v, columns::Sent sent, const rows::Member<In>& m, In& in, const std::string& path) {
  using columns::Sent;
  switch (sent) {
    case Sent::Name: in.*m.text = bounded(textOf(v, path), TextKind::Name, path); break;
    case Sent::TrimmedName: in.*m.text = bounded(trimmed(textOf(v, path)), TextKind::Name, path); break;
    case Sent::Note: in.*m.text = bounded(textOf(v, path), TextKind::Note, path); break;
    case Sent::Date: in.*m.text = dateOf(v, path); break;
    case Sent::Amount: in.*m.integer = amountOf(v, path); break;
    case Sent::Quantity: in.*m.real = quantityOf(v, path); break;
    case Sent::Flag:
      if (!v.isBool()) throw Invalid("فیلد " + quoted(path) + " باید true یا false باشد.");
      in.*m.flag = v.asBool();
      break;
    case Sent::SaleRef: {
      const double d = number(v, path);
      if (d != std::floor(d) || std::fabs(d) > kMaxExact)
        throw Invalid("شناسهٔ فاکتور فروش " + quoted(path) + " باید عدد صحیح باشد.");
      in.*m.ref = static_cast<std::int64_t>(d);
      break;
    }
    case Sent::Ref: in.*m.ref = wholeId(v, path); break;
    case Sent::Rate: in.*m.integer = rateOf(v, path); break;
    case Sent::TrimmedNote: in.*m.text = bounded(trimmed(textOf(v, path)), TextKind::Note, path); break;
    case Sent::Worked: in.*m.claimed = amountOf(v, path); break;
    case Sent::No: break;
  }
}

// Every column of `cols` a payload sends, in the table's order, each by its own check; `prefix`
// names where the object stands in the payload ("lines[2].").
template <class In, std::size_t N>
void readColumns(const json::Value& obj, columns::Columns cols, const rows::Member<In> (&members)[N], In& in,
                 InvoiceShape shape, const std::string& prefix) {
  for (const columns::Column& c : cols) {
    if (c.sent == columns::Sent::No) continue;
    const rows::Member<In>* m = rows::memberOf(members, c.name);
    const std::string path = prefix + std::string(c.name);
    const json::Value* v = obj.find(c.name);
    const Presence p = presenceOf(c.needed, shape);
    if (p == Presence::Skipped) continue;
    // Null counts as sent but where it leaves the stored value as it is.
    if (m->given) in.*m->given = v && !(v->isNull() && c.needed == columns::Needed::KeptUnlessSent);
    if (!v) {
      if (p == Presence::Required) throw Invalid("فیلد " + quoted(path) + " الزامی است.");
      continue;
    }
    // Null is none where a column may be left out, and read as sent where it is kept.
    if (v->isNull() && p == Presence::Optional && c.needed != columns::Needed::Kept) continue;
    readValue(*v, c.sent, *m, in, path);
  }
}

}  // namespace

ProductIn readProduct(const json::Value& data) {
  ProductIn p;
  readColumns(data, columns::kProduct, rows::kProductIn, p, InvoiceShape::Full, "");
  if (p.name.empty()) throw Invalid("نام کالا الزامی است.");
  if (!p.code.empty() && (p.code.size() != 13 || p.code.find_first_not_of("0123456789") != std::string::npos))
    throw Invalid("شناسهٔ کالا «code» باید ۱۳ رقم باشد (یا خالی بماند).");
  return p;
}

Period readPeriod(const json::Value& data) {
  Period p;
  for (auto [key, out] : {std::pair{"from", &p.from}, std::pair{"to", &p.to}}) {
    const json::Value* v = data.find(key);
    if (v && !v->isNull() && !(v->isString() && v->asString().empty())) *out = dateOf(*v, key);
  }
  return p;
}

std::int64_t readProductId(const json::Value& data) {
  return wholeId(need(data, "product_id", "product_id"), "product_id");
}

PartyIn readPartyColumns(const json::Value& data) {
  PartyIn p;
  readColumns(data, columns::kParty, rows::kPartyIn, p, InvoiceShape::Full, "");
  return p;
}

LinkIn readLink(const json::Value& data) {
  LinkIn in;
  in.name = text(data, "name", "name");
  if (const json::Value* p = data.find("product"); p && !p->isNull()) {
    requireObject(*p, "product");
    in.product = readProduct(*p);
  } else {
    in.product_id = readProductId(data);
  }
  return in;
}

bool isJalaliLeapYear(int year) {
  switch (((year % 33) + 33) % 33) {
    case 1: case 5: case 9: case 13: case 17: case 22: case 26: case 30: return true;
    default: return false;
  }
}

bool isJalaliDate(std::string_view s) {
  // The year is not padded; month and day always take two digits.
  size_t slash = s.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash > 4) return false;
  if (s.size() != slash + 6 || s[slash + 3] != '/') return false;
  auto digits = [](std::string_view d) {
    int n = 0;
    for (char c : d) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  std::string_view ys = s.substr(0, slash);
  if (ys[0] == '0') return false;
  int y = digits(ys), m = digits(s.substr(slash + 1, 2)), d = digits(s.substr(slash + 4, 2));
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  int days = m <= 6 ? 31 : m <= 11 ? 30 : (isJalaliLeapYear(y) ? 30 : 29);
  return d <= days;
}

std::int64_t readWholeId(const json::Value& v, std::string_view key) {
  double d = number(v, key);
  if (d != std::floor(d) || std::fabs(d) > kMaxExact)
    throw Invalid("شناسهٔ " + quoted(key) + " باید عدد صحیح باشد.");
  return static_cast<std::int64_t>(d);
}

std::optional<std::string> readOptionalDate(const json::Value& data, std::string_view key) {
  const json::Value* v = data.find(key);
  if (!v || v->isNull()) return std::nullopt;
  return dateOf(*v, std::string(key));
}

std::optional<std::string> readOptionalText(const json::Value& data, std::string_view key) {
  const json::Value* v = data.find(key);
  if (!v || v->isNull()) return std::nullopt;
  return textOf(*v, key);
}

std::string readText(const json::Value& data, std::string_view key) {
  return text(data, key, std::string(key));
}

std::int64_t readId(const json::Value& data) {
  double d = number(need(data, "id", "id"), "id");
  if (d != std::floor(d) || std::fabs(d) > kMaxExact)
    throw Invalid("شناسهٔ رکورد «id» باید عدد صحیح باشد.");
  return static_cast<std::int64_t>(d);
}

std::optional<std::string> readDate(const json::Value& data, std::string_view key) {
  const json::Value* v = data.find(key);
  if (!v || v->isNull()) return std::nullopt;
  return dateOf(*v, std::string(key));
}

std::optional<std::int64_t> readVersion(const json::Value& data) {
  const json::Value* v = data.find("version");
  if (!v || v->isNull()) return std::nullopt;
  const double d = number(*v, "version");
  if (d < 1 || d != std::floor(d) || d > kMaxExact) throw Invalid("نسخهٔ رکورد «version» باید عدد صحیح مثبت باشد.");
  return static_cast<std::int64_t>(d);
}

std::optional<std::string> readRequestId(const json::Value& data) {
  const json::Value* v = data.find("request_id");
  if (!v || v->isNull()) return std::nullopt;
  std::string id = textOf(*v, "request_id");
  if (id.empty() || id.size() > kMaxRequestId)
    throw Invalid("شناسهٔ درخواست «request_id» باید متنی از ۱ تا ۶۴ نویسه باشد.");
  return bounded(std::move(id), TextKind::Name, "request_id");
}

InvoiceIn readInvoice(const json::Value& data, InvoiceShape shape) {
  InvoiceIn inv;
  readColumns(data, columns::kInvoice, rows::kInvoiceIn, inv, shape, "");
  const json::Array& lines = list(data, "lines", "lines");
  if (lines.empty()) throw Invalid("فاکتور باید دست‌کم یک ردیف کالا داشته باشد.");
  double qtySum = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const json::Value& l = lines[i];
    const std::string at = "lines[" + std::to_string(i + 1) + "]";
    requireObject(l, at);
    LineIn line;
    readColumns(l, columns::kInvoiceLine, rows::kLineIn, line, shape, at + ".");
    // A desk that sends neither keeps a stored line's discount and rate (rules::keepUnnamed).
    line.vat_given = line.discount_given || line.vat_rate_given;
    qtySum += line.quantity;
    inv.lines.push_back(std::move(line));
  }
  // A new sales invoice carries no quantity total; keep the one its lines give.
  const json::Value* qty = data.find("total_qty");
  if (shape != InvoiceShape::Full && (!qty || qty->isNull())) inv.total_qty = qtySum;
  return inv;
}

ReceiptIn readReceipt(const json::Value& data) {
  ReceiptIn r;
  // An edited receipt whose record had no sales invoice sends null (or leaves the key out).
  readColumns(data, columns::kReceipt, rows::kReceiptIn, r, InvoiceShape::Full, "");
  const json::Array& checks = list(data, "checks", "checks");
  for (size_t i = 0; i < checks.size(); ++i) {
    const json::Value& c = checks[i];
    const std::string at = "checks[" + std::to_string(i + 1) + "]";
    requireObject(c, at);
    ChequeIn check;
    readColumns(c, columns::kCheque, rows::kChequeIn, check, InvoiceShape::Full, at + ".");
    r.checks.push_back(std::move(check));
  }
  return r;
}

PaymentIn readPayment(const json::Value& data) {
  PaymentIn p;
  readColumns(data, columns::kPayment, payments::kPaymentIn, p, InvoiceShape::Full, "");
  const json::Array& checks = list(data, "checks", "checks");
  for (size_t i = 0; i < checks.size(); ++i) {
    const json::Value& c = checks[i];
    const std::string at = "checks[" + std::to_string(i + 1) + "]";
    requireObject(c, at);
    IssuedChequeIn check;
    readColumns(c, columns::kIssuedCheque, payments::kIssuedChequeIn, check, InvoiceShape::Full, at + ".");
    if (!issued::isSayadId(check.sayad_id))
      throw Invalid("شناسهٔ صیادی («" + at + ".sayad_id») باید دقیقاً ۱۶ رقم باشد (یا خالی بماند).");
    p.checks.push_back(std::move(check));
  }
  return p;
}

FirmIn readFirm(const json::Value& data) {
  FirmIn f;
  f.name = givenText(data, "name", TextKind::Name);
  f.economic_code = givenText(data, "economic_code", TextKind::Name);
  f.national_id = givenText(data, "national_id", TextKind::Name);
  f.registration_no = givenText(data, "registration_no", TextKind::Name);
  f.address = givenText(data, "address", TextKind::Note);
  f.postal_code = givenText(data, "postal_code", TextKind::Name);
  f.phone = givenText(data, "phone", TextKind::Name);
  f.vat_rate = givenRate(data, "vat_rate");
  return f;
}

ChequeChangeIn readChequeChange(const json::Value& data) {
  ChequeChangeIn in;
  in.id = readId(data);
  std::optional<std::int64_t> version = readVersion(data);
  if (!version) throw Invalid("فیلد «version» الزامی است.");
  in.version = *version;
  in.status = givenText(data, "status", TextKind::Name);
  in.bank = givenText(data, "bank", TextKind::Name);
  in.note = givenText(data, "note", TextKind::Note);
  in.endorsed_to = givenText(data, "endorsed_to", TextKind::Name);
  if (const json::Value* d = data.find("status_date"); d && !d->isNull())
    in.status_date = dateOf(*d, "status_date");
  if (const std::optional<std::string> direction = givenText(data, "direction", TextKind::Name)) {
    if (*direction != "received" && *direction != "issued")
      throw Invalid("جهت چک «direction» نامعتبر است؛ received یا issued لازم است.");
    in.issued = *direction == "issued";
  }
  return in;
}

}  // namespace tarnel::server
