// The server's own certificate: made once, self-signed, for localhost and 127.0.0.1.
#pragma once

#include <string>

namespace tarnel::server {

// Makes DIR/cert.pem and DIR/key.pem (mode 0600) unless both exist. Throws with the reason
// when only one exists or the files cannot be written.
void ensureCertificate(const std::string& dir);

}  // namespace tarnel::server
