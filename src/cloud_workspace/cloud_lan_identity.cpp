/*
 * Builds a self-signed TLS certificate and its key in memory with OpenSSL, and tells when such an
 * identity is due for replacement. A fresh key signs a request, whose subject and public key are
 * then copied into the certificate; the same subject serves as issuer and the same key signs it.
 * Each OpenSSL step is checked, and the first failure throws, so a caller gets a complete identity
 * or none. The expiry handed back comes from the same start second as the certificate's own end
 * date, and the renewal check relies on that.
 */
#include "cloud_workspace/cloud_lan_identity.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace korvel {

namespace {

// Starting the validity 300 s in the past lets a device whose clock runs up to five minutes behind
// accept a new certificate.
constexpr std::int64_t kBackdateSeconds = 300;
constexpr std::int64_t kValiditySeconds = 2'592'000;  // 30 days
constexpr std::int64_t kRenewBeforeMicros = 86'400'000'000LL;

// The free function is a template argument, so the deleter holds no state. Since `require` throws
// midway, these owners are what release the objects already made.
template <typename T, void (*Free)(T*)>
struct Freeing {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freeing<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freeing<X509, X509_free>>;
using Request = std::unique_ptr<X509_REQ, Freeing<X509_REQ, X509_REQ_free>>;
using Name = std::unique_ptr<X509_NAME, Freeing<X509_NAME, X509_NAME_free>>;
using Bio = std::unique_ptr<BIO, Freeing<BIO, BIO_free_all>>;
using Constraints = std::unique_ptr<BASIC_CONSTRAINTS, Freeing<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freeing<X509_EXTENSION, X509_EXTENSION_free>>;
using Number = std::unique_ptr<ASN1_INTEGER, Freeing<ASN1_INTEGER, ASN1_INTEGER_free>>;
using BigNumber = std::unique_ptr<BIGNUM, Freeing<BIGNUM, BN_free>>;

void require(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("Could not make the LAN certificate: ") + step + ".");
}

// Copies the bytes out, because the pointer refers to memory the BIO still owns and frees with
// itself. An empty BIO gives an empty string.
std::string text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, std::size_t(size)) : std::string();
}

// 1 to 2^31, from the secure generator.
Number serial() {
  unsigned char bytes[4];
  require(RAND_bytes(bytes, sizeof bytes) == 1, "random serial");
  // The modulo drops the top bit and the + 1 keeps the serial from being zero: bytes FF FF FF FF
  // give 2,147,483,647 + 1 = 2,147,483,648, and 00 00 00 00 gives 1.
  const std::uint64_t value =
      ((std::uint64_t(bytes[0]) << 24 | std::uint64_t(bytes[1]) << 16 | std::uint64_t(bytes[2]) << 8 | bytes[3]) %
       2'147'483'648ULL) + 1;
  BigNumber number(BN_new());
  require(number && BN_set_word(number.get(), value) == 1, "serial number");
  Number result(BN_to_ASN1_INTEGER(number.get(), nullptr));
  require(result != nullptr, "serial number");
  return result;
}

}  // namespace

TlsIdentity newTlsIdentity(std::int64_t nowMicros) {
  Key key(EVP_RSA_gen(2048));  // public exponent 65,537
  require(key != nullptr, "RSA key");

  Name subject(X509_NAME_new());
  require(subject && X509_NAME_add_entry_by_txt(subject.get(), "CN", MBSTRING_UTF8,
                                                reinterpret_cast<const unsigned char*>("Korvel LAN"), -1, -1, 0) == 1,
          "subject");
  Request request(X509_REQ_new());
  require(request && X509_REQ_set_subject_name(request.get(), subject.get()) == 1 &&
              X509_REQ_set_pubkey(request.get(), key.get()) == 1 &&
              X509_REQ_sign(request.get(), key.get(), EVP_sha256()) > 0,
          "signing request");

  // Whole seconds, as certificate times have no fractions. With now at 1,000,000 s the validity
  // runs from 999,700 to 3,591,700 s, and `expires` becomes 3,591,700,000,000.
  const std::int64_t notBefore = nowMicros / 1'000'000 - kBackdateSeconds;
  Certificate certificate(X509_new());
  require(certificate != nullptr, "certificate");
  X509* x = certificate.get();
  Number number = serial();
  EVP_PKEY* requested = X509_REQ_get0_pubkey(request.get());
  require(X509_set_version(x, X509_VERSION_3) == 1 && X509_set_serialNumber(x, number.get()) == 1 &&
              X509_set_subject_name(x, X509_REQ_get_subject_name(request.get())) == 1 &&
              X509_set_issuer_name(x, X509_REQ_get_subject_name(request.get())) == 1 && requested &&
              X509_set_pubkey(x, requested) == 1 &&
              ASN1_TIME_set(X509_getm_notBefore(x), time_t(notBefore)) != nullptr &&
              ASN1_TIME_set(X509_getm_notAfter(x), time_t(notBefore + kValiditySeconds)) != nullptr,
          "certificate fields");
  // Basic constraints, critical, with neither a CA flag nor a path length: an empty sequence.
  Constraints constraints(BASIC_CONSTRAINTS_new());
  require(constraints != nullptr, "basic constraints");
  Extension extension(X509V3_EXT_i2d(NID_basic_constraints, 1, constraints.get()));
  require(extension && X509_add_ext(x, extension.get(), -1) == 1, "basic constraints");
  // Signing comes after every field and the extension, since the signature covers them; a later
  // change would invalidate it. Success is the signature's length, hence > 0 and not == 1.
  require(X509_sign(x, key.get(), EVP_sha256()) > 0, "signature");

  TlsIdentity identity;
  Bio certificateText(BIO_new(BIO_s_mem()));
  require(certificateText && PEM_write_bio_X509(certificateText.get(), x) == 1, "certificate text");
  identity.certificatePem = text(certificateText.get());
  Bio keyText(BIO_new(BIO_s_mem()));
  require(keyText && PEM_write_bio_PrivateKey_traditional(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                                          nullptr) == 1,
          "key text");
  identity.privateKeyPem = text(keyText.get());

  // Given a null pointer, i2d_X509 allocates the buffer itself. QByteArray takes its own copy, so
  // the buffer can be freed before hashing.
  unsigned char* der = nullptr;
  const int size = i2d_X509(x, &der);
  require(size > 0, "certificate bytes");
  const QByteArray bytes(reinterpret_cast<const char*>(der), size);
  OPENSSL_free(der);
  identity.certificateSha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
  identity.expires = (notBefore + kValiditySeconds) * 1'000'000;
  return identity;
}

// The bound is inclusive: an identity with exactly 24 hours left is already renewed.
bool tlsIdentityNeedsRenewal(const std::optional<TlsIdentity>& identity, std::int64_t nowMicros) {
  return !identity || identity->expires <= nowMicros + kRenewBeforeMicros;
}

}  // namespace korvel
