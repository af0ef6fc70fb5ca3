#include "cloud_workspace/cloud_lan_identity.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

namespace korvel::testing {
namespace {

constexpr std::int64_t kNow = 1'800'000'000LL * 1'000'000 + 123'456;

TEST(TlsIdentity, TheCertificateIsASelfSignedKorvelLanRsa2048OneForThirtyDaysWithOnlyEmptyBasicConstraints) {
  const TlsIdentity identity = newTlsIdentity(kNow);

  const auto parsed = QSslCertificate::fromData(QByteArray::fromStdString(identity.certificatePem), QSsl::Pem);
  ASSERT_EQ(parsed.size(), 1);
  const QSslCertificate& certificate = parsed.front();
  EXPECT_EQ(certificate.subjectInfo(QSslCertificate::CommonName), QStringList{"Korvel LAN"});
  EXPECT_EQ(certificate.issuerInfo(QSslCertificate::CommonName), QStringList{"Korvel LAN"});
  EXPECT_EQ(certificate.subjectInfoAttributes().size(), 1) << "the common name only";
  EXPECT_TRUE(certificate.isSelfSigned());
  EXPECT_EQ(certificate.version(), "3");
  EXPECT_EQ(certificate.effectiveDate().toSecsSinceEpoch(), 1'800'000'000LL - 300);
  EXPECT_EQ(certificate.expiryDate().toSecsSinceEpoch(), 1'800'000'000LL - 300 + 2'592'000);
  EXPECT_EQ(identity.expires, (1'800'000'000LL - 300 + 2'592'000) * 1'000'000);
  EXPECT_EQ(identity.certificateSha256, certificate.digest(QCryptographicHash::Sha256).toHex().toStdString());
  ASSERT_EQ(certificate.extensions().size(), 1);
  const QSslCertificateExtension extension = certificate.extensions().front();
  EXPECT_EQ(extension.oid(), "2.5.29.19");
  EXPECT_TRUE(extension.isCritical());

  // The key: RSA 2048 with exponent 65,537, the private half in PKCS #1 form and matching.
  EXPECT_TRUE(identity.privateKeyPem.starts_with("-----BEGIN RSA PRIVATE KEY-----")) << identity.privateKeyPem.substr(0, 40);
  const QSslKey key(QByteArray::fromStdString(identity.privateKeyPem), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
  ASSERT_FALSE(key.isNull());
  EXPECT_EQ(key.length(), 2048);

  BIO* bio = BIO_new_mem_buf(identity.certificatePem.data(), int(identity.certificatePem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(x, nullptr);
  BIGNUM* exponent = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(X509_get0_pubkey(x), OSSL_PKEY_PARAM_RSA_E, &exponent), 1);
  EXPECT_EQ(BN_get_word(exponent), 65537u);
  BN_free(exponent);
  // The extension's value is an empty sequence: no CA flag, no path length.
  X509_EXTENSION* constraints = X509_get_ext(x, X509_get_ext_by_NID(x, NID_basic_constraints, -1));
  ASSERT_NE(constraints, nullptr);
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(constraints);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value)).toHex(),
            "3000");
  const long serial = ASN1_INTEGER_get(X509_get0_serialNumber(x));
  EXPECT_GE(serial, 1);
  EXPECT_LE(serial, 2'147'483'648L);
  EXPECT_EQ(X509_get_signature_nid(x), NID_sha256WithRSAEncryption);
  EVP_PKEY* privateKey = nullptr;
  BIO* keyBio = BIO_new_mem_buf(identity.privateKeyPem.data(), int(identity.privateKeyPem.size()));
  privateKey = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  BIO_free(keyBio);
  ASSERT_NE(privateKey, nullptr);
  EXPECT_EQ(X509_check_private_key(x, privateKey), 1);
  EVP_PKEY_free(privateKey);
  X509_free(x);

  // Each identity is its own.
  EXPECT_NE(newTlsIdentity(kNow).certificateSha256, identity.certificateSha256);
}

TEST(TlsIdentity, ItIsRenewedWhenADayOrLessOfValidityIsLeft) {
  constexpr std::int64_t day = 86'400'000'000LL;
  TlsIdentity identity;
  identity.expires = kNow + 30 * day;
  const std::vector<std::pair<std::int64_t, bool>> cases{
      {kNow, false}, {kNow + 29 * day - 1, false}, {kNow + 29 * day, true}, {kNow + 31 * day, true}};
  for (const auto& [now, renew] : cases) EXPECT_EQ(tlsIdentityNeedsRenewal(identity, now), renew) << now;
  EXPECT_TRUE(tlsIdentityNeedsRenewal(std::nullopt, kNow));
}

}  // namespace
}  // namespace korvel::testing
