#pragma once
// The LAN media server's self-signed certificate and key. Other devices of the account trust
// exactly this certificate through the fingerprint the heartbeat registers, so nothing about it
// is kept on disk: every account scope makes its own, and renews it a day before it ends.

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

struct TlsIdentity {
  std::string certificatePem;
  std::string privateKeyPem;      // PKCS #1
  std::string certificateSha256;  // lowercase hex of the certificate's DER bytes
  std::int64_t expires = 0;       // end of validity, microseconds since the epoch
};

// An RSA-2048 key and a certificate for "Korvel LAN", valid from 300 s before `nowMicros` for
// 30 days. Slow (key generation): run it on a short-lived worker. Throws std::runtime_error when
// OpenSSL fails.
TlsIdentity newTlsIdentity(std::int64_t nowMicros);

// None, or one whose validity does not reach beyond a day from now.
bool tlsIdentityNeedsRenewal(const std::optional<TlsIdentity>& identity, std::int64_t nowMicros);

}  // namespace korvel
