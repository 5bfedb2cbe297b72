#include <openssl/evp.h>

#include "update/sha256.h"

namespace tarnel::update {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

bool Sha256::ready() const { return state_->ok; }

void Sha256::update(std::string_view bytes) {
  if (state_->ok && EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) state_->ok = false;
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx, digest, &n) != 1 || n != 32) return {};
  state_->ok = false;
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

}  // namespace tarnel::update
