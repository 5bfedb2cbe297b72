/*
 * Turns an operation name and a JSON array of arguments into a typed App member call, and the
 * member's result back into JSON text. Table entries are built from member pointers, so an entry's
 * parameter kinds come from the member's own signature. A call goes from invoke to run, which
 * finds the entry, decodes the arguments by kind, fills in those left out and only then calls the
 * member. The array is read both as parsed values and as slices of its raw text, because integers
 * are judged by how they were written.
 */
#include "app/bindings.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/reader.h"
#include "json/writer.h"

namespace tarnel::app {
namespace {

// OptionalDouble: a number, or nothing for null.
enum class Param { Map, MapList, Text, Double, Int64, OptionalDouble };

// One decoded argument; each alternative is a parameter type an operation may declare.
using Arg = std::variant<Payload, std::vector<json::Value>, std::string, double, std::int64_t,
                         std::optional<double>>;
using Args = std::vector<Arg>;

// The kind of JSON value a parameter of type T takes from the page.
template <class T>
constexpr Param paramOf() {
  // The order of these branches must agree with decode: the alternative decode stores for a kind
  // is the one callWith later takes out by type. The assertion depends on T, so it stops the build
  // only when an operation declares some other type.
  if constexpr (std::is_same_v<T, Payload>) return Param::Map;
  else if constexpr (std::is_same_v<T, std::vector<json::Value>>) return Param::MapList;
  else if constexpr (std::is_same_v<T, std::string>) return Param::Text;
  else if constexpr (std::is_same_v<T, double>) return Param::Double;
  else if constexpr (std::is_same_v<T, std::int64_t>) return Param::Int64;
  else if constexpr (std::is_same_v<T, std::optional<double>>) return Param::OptionalDouble;
  else static_assert(sizeof(T) == 0, "an App operation takes a parameter the page cannot send");
}

// The call pointer has one plain signature for every operation, which lets members with different
// parameters share one table.
struct Operation {
  std::string_view name;
  std::vector<Param> params;
  json::Value (*call)(App&, Args&);
  // How many of the last parameters a call may leave out; each left out arrives as null. The
  // page's newer arguments are added this way, so a call written for the older count still works.
  size_t optionalTail = 0;
};

// Runs the member with each decoded argument as the type it declares.
template <auto Member, class... P, size_t... I>
json::Value callWith(App& app, Args& a, std::index_sequence<I...>) {
  return json::Value((app.*Member)(std::move(std::get<P>(a[I]))...));
}

// The unnamed last parameter exists only so that R and P can be deduced from the member's type. It
// matches const members only, so a non-const operation does not compile here.
template <auto Member, class R, class... P>
Operation operationOf(std::string_view name, size_t optionalTail, R (App::*)(P...) const) {
  // References and const are stripped, so a parameter declared as const std::string& is decoded
  // and stored as std::string. The lambda captures nothing, which is what allows it to become a
  // plain function pointer.
  return {name,
          {paramOf<std::remove_cvref_t<P>>()...},
          [](App& app, Args& a) {
            return callWith<Member, std::remove_cvref_t<P>...>(app, a, std::index_sequence_for<P...>{});
          },
          optionalTail};
}

// An operation of the table: its name, its member, whose signature gives the parameters, and
// how many of them a call may leave out.
template <auto Member>
Operation bind(std::string_view name, size_t optionalTail = 0) {
  // Member is passed twice: as a template argument, to be called later, and as a value, for its
  // signature to be deduced.
  return operationOf<Member>(name, optionalTail, Member);
}

// Built once, on the first call, and constant afterwards, so pointers to its entries stay valid
// for the life of the process.
const std::vector<Operation>& table() {
  static const std::vector<Operation> ops = {
      bind<&App::GetAppInfo>("GetAppInfo"),
      bind<&App::CheckForUpdate>("CheckForUpdate"),
      bind<&App::DownloadUpdate>("DownloadUpdate"),
      bind<&App::UpdateProgress>("UpdateProgress"),
      bind<&App::FormatRial>("FormatRial"),
      bind<&App::CalculateShares>("CalculateShares"),
      bind<&App::CreateInvoice>("CreateInvoice"),
      bind<&App::CreateReceipt>("CreateReceipt"),
      bind<&App::CreatePurchase>("CreatePurchase"),
      bind<&App::CreateSale>("CreateSale"),
      bind<&App::GetReport>("GetReport"),
      bind<&App::Login>("Login"),
      bind<&App::Logout>("Logout"),
      bind<&App::ListInvoices>("ListInvoices"),
      bind<&App::ListReceipts>("ListReceipts"),
      bind<&App::DeleteRecord>("DeleteRecord", 1),
      bind<&App::UpdateRecord>("UpdateRecord"),
      bind<&App::ExportExcel>("ExportExcel", 3),
      bind<&App::GetRecord>("GetRecord"),
      bind<&App::GetHistory>("GetHistory"),
      bind<&App::ListDeleted>("ListDeleted"),
      bind<&App::RestoreRecord>("RestoreRecord"),
      bind<&App::ListCheques>("ListCheques"),
      bind<&App::UpdateCheque>("UpdateCheque"),
      bind<&App::ListSaleBalances>("ListSaleBalances"),
      bind<&App::CreatePayment>("CreatePayment"),
      bind<&App::ListPayments>("ListPayments"),
      bind<&App::ListPurchaseBalances>("ListPurchaseBalances"),
      bind<&App::GetBackupStatus>("GetBackupStatus"),
      bind<&App::GetPeriods>("GetPeriods"),
      bind<&App::ClosePeriod>("ClosePeriod"),
      bind<&App::ConfirmClose>("ConfirmClose"),
      bind<&App::ReopenPeriod>("ReopenPeriod"),
      bind<&App::ConfirmReopen>("ConfirmReopen"),
      bind<&App::CancelPending>("CancelPending"),
      bind<&App::CreateParty>("CreateParty"),
      bind<&App::ListParties>("ListParties"),
      bind<&App::GetStatement>("GetStatement"),
      bind<&App::ListPartyBalances>("ListPartyBalances"),
      bind<&App::CreateProduct>("CreateProduct"),
      bind<&App::ListProducts>("ListProducts"),
      bind<&App::GetStock>("GetStock"),
      bind<&App::GetProductCard>("GetProductCard"),
      bind<&App::GetMargins>("GetMargins"),
      bind<&App::ListUnmatchedProducts>("ListUnmatchedProducts"),
      bind<&App::LinkProductName>("LinkProductName"),
      bind<&App::GetFirm>("GetFirm"),
      bind<&App::UpdateFirm>("UpdateFirm"),
      bind<&App::GetVat>("GetVat"),
      bind<&App::SaveInvoicePdf>("SaveInvoicePdf"),
  };
  return ops;
}

// The wording completes run's message "argument N must be ...", so it has to stay in step with
// what decode accepts.
const char* paramName(Param p) {
  switch (p) {
    case Param::Map: return "an object or null";
    case Param::MapList: return "an array of objects or null";
    case Param::Text: return "a string or null";
    case Param::Double: return "a number or null";
    case Param::Int64: return "an integer (plain digits) or null";
    case Param::OptionalDouble: return "a number or null";
  }
  return "";
}

// The raw text of each element of a JSON array that has already been checked as valid.
std::vector<std::string_view> splitArray(std::string_view text) {
  // The slices are views into the given text and live no longer than it does. For
  // [1,"a,b",{"c":2}] they are 1, "a,b" and {"c":2}: commas inside strings or nested values do not
  // split.
  std::vector<std::string_view> parts;
  size_t i = text.find('[') + 1;
  int depth = 0;
  bool inString = false;
  size_t start = i;
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      any = true;
    } else if (c == '[' || c == '{') {
      ++depth;
      any = true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if ((c == ',' || c == ']') && depth == 0) {
      // With no content seen, a closing bracket adds nothing, so [] and [ ] give no parts rather
      // than one blank part.
      if (any || c == ',') parts.push_back(text.substr(start, i - start));
      if (c == ']') break;
      start = i + 1;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      any = true;
    }
  }
  return parts;
}

std::string_view trimJsonSpace(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts 12, -12 and 12 with blanks around it. Refuses 12.0 and 1e3, which have other characters
// than digits, and 9223372036854775808, which from_chars reports as out of range.
std::optional<std::int64_t> plainInteger(std::string_view raw) {
  raw = trimJsonSpace(raw);
  const std::string_view digits = !raw.empty() && raw.front() == '-' ? raw.substr(1) : raw;
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t v = 0;
  // Parses raw with its minus sign, not digits, so the lowest 64-bit value fits as well.
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return v;
}

// Gives nothing when the value is of the wrong kind. Null is accepted for every kind, which run
// relies on when it fills in omitted arguments. The raw text matters only to Int64.
std::optional<Arg> decode(Param p, json::Value&& v, std::string_view raw) {
  const bool null = v.isNull();
  switch (p) {
    case Param::Map:
      if (null) return Arg(Payload());
      if (!v.isObject()) return std::nullopt;
      return Arg(Payload(std::move(v)));
    case Param::MapList: {
      std::vector<json::Value> rows;
      if (null) return Arg(std::move(rows));
      if (!v.isArray()) return std::nullopt;
      for (json::Value& row : v.asArray()) {
        if (row.isNull()) rows.push_back(json::Value::object());
        else if (row.isObject()) rows.push_back(std::move(row));
        else return std::nullopt;
      }
      return Arg(std::move(rows));
    }
    case Param::Text:
      if (null) return Arg(std::string());
      if (!v.isString()) return std::nullopt;
      return Arg(std::move(v.asString()));
    case Param::Double:
      if (null) return Arg(0.0);
      if (!v.isNumber()) return std::nullopt;
      return Arg(v.asNumber());
    case Param::OptionalDouble:
      // An empty optional keeps null apart from a real 0, which Double cannot do.
      if (null) return Arg(std::optional<double>());
      if (!v.isNumber()) return std::nullopt;
      return Arg(std::optional<double>(v.asNumber()));
    case Param::Int64: {
      if (null) return Arg(std::int64_t{0});
      if (!v.isNumber()) return std::nullopt;
      // Being a number is not enough: 5.0 passes the check above but is refused here, as its text
      // is not plain digits.
      std::optional<std::int64_t> i = plainInteger(raw);
      if (!i) return std::nullopt;
      return Arg(*i);
    }
  }
  return std::nullopt;
}

CallOutcome reject(std::string message) { return CallOutcome{false, std::move(message)}; }

CallOutcome run(App& app, std::string_view op, std::string_view argsJson) {
  const Operation* found = nullptr;
  // The search does not stop at a match, so if two entries shared a name the later one would win.
  for (const Operation& o : table())
    if (o.name == op) found = &o;
  if (!found) return reject("unknown operation '" + std::string(op) + "'");
  const std::string name(op);

  std::optional<json::Value> parsed = json::parse(argsJson);
  if (!parsed || !parsed->isArray()) return reject(name + ": the arguments are not a JSON array");
  json::Array& values = parsed->asArray();
  // With four parameters and a tail of one, three or four arguments are accepted. The tail must
  // not exceed the parameter count, as the unsigned subtraction would wrap.
  const size_t most = found->params.size(), least = most - found->optionalTail;
  if (values.size() < least || values.size() > most)
    return reject(name + ": received " + std::to_string(values.size()) + " arguments, expected " +
                  (least == most ? std::to_string(most) : std::to_string(least) + " to " + std::to_string(most)));
  const std::vector<std::string_view> raws = splitArray(argsJson);
  // The decoding loop uses one index for both lists, so they must be equally long.
  if (raws.size() != values.size()) return reject(name + ": the arguments are not a JSON array");

  Args args;
  args.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // Each value is moved from, so nothing may read the values after this loop except their count.
    std::optional<Arg> arg = decode(found->params[i], std::move(values[i]), raws[i]);
    if (!arg)
      return reject(name + ": argument " + std::to_string(i + 1) + " must be " + paramName(found->params[i]));
    args.push_back(std::move(*arg));
  }
  // Fills up to the full parameter count that callWith indexes. The result is dereferenced
  // unchecked because decode accepts null for every kind.
  for (size_t i = values.size(); i < most; ++i) args.push_back(*decode(found->params[i], json::Value(nullptr), "null"));
  // The outcome is true even when the operation's own answer reports a failure; that is told
  // inside the JSON.
  return CallOutcome{true, json::write(found->call(app, args))};
}

}  // namespace

CallOutcome invoke(App& app, std::string_view op, std::string_view argsJson) {
  // Covers parsing, the operation and the writing of its result. The exception's own text is
  // dropped, so the page sees just the operation's name and a general message.
  try {
    return run(app, op, argsJson);
  } catch (const std::exception&) {
    return reject(std::string(op) + ": internal error");
  } catch (...) {
    return reject(std::string(op) + ": internal error");
  }
}

const std::vector<std::string>& operationNames() {
  // Copied from the table once, so the returned reference stays valid and both keep the same
  // order.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Operation& o : table()) out.emplace_back(o.name);
    return out;
  }();
  return names;
}

}  // namespace tarnel::app
