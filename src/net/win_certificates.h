// Certificates on Windows: PEM text read into certificate contexts, and the check of a
// server's chain that trusts a pinned CA in addition to the system's store.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::net {

using Certificate = std::shared_ptr<const CERT_CONTEXT>;

// Every PEM "CERTIFICATE" block of `pem` that decodes to an X.509 certificate, in order.
std::vector<Certificate> readPemCertificates(std::string_view pem);

// Whether the certificate is for `host`: an IP address (v4 or v6) must equal one of its
// subject alternative IP addresses; a name must equal one of its alternative DNS names (any
// letter case), where "*." as the whole first label stands for exactly one label of a name
// of three labels or more. A certificate without alternative names is matched by its
// subject's common name, as libcurl does.
bool certificateNamesHost(PCCERT_CONTEXT cert, const std::wstring& host);

class PinnedTrust {
 public:
  explicit PinnedTrust(std::string_view pem);
  ~PinnedTrust();
  PinnedTrust(const PinnedTrust&) = delete;
  PinnedTrust& operator=(const PinnedTrust&) = delete;

  bool empty() const { return certs_.empty(); }

  // True when `leaf` (with the certificates the server sent beside it) chains to a root the
  // system trusts, or to one of the pinned CAs as its root and fails on nothing but that
  // root being unknown to the system; the chain passes the system's SSL server policy
  // (validity, usage); and `leaf` names `host` (certificateNamesHost).
  bool verifyServer(PCCERT_CONTEXT leaf, const std::wstring& host) const;

 private:
  bool isPinned(PCCERT_CONTEXT cert) const;

  std::vector<Certificate> certs_;
  HCERTSTORE store_ = nullptr;  // in memory, holding certs_
};

}  // namespace tarnel::net
