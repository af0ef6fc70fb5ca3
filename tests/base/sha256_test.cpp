#include "base/sha256.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

// Bytes fed as they arrive, in pieces that cross OpenSSL's 64-byte blocks or are empty, end in
// the digest of the whole.
TEST(Sha256, PiecesEndInTheDigestOfTheWhole) {
  QByteArray bytes(200'003, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + 7) & 0xff);
  const std::string whole = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
  const std::vector<std::vector<qsizetype>> splits = {
      {},             // all at once
      {1, 63, 64},    // inside, up to and across the first blocks
      {0, 0, 65537},  // empty pieces first
      {100'000, 100'003},
  };
  for (const auto& split : splits) {
    Sha256 hash;
    qsizetype at = 0;
    for (qsizetype size : split) {
      hash.add(bytes.mid(at, size));
      at += size;
    }
    hash.add(bytes.mid(at));
    EXPECT_EQ(hash.finishHex(), whole) << split.size() << " pieces";
  }
  EXPECT_EQ(Sha256::hexOf(bytes.constData(), std::size_t(bytes.size())), whole);
  EXPECT_EQ(Sha256::hexOf("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A finished digest is not finished again into the digest of nothing: a second read is empty.
TEST(Sha256, FinishesOnce) {
  Sha256 hash;
  hash.add(QByteArrayLiteral("abc"));
  EXPECT_EQ(hash.finishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash.finish(), QByteArray());
  hash.add(QByteArrayLiteral("more"));
  EXPECT_EQ(hash.finishHex(), "");
}

}  // namespace
}  // namespace korvel
