// The Windows platform layer: the temporary and private folders, opening a file through the
// shell, the engine check's version rule and signature check, PEM reading.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "platform/open_file.h"
#include "platform/temp_dir.h"
#include "shell/webview2/engine_check.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::wstring widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(const std::wstring& w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring selfPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::wstring(buffer, n);
}

// Points TMP (which GetTempPathW reads first) at a fresh folder for one test.
class ScratchTemp {
 public:
  explicit ScratchTemp(const std::wstring& leaf = L"tarnel temp \u0633\u0644\u0627\u0645") {
    wchar_t old[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"TMP", old, MAX_PATH);
    if (n > 0 && n < MAX_PATH) old_ = std::wstring(old, n);
    dir_ = fs::temp_directory_path() / (leaf + L" " + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetEnvironmentVariableW(L"TMP", dir_.c_str());
  }
  ~ScratchTemp() {
    SetEnvironmentVariableW(L"TMP", old_.empty() ? nullptr : old_.c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  std::wstring old_;
};

TEST(WindowsTempDir, IsTheUsersTempFolderWithoutATrailingSeparator) {
  {
    ScratchTemp temp(L"tarnel temp");
    const std::string dir = tarnel::platform::tempDir();
    EXPECT_EQ(widen(dir), temp.dir().wstring());
    EXPECT_NE(dir.back(), '\\');
  }
  // A folder the ANSI file functions cannot name (a Persian user name) is named by its short
  // form: the same folder, reachable by fopen.
  ScratchTemp persian;
  const std::string dir = tarnel::platform::tempDir();
  EXPECT_TRUE(fs::equivalent(widen(dir), persian.dir())) << dir;
  const std::string probe = tarnel::platform::joinPath(dir, "probe.txt");
  FILE* f = std::fopen(probe.c_str(), "wb");
  ASSERT_NE(f, nullptr) << probe;
  std::fclose(f);
  EXPECT_TRUE(fs::exists(persian.dir() / L"probe.txt"));
  EXPECT_EQ(tarnel::platform::joinPath("C:\\a", "b.xlsx"), "C:\\a\\b.xlsx");
  EXPECT_EQ(tarnel::platform::joinPath("C:\\", "b.xlsx"), "C:\\b.xlsx");
}

TEST(WindowsTempDir, PrivateFolderIsMadeInsideItAndAPlantedFileIsRefused) {
  ScratchTemp temp(L"tarnel temp");
  const tarnel::platform::PrivateDir first = tarnel::platform::privateTempDir();
  ASSERT_TRUE(first.error.empty()) << first.error;
  EXPECT_EQ(widen(first.path), (temp.dir() / L"tarnel-accounting").wstring());
  EXPECT_TRUE(fs::is_directory(widen(first.path)));
  // Made once, found again.
  EXPECT_EQ(tarnel::platform::privateTempDir().path, first.path);

  fs::remove_all(widen(first.path));
  std::ofstream(temp.dir() / L"tarnel-accounting") << "planted";
  const tarnel::platform::PrivateDir planted = tarnel::platform::privateTempDir();
  EXPECT_TRUE(planted.path.empty());
  EXPECT_FALSE(planted.error.empty());
}

// The folder's access list: the SIDs its entries allow, as text.
std::vector<std::string> allowed(const std::wstring& folder) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::vector<std::string> out;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS)
    return {"unreadable"};
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t* sid = nullptr;
    ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid);
    out.push_back(sid ? utf8(sid) : "?");
    LocalFree(sid);
  }
  LocalFree(sd);
  return out;
}

std::string currentUserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE buffer[256];
  DWORD size = sizeof buffer;
  GetTokenInformation(token, TokenUser, buffer, size, &size);
  CloseHandle(token);
  wchar_t* sid = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid);
  const std::string text = utf8(sid);
  LocalFree(sid);
  return text;
}

TEST(WindowsTempDir, PrivateFolderAllowsThisUserAloneEvenWhenFoundOpen) {
  ScratchTemp temp(L"tarnel temp");
  const std::vector<std::string> onlyMe{currentUserSid()};
  const tarnel::platform::PrivateDir made = tarnel::platform::privateTempDir();
  ASSERT_TRUE(made.error.empty()) << made.error;
  // Wine answers every folder with the same list, whatever was set: only Windows shows it.
  if (allowed(temp.dir().wstring()) == allowed(widen(made.path)))
    GTEST_SKIP() << "this system does not keep folders' access lists";
  EXPECT_EQ(allowed(widen(made.path)), onlyMe);
  // Found with an entry for everyone (as another program might leave it): made private again.
  fs::remove_all(widen(made.path));
  PSECURITY_DESCRIPTOR open = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &open, nullptr));
  SECURITY_ATTRIBUTES sa{sizeof sa, open, FALSE};
  ASSERT_TRUE(CreateDirectoryW((temp.dir() / L"tarnel-accounting").c_str(), &sa));
  LocalFree(open);
  const std::vector<std::string> planted = allowed((temp.dir() / L"tarnel-accounting").wstring());
  ASSERT_NE(std::find(planted.begin(), planted.end(), "S-1-1-0"), planted.end());  // everyone
  const tarnel::platform::PrivateDir found = tarnel::platform::privateTempDir();
  ASSERT_TRUE(found.error.empty()) << found.error;
  EXPECT_EQ(allowed(widen(found.path)), onlyMe);
}

