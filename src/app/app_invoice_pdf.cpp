// SaveInvoicePdf: the printed sales invoice written as a PDF into the documents folder under a
// name of our own making, then opened; the page is told where it lies and whether it opened.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app.h"

namespace tarnel::app {
namespace {

constexpr char kOpened[] = "فایل PDF صورتحساب ذخیره و باز شد: ";
constexpr char kNotOpened[] = "فایل PDF صورتحساب ذخیره شد ولی برنامه‌ای آن را باز نکرد. فایل در این مسیر است: ";
constexpr char kCannot[] = "ذخیرهٔ PDF در این نسخهٔ برنامه ممکن نیست؛ از دکمهٔ چاپ و «ذخیره به صورت PDF» چاپگر استفاده کنید";
constexpr char kFailed[] = "خطا در ساخت فایل PDF صورتحساب";
constexpr char kNoFolder[] = "پوشهٔ اسناد کاربر پیدا نشد";

// The invoice number's ASCII letters and digits, Persian and Arabic-Indic digits as ASCII ones;
// everything else (a separator, a slash, a dot) is dropped, so no path can come from the page.
std::string safeStem(const std::string& invoiceNo) {
  std::string out;
  for (size_t i = 0; i < invoiceNo.size() && out.size() < 32; ++i) {
    const unsigned char c = static_cast<unsigned char>(invoiceNo[i]);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += static_cast<char>(c);
    } else if ((c == 0xDB || c == 0xD9) && i + 1 < invoiceNo.size()) {
      // U+06F0..U+06F9 are DB B0..B9; U+0660..U+0669 are D9 A0..A9.
      const unsigned char n = static_cast<unsigned char>(invoiceNo[i + 1]);
      const unsigned char zero = c == 0xDB ? 0xB0 : 0xA0;
      if (n >= zero && n <= zero + 9) {
        out += static_cast<char>('0' + (n - zero));
        ++i;
      }
    }
  }
  return out.empty() ? "sales-invoice" : "sales-invoice-" + out;
}

// Paths travel as UTF-8 texts; on Windows a narrow text would be read in the system's code
// page, so a documents folder under a Persian user name would not be found.
std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string textOf(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}
std::FILE* createNew(const std::filesystem::path& p) {
#ifdef _WIN32
  return _wfopen(p.c_str(), L"wx");
#else
  return std::fopen(p.c_str(), "wx");
#endif
}

// A name not yet taken in `folder`, claimed by creating it empty (the writer then fills it),
// so two saves of one invoice never write over each other nor over the user's own file.
std::string claimFreeName(const std::filesystem::path& folder, const std::string& stem) {
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? stem + ".pdf" : stem + "-" + std::to_string(n) + ".pdf";
    const std::filesystem::path path = folder / pathOf(name);
    if (std::FILE* f = createNew(path)) {
      std::fclose(f);
      return textOf(path);
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};  // not taken, yet not creatable
  }
  return {};
}

json::Value answer(bool ok, const std::string& message) {
  json::Value result = json::Value::object();
  result.set("success", ok);
  result.set("message", message);
  return result;
}

}  // namespace

json::Value App::SaveInvoicePdf(std::string html, std::string invoiceNo, std::string paper) const {
  if (!pdfWriter) return answer(false, kCannot);
  const std::string folder = documentsFolder ? documentsFolder() : std::string();
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(pathOf(folder), ec)) return answer(false, kNoFolder);
  const std::string path = claimFreeName(pathOf(folder), safeStem(invoiceNo));
  if (path.empty()) return answer(false, kFailed);
  const std::string error = pdfWriter(html, paper == "A5" ? "A5" : "A4", path);
  if (!error.empty()) {
    std::fprintf(stderr, "SaveInvoicePdf: %s\n", error.c_str());
    std::filesystem::remove(pathOf(path), ec);  // the empty claim, or a half-written file
    return answer(false, kFailed);
  }
  const bool opened = fileOpener && fileOpener(path);
  json::Value result = answer(true, (opened ? kOpened : kNotOpened) + path);
  result.set("path", path);
  result.set("opened", opened);
  return result;
}

}  // namespace tarnel::app
