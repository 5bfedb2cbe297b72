// SHA-256 of a stream of bytes, from the platform's own cryptography (OpenSSL on Linux,
// CNG on Windows): what a downloaded installer is checked against before it is run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarnel::update {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the platform could not start the digest; update and hex then do nothing.
  bool ready() const;
  void update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; empty when something failed. Ends the digest.
  std::string hex();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tarnel::update
