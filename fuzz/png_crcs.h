#pragma once
// For the PNG readers' targets: the same bytes with every chunk's CRC made right (zlib's), so that
// mutations reach past the CRC check into the stream and the rows.

#include <QByteArray>

#include <zlib.h>

#include <cstddef>

namespace korvel::fuzz {

inline QByteArray withCrcsMended(QByteArray bytes) {
  auto* p = reinterpret_cast<uchar*>(bytes.data());
  const std::size_t size = std::size_t(bytes.size());
  std::size_t at = 8;
  while (size >= 12 && at <= size - 12) {
    const quint32 length = quint32(p[at]) << 24 | quint32(p[at + 1]) << 16 | quint32(p[at + 2]) << 8 | p[at + 3];
    if (length > size - 12 - at) break;
    const uLong crc = crc32(0L, p + at + 4, uInt(length + 4));
    for (int i = 0; i < 4; ++i) p[at + 8 + length + std::size_t(i)] = uchar(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return bytes;
}

}  // namespace korvel::fuzz
