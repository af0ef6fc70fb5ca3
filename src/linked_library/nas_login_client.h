#pragma once
// The NAS sign-in protocol on the device's side: prove that an address is a compatible NAS and
// learn its certificate, then trade the owner's connection code and a device name for a device
// record. Nothing is stored here, and every connection opened is closed before returning.

#include "api/korvel_api.h"
#include "base/task.h"
#include "linked_library/nas_connection.h"
#include "linked_library/nearby_mac.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace korvel {

namespace nas_login_texts {
inline constexpr const char* kNoCertificate = "The NAS did not provide a certificate.";
inline constexpr const char* kNotCompatible = "This address is not a compatible Korvel NAS.";
inline constexpr const char* kEnterCode = "Enter the 12-character NAS connection code.";
inline constexpr const char* kDeviceName = "Use a device name with letters, numbers, spaces or hyphens.";
inline constexpr const char* kIdentityChanged = "The NAS identity changed. Search again before connecting.";
}  // namespace nas_login_texts

// The two labels of the proof; the NAS back end uses the same texts.
inline constexpr const char* kNasCodeLabel = "korvel-nas-code-v1:";
inline constexpr const char* kNasProofLabel = "korvel-nas-proof-v1";

// The TLS connection of the certificate probe was refused, timed out or broke.
class NasTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NasLoginClient {
 public:
  // The typed address as the client reaches it: https, port 8789 unless one is written.
  static std::string normalisedAddress(const std::string& typed);
  // Whitespace and "-" removed, upper case.
  static std::string normalisedCode(const std::string& typed);

  static Task<NearbyMac> identify(std::string address);
  static Task<std::shared_ptr<NasConnection>> login(NearbyMac nas, std::string code, std::string deviceName);
  // Pinned to the NAS's certificate, with an empty token.
  static std::shared_ptr<KorvelApi> client(const NearbyMac& nas);
};

std::string nasLoginProof(const std::string& code, const std::string& id, const std::string& fp,
                          const std::string& challenge, const std::string& nonce, const std::string& deviceName);

// The DER bytes of the certificate a TLS server presents, read without trusting or sending anything.
Task<QByteArray> presentedCertificate(QString host, quint16 port);

}  // namespace korvel