// A file type of its own whose "open" command is this test program with --record: whatever
// the shell hands over arrives in the record file, so the test sees the exact arguments.
class OpenWithDefaultApp : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kKey = L".tarneltest";
  static constexpr const wchar_t* kProgKey = L"TarnelTest.Document\\shell\\open\\command";
  void SetUp() override {
    record_ = temp_.dir() / L"record.txt";
    const std::wstring command = L"\"" + selfPath() + L"\" --record \"" + record_.wstring() + L"\" \"%1\"";
    ASSERT_TRUE(setValue(kKey, L"TarnelTest.Document"));
    ASSERT_TRUE(setValue(kProgKey, command));
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"TarnelTest.Document");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kKey);
  }
  static bool setValue(const wchar_t* key, const std::wstring& value) {
    HKEY k;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return false;
    const LONG rc = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
  }
  std::string waitForRecord() {
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(record_, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      if (ss.str().find('\n') != std::string::npos) return ss.str();
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  ScratchTemp temp_{L"tarnel opener"};
  fs::path record_;
};

TEST_F(OpenWithDefaultApp, HandsTheShellThePathAsOneFileNeverAsACommand) {
  // Characters a command interpreter would act on, spaces and Persian in the file's name.
  // (Not "%NAME%": Wine's shell expands those even in an item it is handed; Windows does not.)
  const fs::path file = temp_.dir() / L"report & x ^ (1) ; y \u0633.tarneltest";
  std::ofstream(file) << "workbook";
  const auto start = std::chrono::steady_clock::now();
  tarnel::platform::openWithDefaultApp(utf8(file.wstring()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // returns at once
  const std::string record = waitForRecord();
  ASSERT_FALSE(record.empty()) << "the associated program never ran";
  EXPECT_EQ(record, "1 " + utf8(file.wstring()) + "\n");
}

TEST(EngineVersion, MinimumIsComparedPartByPartAsNumbers) {
  using tarnel::shell::webview2::engineVersionAtLeast;
  const std::wstring_view min = tarnel::shell::webview2::kMinimumEngine;
  struct Case {
    const wchar_t* version;
    bool fit;
  } cases[] = {
      {L"94.0.992.31", true},       {L"94.0.992.32", true},   {L"94.0.1000.0", true}, {L"120.0.2210.91", true},
      {L"120.0.2210.91 beta", true}, {L"94.0.992.30", false}, {L"94.0.99.400", false}, {L"93.9.9999.9999", false},
      {L"9.0.992.31", false},        {L"", false},            {L"abc", false},         {L"94..992.31", false},
      {L"94.0.992", false},          {L"95", true},
  };
  for (const Case& c : cases) EXPECT_EQ(engineVersionAtLeast(c.version, min), c.fit) << utf8(c.version);
}

TEST(EngineInstaller, AnUnsignedOrMissingFileIsNeverTakenForTheVendors) {
  using tarnel::shell::webview2::signedBy;
  EXPECT_FALSE(signedBy(selfPath(), L"Microsoft Corporation"));  // this test program is not signed
  EXPECT_FALSE(signedBy(L"C:\\no such folder\\setup.exe", L"Microsoft Corporation"));
  ScratchTemp temp;
  const fs::path fake = temp.dir() / L"setup.exe";
  std::ofstream(fake, std::ios::binary) << "MZ not really a program";
  EXPECT_FALSE(signedBy(fake.wstring(), L"Microsoft Corporation"));
}

TEST(PemCertificates, CountsOnlyWhatDecodes) {
  const char* pemPath = std::getenv("TARNEL_TEST_CA");
  if (!pemPath) GTEST_SKIP() << "TARNEL_TEST_CA names no PEM file";
  std::ifstream in(pemPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string pem = ss.str();
  EXPECT_EQ(tarnel::net::countPemCertificates(pem), 1);
  EXPECT_EQ(tarnel::net::countPemCertificates(pem + "\n" + pem), 2);
  EXPECT_EQ(tarnel::net::countPemCertificates("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"), 0);
  EXPECT_EQ(tarnel::net::countPemCertificates(""), 0);
}

}  // namespace

// `--record FILE ARGS...`: the stand-in application the opener test registers; writes the
// number of arguments and the first, then ends.
int main(int argc, char** argv) {
  int wargc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  if (wargv && wargc >= 3 && std::wstring(wargv[1]) == L"--record") {
    std::ofstream out(fs::path(wargv[2]), std::ios::binary);
    out << (wargc - 3) << " " << (wargc > 3 ? utf8(wargv[3]) : std::string()) << "\n";
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
