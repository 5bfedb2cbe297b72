#include "app/app.h"

#include <cmath>
#include <limits>
#include <utility>

#include "build_config.h"
#include "json/reader.h"
#include "update/download.h"

namespace tarnel::app {
namespace {

json::Value failure(const std::string& message) {
  json::Value v = json::Value::object();
  v.set("success", false);
  v.set("message", message);
  return v;
}

enum class Keys { Data, Message, MessageAndData };

// The flags of a refusal's data that the page acts on without reading the message: the server
// wants a sign-in first, the record changed or went since the page read it (with the record as
// it is now), the record does not exist.
struct RefusalFlag {
  const char* name;
  const char* companion;  // a key of the data copied beside the flag (null when it is missing)
};
constexpr RefusalFlag kRefusalFlags[] = {
    {"login_required", nullptr},
    {"conflict", "record"},
    {"not_found", nullptr},
};

// Adds to a failure result the flags the refusal's data carries as true.
void copyRefusalFlags(json::Value& failureResult, const api::Result& r) {
  if (!r.response || !r.response->Data) return;
  // A refusal's data is small: raw JSON is read back (its text reads as the same value).
  std::optional<json::Value> read;
  if (r.response->Data->isRawJson()) read = json::parse(r.response->Data->rawJsonText());
  const json::Value& data = read ? *read : *r.response->Data;
  if (!data.isObject()) return;
  for (const RefusalFlag& f : kRefusalFlags) {
    const json::Value* flag = data.find(f.name);
    if (!flag || !flag->isBool() || !flag->asBool()) continue;
    failureResult.set(f.name, true);
    if (f.companion) {
      const json::Value* companion = data.find(f.companion);
      failureResult.set(f.companion, companion ? *companion : json::Value(nullptr));
    }
  }
}

// The operation result of one exchange with the server. A failure keeps only `success` and
// `message`, and the flags above when the server sent them.
json::Value result(api::Result r, Keys keys) {
  if (!r.ok()) {
    json::Value v = failure(*r.error);
    copyRefusalFlags(v, r);
    return v;
  }
  models::APIResponse& response = *r.response;
  json::Value v = json::Value::object();
  v.set("success", true);
  if (keys != Keys::Data) v.set("message", std::move(response.Message));
  if (keys != Keys::Message) v.set("data", response.Data ? std::move(*response.Data) : json::Value(nullptr));
  return v;
}

// The server's reply to a call whose data the page receives unchanged: raw JSON, made in one pass.
api::Result forward(const api::Client& client, std::string_view action, Payload payload) {
  return client.Request(action, std::move(payload), models::DataForm::RawJson);
}

}  // namespace

App::App(api::Client& apiClient, update::Manager* updateManager)
    : apiClient_(apiClient),
      updateManager_(updateManager),
      progress_(std::make_unique<update::DownloadProgress>()) {}

App::~App() = default;

void App::startup(std::any ctx) {
  std::lock_guard lock(ctxMutex_);
  ctx_ = std::move(ctx);
}

json::Value App::GetAppInfo() const {
  json::Value v = json::Value::object();
  v.set("name", config::kAppName);
  v.set("version", config::kVersion);
  v.set("company", config::kCompany);
  return v;
}

std::string App::FormatRial(std::int64_t amount) const { return formatIranianNumber(amount); }

json::Value App::CalculateShares(std::int64_t amount) const {
  // The second partner takes the odd rial; neither line can overflow, also at the ends.
  const std::int64_t zelmavi = amount / 2;
  json::Value v = json::Value::object();
  v.set("zelmavi", zelmavi);
  v.set("darmik", amount - zelmavi);
  return v;
}

json::Value App::CreateInvoice(Payload payload) const {
  return result(forward(apiClient_, "create_invoice", std::move(payload)), Keys::MessageAndData);
}
json::Value App::CreateReceipt(Payload payload) const {
  return result(forward(apiClient_, "create_receipt", std::move(payload)), Keys::MessageAndData);
}
json::Value App::CreatePurchase(Payload payload) const {
  return result(forward(apiClient_, "create_purchase", std::move(payload)), Keys::MessageAndData);
}
json::Value App::CreateSale(Payload payload) const {
  return result(forward(apiClient_, "create_sale", std::move(payload)), Keys::MessageAndData);
}
json::Value App::GetReport(Payload filter) const {
  return result(forward(apiClient_, "get_report", std::move(filter)), Keys::Data);
}
json::Value App::ListInvoices(Payload filter) const {
  return result(forward(apiClient_, "list_invoices", std::move(filter)), Keys::Data);
}
json::Value App::ListReceipts(Payload filter) const {
  return result(forward(apiClient_, "list_receipts", std::move(filter)), Keys::Data);
}

json::Value App::Login(std::string username, std::string password) const {
  std::string user = username;
  api::Result r = apiClient_.Login(std::move(username), std::move(password));
  if (r.ok() && r.response->Data && r.response->Data->isObject()) {
    const json::Value* token = r.response->Data->find("token");
    if (token && token->isString()) {
      apiClient_.SetToken(token->asString());
      const json::Value* named = r.response->Data->find("username");
      if (named && named->isString() && !named->asString().empty()) user = named->asString();
      if (userChanged) userChanged(user);
    }
  }
  return result(std::move(r), Keys::MessageAndData);
}

json::Value App::Logout() const {
  api::Result r = forward(apiClient_, "logout", Payload());
  // Signed out on this desk whatever the server said: an unreachable server, or a session it
  // already let go, leaves nothing to sign out of.
  apiClient_.SetToken("");
  if (userChanged) userChanged("");
  return result(std::move(r), Keys::Message);
}

json::Value App::GetRecord(std::string entity, double id) const {
  return result(apiClient_.GetRecord(std::move(entity), truncateId(id), models::DataForm::RawJson), Keys::Data);
}

namespace {
json::Value recordRef(std::string entity, double id) {
  json::Value data = json::Value::object();
  data.set("entity", std::move(entity));
  data.set("id", truncateId(id));
  return data;
}
}  // namespace

json::Value App::GetHistory(std::string entity, double id) const {
  return result(forward(apiClient_, "get_history", recordRef(std::move(entity), id)), Keys::Data);
}

json::Value App::ListDeleted(std::string entity) const {
  json::Value data = json::Value::object();
  data.set("entity", std::move(entity));
  return result(forward(apiClient_, "list_deleted", std::move(data)), Keys::Data);
}

json::Value App::RestoreRecord(std::string entity, double id) const {
  return result(forward(apiClient_, "restore_record", recordRef(std::move(entity), id)), Keys::MessageAndData);
}

json::Value App::ListCheques(Payload filter) const {
  return result(forward(apiClient_, "list_cheques", std::move(filter)), Keys::Data);
}
json::Value App::UpdateCheque(Payload payload) const {
  return result(forward(apiClient_, "update_cheque", std::move(payload)), Keys::MessageAndData);
}
json::Value App::ListSaleBalances(Payload filter) const {
  return result(forward(apiClient_, "list_sale_balances", std::move(filter)), Keys::Data);
}
json::Value App::CreatePayment(Payload payload) const {
  return result(forward(apiClient_, "create_payment", std::move(payload)), Keys::MessageAndData);
}
json::Value App::ListPayments(Payload filter) const {
  return result(forward(apiClient_, "list_payments", std::move(filter)), Keys::Data);
}
json::Value App::ListPurchaseBalances(Payload filter) const {
  return result(forward(apiClient_, "list_purchase_balances", std::move(filter)), Keys::Data);
}
json::Value App::CreateParty(Payload payload) const {
  return result(forward(apiClient_, "create_party", std::move(payload)), Keys::MessageAndData);
}
json::Value App::ListParties(Payload filter) const {
  return result(forward(apiClient_, "list_parties", std::move(filter)), Keys::Data);
}
json::Value App::GetStatement(Payload payload) const {
  return result(forward(apiClient_, "get_statement", std::move(payload)), Keys::Data);
}
json::Value App::ListPartyBalances(Payload payload) const {
  return result(forward(apiClient_, "list_party_balances", std::move(payload)), Keys::Data);
}

json::Value App::GetFirm() const {
  return result(forward(apiClient_, "get_firm", std::nullopt), Keys::Data);
}
json::Value App::UpdateFirm(Payload payload) const {
  return result(forward(apiClient_, "update_firm", std::move(payload)), Keys::MessageAndData);
}
json::Value App::GetVat(Payload payload) const {
  return result(forward(apiClient_, "get_vat", std::move(payload)), Keys::Data);
}

json::Value App::GetBackupStatus() const {
  return result(forward(apiClient_, "get_backup_status", std::nullopt), Keys::Data);
}

json::Value App::GetPeriods() const {
  return result(forward(apiClient_, "get_periods", std::nullopt), Keys::Data);
}

namespace {
json::Value throughOf(std::string through) {
  json::Value data = json::Value::object();
  data.set("through", std::move(through));
  return data;
}
}  // namespace

json::Value App::ClosePeriod(std::string through) const {
  return result(forward(apiClient_, "close_period", throughOf(std::move(through))), Keys::MessageAndData);
}
json::Value App::ConfirmClose(std::string through) const {
  return result(forward(apiClient_, "confirm_close", throughOf(std::move(through))), Keys::MessageAndData);
}
json::Value App::ReopenPeriod(std::string through) const {
  return result(forward(apiClient_, "reopen_period", throughOf(std::move(through))), Keys::MessageAndData);
}
json::Value App::ConfirmReopen(std::string through) const {
  return result(forward(apiClient_, "confirm_reopen", throughOf(std::move(through))), Keys::MessageAndData);
}
json::Value App::CancelPending() const {
  return result(forward(apiClient_, "cancel_pending", std::nullopt), Keys::MessageAndData);
}

json::Value App::CreateProduct(Payload payload) const {
  return result(forward(apiClient_, "create_product", std::move(payload)), Keys::MessageAndData);
}
json::Value App::ListProducts(Payload payload) const {
  return result(forward(apiClient_, "list_products", std::move(payload)), Keys::Data);
}
json::Value App::GetStock(Payload payload) const {
  return result(forward(apiClient_, "get_stock", std::move(payload)), Keys::Data);
}
json::Value App::GetProductCard(Payload payload) const {
  return result(forward(apiClient_, "get_product_card", std::move(payload)), Keys::Data);
}
json::Value App::GetMargins(Payload payload) const {
  return result(forward(apiClient_, "get_margins", std::move(payload)), Keys::Data);
}
json::Value App::ListUnmatchedProducts(Payload payload) const {
  return result(forward(apiClient_, "list_unmatched_products", std::move(payload)), Keys::Data);
}
json::Value App::LinkProductName(Payload payload) const {
  return result(forward(apiClient_, "link_product_name", std::move(payload)), Keys::MessageAndData);
}

json::Value App::DeleteRecord(std::string entity, double id, std::optional<double> version) const {
  json::Value data = json::Value::object();
  data.set("entity", std::move(entity));
  data.set("id", truncateId(id));
  if (version) data.set("version", truncateId(*version));
  return result(forward(apiClient_, "delete_record", std::move(data)), Keys::Message);
}

json::Value App::UpdateRecord(std::string entity, Payload payload) const {
  json::Value data = json::Value::object();
  data.set("entity", std::move(entity));
  // The page's keys go over the entity name, one by one, so its own `entity` wins.
  if (payload && payload->isObject())
    for (auto& member : payload->asObject()) data.set(std::move(member.key), std::move(member.value));
  return result(forward(apiClient_, "update_record", std::move(data)), Keys::MessageAndData);
}

std::string formatIranianNumber(std::int64_t amount) {
  // The magnitude as unsigned, so the most negative value has one too.
  const bool negative = amount < 0;
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
  const std::string digits = std::to_string(magnitude);
  std::string out = negative ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::int64_t truncateId(double id) {
  if (std::isnan(id)) return 0;
  // 2^63 is exactly representable; everything at or beyond it does not fit.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (id >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (id <= -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(id));
}

}  // namespace tarnel::app
