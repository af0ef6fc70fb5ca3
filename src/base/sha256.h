#pragma once

#include <QByteArray>

#include <cstddef>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace korvel {

// SHA-256 on OpenSSL's implementation, which uses the processor's SHA instructions where it has
// them: several times the speed of Qt's own on the photos hashed while they move.
// Fed piece by piece as bytes arrive or are read; a failure of the library ends in an empty result,
// never in a digest of part of the bytes.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const void* data, std::size_t size);
  void add(const QByteArray& bytes) { add(bytes.constData(), std::size_t(bytes.size())); }
  // The 32 bytes of the digest, or empty if hashing failed; once only.
  QByteArray finish();
  // The same as lowercase hex.
  std::string finishHex();

  static QByteArray of(const void* data, std::size_t size);
  static QByteArray of(const QByteArray& bytes) { return of(bytes.constData(), std::size_t(bytes.size())); }
  static std::string hexOf(const void* data, std::size_t size);

 private:
  EVP_MD_CTX* context_ = nullptr;
  bool failed_ = false;
};

}  // namespace korvel
