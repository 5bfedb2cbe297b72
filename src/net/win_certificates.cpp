// winsock2 before windows.h (which the header includes), for the address parsing.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/win_certificates.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace tarnel::net {
namespace {

Certificate own(PCCERT_CONTEXT cert) {
  return Certificate(cert, [](const CERT_CONTEXT* c) { CertFreeCertificateContext(c); });
}

// SECURITY_FLAG_IGNORE_UNKNOWN_CA, the value the SSL policy's extra parameters take.
constexpr DWORD kIgnoreUnknownCa = 0x00000100;

std::wstring lower(std::wstring_view s) {
  std::wstring out(s);
  for (wchar_t& c : out)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return out;
}

// `pattern` from the certificate, `host` already in lower case without a trailing dot.
bool dnsNameMatches(std::wstring pattern, const std::wstring& host) {
  pattern = lower(pattern);
  if (!pattern.empty() && pattern.back() == L'.') pattern.pop_back();
  if (pattern.empty()) return false;
  if (pattern == host) return true;
  // "*.rest": one whole first label, and "rest" must itself have two labels or more.
  if (pattern.size() < 3 || pattern.compare(0, 2, L"*.") != 0) return false;
  const std::wstring rest = pattern.substr(1);  // ".rest"
  if (rest.find(L'.', 1) == std::wstring::npos || rest.find(L'*') != std::wstring::npos) return false;
  const size_t dot = host.find(L'.');
  return dot != std::wstring::npos && dot > 0 && host.compare(dot, std::wstring::npos, rest) == 0;
}

// The host as the bytes of an IPv4 or IPv6 address; empty when it is a name.
std::vector<BYTE> ipBytes(const std::wstring& host) {
  BYTE v4[4];
  if (InetPtonW(AF_INET, host.c_str(), v4) == 1) return {v4, v4 + 4};
  BYTE v6[16];
  if (InetPtonW(AF_INET6, host.c_str(), v6) == 1) return {v6, v6 + 16};
  return {};
}

}  // namespace

bool certificateNamesHost(PCCERT_CONTEXT cert, const std::wstring& hostIn) {
  if (!cert || hostIn.empty()) return false;
  std::wstring host = lower(hostIn);
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']') host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == L'.') host.pop_back();
  const std::vector<BYTE> ip = ipBytes(host);

  const CERT_INFO* info = cert->pCertInfo;
  PCERT_EXTENSION ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (!ext) ext = CertFindExtension(szOID_SUBJECT_ALT_NAME, info->cExtension, info->rgExtension);
  if (ext) {
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size) ||
        !names)
      return false;
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
      const CERT_ALT_NAME_ENTRY& e = names->rgAltEntry[i];
      if (!ip.empty()) {
        found = e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && e.IPAddress.cbData == ip.size() &&
                std::equal(ip.begin(), ip.end(), e.IPAddress.pbData);
      } else if (e.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && e.pwszDNSName) {
        found = dnsNameMatches(e.pwszDNSName, host);
      }
    }
    LocalFree(names);
    return found;
  }
  wchar_t cn[256];
  const DWORD n = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), cn, 256);
  if (n <= 1) return false;
  const std::wstring common(cn, n - 1);
  return ip.empty() ? dnsNameMatches(common, host) : lower(common) == host;
}

std::vector<Certificate> readPemCertificates(std::string_view pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<Certificate> certs;
  size_t at = 0;
  while ((at = pem.find(kBegin, at)) != std::string_view::npos) {
    const size_t end = pem.find(kEnd, at + kBegin.size());
    if (end == std::string_view::npos) break;
    const std::string_view block = pem.substr(at, end + kEnd.size() - at);
    at = end + kEnd.size();
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr) ||
        size == 0)
      continue;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr))
      continue;
    if (PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size))
      certs.push_back(own(cert));
  }
  return certs;
}

PinnedTrust::PinnedTrust(std::string_view pem) : certs_(readPemCertificates(pem)) {
  if (certs_.empty()) return;
  store_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (!store_) {
    certs_.clear();  // nothing can be pinned without a store: only the system's roots count
    return;
  }
  for (const Certificate& c : certs_) CertAddCertificateContextToStore(store_, c.get(), CERT_STORE_ADD_ALWAYS, nullptr);
}

PinnedTrust::~PinnedTrust() {
  if (store_) CertCloseStore(store_, 0);
}

bool PinnedTrust::isPinned(PCCERT_CONTEXT cert) const {
  for (const Certificate& c : certs_)
    if (c->cbCertEncoded == cert->cbCertEncoded &&
        std::memcmp(c->pbCertEncoded, cert->pbCertEncoded, cert->cbCertEncoded) == 0)
      return true;
  return false;
}

bool PinnedTrust::verifyServer(PCCERT_CONTEXT leaf, const std::wstring& host) const {
  if (!leaf) return false;
  // Where the chain may find its issuers: what the server sent, and the pinned CAs.
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (!extra) return false;
  if (leaf->hCertStore) CertAddStoreToCollection(extra, leaf->hCertStore, 0, 0);
  if (store_) CertAddStoreToCollection(extra, store_, 0, 0);

  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {serverAuth};
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // Issuers come from the stores and the system's cache, never fetched now: the exchange's
  // time limit is running (WinHTTP's own check has already fetched what it needed).
  const BOOL built =
      CertGetCertificateChain(nullptr, leaf, nullptr, extra, &para, CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain);
  CertCloseStore(extra, 0);
  if (!built || !chain) return false;

  bool ok = false;
  bool viaPinned = false;
  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  if (chain->cChain >= 1 && chain->rgpChain[0]->cElement >= 1) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    if (errors == CERT_TRUST_NO_ERROR) {
      ok = true;
    } else if (errors == CERT_TRUST_IS_UNTRUSTED_ROOT && isPinned(root)) {
      ok = true;
      viaPinned = true;
    }
  }
  if (ok) {
    // Validity and usage as the system judges a TLS server (the name is checked below); an
    // unknown root is let through only when it is the pinned CA.
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = viaPinned ? kIgnoreUnknownCa : 0;
    ssl.pwszServerName = nullptr;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = viaPinned ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    ok = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0 &&
         certificateNamesHost(leaf, host);
  }
  CertFreeCertificateChain(chain);
  return ok;
}

}  // namespace tarnel::net
