#include <windows.h>
#include <bcrypt.h>

#include "update/sha256.h"

namespace tarnel::update {

struct Sha256::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.ok = BCryptOpenAlgorithmProvider(&s.alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
         BCryptCreateHash(s.alg, &s.hash, nullptr, 0, nullptr, 0, 0) >= 0;
}

Sha256::~Sha256() {
  if (state_->hash) BCryptDestroyHash(state_->hash);
  if (state_->alg) BCryptCloseAlgorithmProvider(state_->alg, 0);
}

bool Sha256::ready() const { return state_->ok; }

void Sha256::update(std::string_view bytes) {
  while (state_->ok && !bytes.empty()) {
    const ULONG n = static_cast<ULONG>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size());
    if (BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0) < 0)
      state_->ok = false;
    bytes.remove_prefix(n);
  }
}

std::string Sha256::hex() {
  unsigned char digest[32];
  if (!state_->ok || BCryptFinishHash(state_->hash, digest, sizeof digest, 0) < 0) return {};
  state_->ok = false;
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace tarnel::update
