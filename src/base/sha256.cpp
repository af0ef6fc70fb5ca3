/*
 * Hashes through OpenSSL's EVP calls, either piece by piece over one context or in a single call.
 * In the piecewise form failed_ carries every error forward: once it is set, add does nothing and
 * finish returns empty.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

namespace korvel {

namespace {

std::string lowerHex(const QByteArray& bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(std::size_t(bytes.size()) * 2, '0');
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    // char may be signed: without the cast, bytes from 0x80 up could give a negative index into
    // hex.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out[std::size_t(2 * i)] = hex[byte >> 4];
    out[std::size_t(2 * i + 1)] = hex[byte & 15];
  }
  return out;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  failed_ = !context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::add(const void* data, std::size_t size) {
  // An empty piece cannot change the digest, so a null pointer with size 0 stops here.
  if (failed_ || size == 0) return;
  failed_ = EVP_DigestUpdate(context_, data, size) != 1;
}

QByteArray Sha256::finish() {
  if (failed_) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Set before the final call, so a later add or finish never reaches the spent context.
  failed_ = true;  // a context is finished once
  if (EVP_DigestFinal_ex(context_, digest, &length) != 1) return {};
  return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

std::string Sha256::finishHex() { return lowerHex(finish()); }

QByteArray Sha256::of(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1) return {};
  return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

std::string Sha256::hexOf(const void* data, std::size_t size) { return lowerHex(of(data, size)); }

}  // namespace korvel
