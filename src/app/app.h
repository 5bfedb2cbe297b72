// The host's face towards the page: every operation the page can call. Server-backed
// operations forward the page's payload through the Client and never fail towards the
// page: a failure becomes {"success":false,"message":...}.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "json/value.h"

namespace tarnel::update {
class Manager;
struct DownloadProgress;
}

namespace tarnel::app {

// A map argument from the page; nullopt when the page passed null, which is forwarded as
// an envelope without `data`.
using Payload = std::optional<json::Value>;

class App {
 public:
  explicit App(api::Client& apiClient, update::Manager* updateManager = nullptr);

  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Start-up hook: keeps the shell's context. No operation reads it.
  void startup(std::any ctx);

  json::Value GetAppInfo() const;
  json::Value CheckForUpdate() const;
  // The notice's Update button: checks again, downloads the newer version into the private
  // folder, checks its size and checksum and hands it to `installerStarter`. A server-backed
  // style result: success, message. One download at a time.
  json::Value DownloadUpdate() const;
  // How far the download in flight is: received and total bytes (total 0: not known).
  json::Value UpdateProgress() const;
  std::string FormatRial(std::int64_t amount) const;
  json::Value CalculateShares(std::int64_t amount) const;
  json::Value CreateInvoice(Payload payload) const;
  json::Value CreateReceipt(Payload payload) const;
  json::Value CreatePurchase(Payload payload) const;
  json::Value CreateSale(Payload payload) const;
  json::Value GetReport(Payload filter) const;
  json::Value Login(std::string username, std::string password) const;
  // Ends the session: asks the server to forget it and forgets the token whatever it answers,
  // so that the next call asks for a sign-in. Success, message.
  json::Value Logout() const;
  json::Value ListInvoices(Payload filter) const;
  json::Value ListReceipts(Payload filter) const;
  // `version`: the version of the record the page showed; when given, the server refuses the
  // delete if the record changed since.
  json::Value DeleteRecord(std::string entity, double id, std::optional<double> version = std::nullopt) const;
  json::Value UpdateRecord(std::string entity, Payload payload) const;
  // `rows`: the page's report rows, each an object (a null row arrives as an empty object);
  // `period`: the line naming the period they cover, under the title (none when empty);
  // `vat`: the seasons' VAT of that period, a second table under the total (app/export_vat.h);
  // `lines`: the report's own sums ({label, amount} each), each on a line under the total.
  json::Value ExportExcel(const std::vector<json::Value>& rows, const std::string& title,
                          const std::string& period = {}, Payload vat = std::nullopt,
                          const std::vector<json::Value>& lines = {}) const;
  json::Value GetRecord(std::string entity, double id) const;
  // Who did what, on a server that keeps a history: the record's entries newest first, the
  // deleted records of a kind, and bringing one back. Against a server without them they
  // answer its refusal like any other operation.
  json::Value GetHistory(std::string entity, double id) const;
  json::Value ListDeleted(std::string entity) const;
  json::Value RestoreRecord(std::string entity, double id) const;
  // The cheques, on a server that follows them: every cheque with its receipt and sales
  // invoice, a cheque's status, bank or note changed, and what each sales invoice still owes.
  json::Value ListCheques(Payload filter) const;
  json::Value UpdateCheque(Payload payload) const;
  json::Value ListSaleBalances(Payload filter) const;
  // Money out, on a server that keeps payments: a payment against a purchase invoice, the
  // payments, and what each purchase invoice still owes.
  json::Value CreatePayment(Payload payload) const;
  json::Value ListPayments(Payload filter) const;
  json::Value ListPurchaseBalances(Payload filter) const;
  // When the server last copied the books and whether its last try failed, on a server that
  // copies them itself.
  json::Value GetBackupStatus() const;
  // The closed period, on a server that closes them: its state and steps, and each step
  // (`through`: the date the step names).
  json::Value GetPeriods() const;
  json::Value ClosePeriod(std::string through) const;
  json::Value ConfirmClose(std::string through) const;
  json::Value ReopenPeriod(std::string through) const;
  json::Value ConfirmReopen(std::string through) const;
  json::Value CancelPending() const;
  // Customers and suppliers, on a server that keeps them: a new party, the list, a party's
  // statement and every party's balance with its ages.
  json::Value CreateParty(Payload payload) const;
  json::Value ListParties(Payload filter) const;
  json::Value GetStatement(Payload payload) const;
  json::Value ListPartyBalances(Payload payload) const;
  // Stock, on a server that keeps products: a product made, the products, each one's stock,
  // one product's card, the margins of a period, the names of lines that name no product, and
  // linking such a name to a product.
  json::Value CreateProduct(Payload payload) const;
  json::Value ListProducts(Payload payload) const;
  json::Value GetStock(Payload payload) const;
  json::Value GetProductCard(Payload payload) const;
  json::Value GetMargins(Payload payload) const;
  json::Value ListUnmatchedProducts(Payload payload) const;
  json::Value LinkProductName(Payload payload) const;
  // Tax and the invoice, on a server that keeps VAT: the firm's particulars, their change, and
  // the VAT of each season ({from, to}).
  json::Value GetFirm() const;
  json::Value UpdateFirm(Payload payload) const;
  json::Value GetVat(Payload payload) const;
  // The printed sales invoice (`html`, the print window's document) saved as a PDF of `paper`
  // ("A4" or "A5") in the documents folder under a name made from `invoiceNo`'s digits and
  // letters, then handed to `fileOpener`: success, path, opened, message.
  json::Value SaveInvoicePdf(std::string html, std::string invoiceNo, std::string paper) const;

  // Opens a saved workbook with the desktop's default application and says whether it did;
  // ExportExcel waits for its answer (the call's own thread). Empty: nothing is opened.
  std::function<bool(const std::string& path)> fileOpener;
  // Writes an HTML document as a PDF of the paper named at `path`, waiting until it is written
  // (SaveInvoicePdf's own thread); empty when written, else why not. Empty: this window cannot.
  std::function<std::string(const std::string& html, const std::string& paper, const std::string& path)> pdfWriter;
  // The folder a saved PDF goes into (the user's documents, else home).
  std::function<std::string()> documentsFolder;
  // Starts a downloaded and checked installer; false when it could not. Empty: nothing is
  // downloaded. (main: the platform's installer start; tests: a recorder.)
  std::function<bool(const std::string& path)> installerStarter;
  // Told who is signed in after every Login that set a token (the server's `username`, else
  // the name signed in with) and after Logout (empty): main puts it in the window's title.
  std::function<void(const std::string& user)> userChanged;

 private:
  api::Client& apiClient_;
  update::Manager* const updateManager_;
  const std::unique_ptr<update::DownloadProgress> progress_;
  mutable std::atomic<bool> downloading_{false};
  mutable std::mutex ctxMutex_;
  std::any ctx_;
};

// Groups the decimal digits by three with ","; a minus sign in front of negative amounts.
std::string formatIranianNumber(std::int64_t amount);

// The page's identifier truncated toward zero; values beyond the signed 64-bit range
// saturate to its nearest end, and a non-number gives 0.
std::int64_t truncateId(double id);

}  // namespace tarnel::app
