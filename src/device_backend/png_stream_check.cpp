#include "device_backend/png_stream_check.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace korvel {

namespace {

constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// libpng's default limits on a row's pixels and on rows.
constexpr std::uint32_t kMaxSide = 1'000'000;
// Chunks other than the image data: small enough for any limit of the decoder's, and few.
constexpr std::uint32_t kMaxOtherChunk = 1'000'000;
constexpr int kMaxAncillaryChunks = 64;
constexpr std::size_t kInflateStep = 64 * 1024;

std::uint32_t bigEndian(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool named(const unsigned char* type, std::string_view name) { return std::memcmp(type, name.data(), 4) == 0; }

// libpng refuses a chunk whose name holds anything but ASCII letters.
bool isChunkName(const unsigned char* type) {
  return std::all_of(type, type + 4, [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Ancillary chunks whose faults the decoder only warns of; any other is left to it.
bool knownAncillary(const unsigned char* type) {
  for (std::string_view name : {"tEXt", "zTXt", "iTXt", "tIME", "pHYs", "gAMA", "cHRM", "sRGB", "iCCP", "eXIf"})
    if (named(type, name)) return true;
  return false;
}

// libpng's bound on one IDAT chunk: the rows with the stream's own overhead.
std::uint64_t idatLimit(std::uint64_t rowStride, std::uint64_t rows) {
  const std::uint64_t all = rowStride * rows;
  return all + 6 + 5 * (all / std::min<std::uint64_t>(rowStride, 32566) + 1);
}

}  // namespace

struct PngStreamCheck::Inflater {
  z_stream stream{};
  bool open = false;
  unsigned char out[kInflateStep];

  // Raw: the zlib wrapper is read here.
  explicit Inflater(int windowBits) { open = inflateInit2(&stream, -windowBits) == Z_OK; }
  ~Inflater() {
    if (open) inflateEnd(&stream);
  }
};

PngStreamCheck::PngStreamCheck(std::uint64_t imageByteLimit) : imageByteLimit_(imageByteLimit) {}
PngStreamCheck::~PngStreamCheck() = default;

void PngStreamCheck::feed(const unsigned char* data, std::size_t size) {
  while (size > 0 && !unsure_) {
    if (ended_) {
      giveUp();  // bytes after the end
      return;
    }
    std::size_t n = 0;
    switch (stage_) {
      case Stage::signature:
      case Stage::chunkHead:
      case Stage::chunkCrc: {
        const std::size_t want = stage_ == Stage::chunkCrc ? 4 : 8;
        n = std::min(size, want - heldSize_);
        std::memcpy(held_ + heldSize_, data, n);
        heldSize_ += n;
        if (heldSize_ < want) break;
        heldSize_ = 0;
        if (stage_ == Stage::signature) {
          if (std::memcmp(held_, kSignature, 8) != 0) giveUp();
          stage_ = Stage::chunkHead;
        } else if (stage_ == Stage::chunkHead) {
          chunkLength_ = bigEndian(held_);
          std::memcpy(chunkType_, held_ + 4, 4);
          if (!startChunk()) {
            giveUp();
            break;
          }
          crc_ = libdeflate_crc32(0, chunkType_, 4);
          chunkLeft_ = chunkLength_;
          stage_ = chunkLength_ > 0 ? Stage::chunkData : Stage::chunkCrc;
        } else {
          if (bigEndian(held_) != crc_ || !endChunk()) giveUp();
          stage_ = Stage::chunkHead;
        }
        break;
      }
      case Stage::chunkData:
        n = std::min<std::size_t>(size, chunkLeft_);
        crc_ = libdeflate_crc32(crc_, data, n);
        chunkData(data, n);
        chunkLeft_ -= std::uint32_t(n);
        if (chunkLeft_ == 0) stage_ = Stage::chunkCrc;
        break;
    }
    data += n;
    size -= n;
  }
}

bool PngStreamCheck::startChunk() {
  if (chunkLength_ > 0x7fffffffu || !isChunkName(chunkType_)) return false;
  if (!header_) return named(chunkType_, "IHDR") && chunkLength_ == 13;
  if (named(chunkType_, "IDAT")) {
    if (afterIdat_ || chunkLength_ == 0 || chunkLength_ > idatLimit(rowStride_, streamBytes_ / rowStride_)) return false;
    idatSeen_ = true;
    return true;
  }
  if (idatSeen_) afterIdat_ = true;
  if (named(chunkType_, "IEND")) return chunkLength_ == 0 && idatSeen_;
  return knownAncillary(chunkType_) && chunkLength_ <= kMaxOtherChunk && ++ancillaryChunks_ <= kMaxAncillaryChunks;
}

void PngStreamCheck::chunkData(const unsigned char* data, std::size_t size) {
  if (named(chunkType_, "IHDR")) {
    std::memcpy(ihdr_ + (chunkLength_ - chunkLeft_), data, size);
  } else if (named(chunkType_, "IDAT")) {
    imageData(data, size);
  }
}

bool PngStreamCheck::endChunk() {
  if (named(chunkType_, "IEND")) {
    if (!streamEnded_ || trailerSize_ != 4) return false;
    ended_ = true;
    return true;
  }
  if (!named(chunkType_, "IHDR")) return true;
  const std::uint32_t width = bigEndian(ihdr_), height = bigEndian(ihdr_ + 4);
  const unsigned char depth = ihdr_[8], colour = ihdr_[9];
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
  if (depth != 8 || (colour != 2 && colour != 6) || ihdr_[10] != 0 || ihdr_[11] != 0 || ihdr_[12] != 0) return false;
  // The decoder's allocation for the image, 4 bytes a pixel at this depth.
  if (imageByteLimit_ > 0 && std::uint64_t(width) * height * 4 > imageByteLimit_) return false;
  rowStride_ = std::uint64_t(width) * (colour == 6 ? 4 : 3) + 1;
  streamBytes_ = rowStride_ * height;
  header_ = true;
  return true;
}

void PngStreamCheck::imageData(const unsigned char* data, std::size_t size) {
  while (size > 0 && zlibHeadSize_ < 2) {
    zlibHead_[zlibHeadSize_++] = *data++;
    --size;
    if (zlibHeadSize_ == 2) {
      // Deflate with no preset dictionary. A window smaller than 32 KiB only where it holds all
      // the rows: past that, whether a distance fits it depends on how the output is cut up.
      const unsigned cmf = zlibHead_[0], flg = zlibHead_[1];
      const int windowBits = int(cmf >> 4) + 8;
      if ((cmf & 0x0f) != 8 || windowBits > 15 || (windowBits < 15 && streamBytes_ > (std::uint64_t(1) << windowBits)) ||
          (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) {
        giveUp();
        return;
      }
      inflater_ = std::make_unique<Inflater>(windowBits);
      if (!inflater_->open) {
        giveUp();
        return;
      }
    }
  }
  if (streamEnded_) {
    // The stream's Adler-32 and nothing after it.
    if (size > 4 - trailerSize_) {
      giveUp();
      return;
    }
    std::memcpy(trailer_ + trailerSize_, data, size);
    trailerSize_ += size;
    if (trailerSize_ == 4 && bigEndian(trailer_) != adler_) giveUp();
    return;
  }
  if (size == 0) return;
  z_stream& z = inflater_->stream;
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = uInt(size);
  for (;;) {
    z.next_out = inflater_->out;
    z.avail_out = uInt(kInflateStep);
    const int result = inflate(&z, Z_NO_FLUSH);
    inflated(inflater_->out, kInflateStep - z.avail_out);
    if (unsure_) return;
    if (result == Z_STREAM_END) {
      streamEnded_ = true;
      if (inflatedBytes_ != streamBytes_) {
        giveUp();
        return;
      }
      const std::size_t rest = z.avail_in;
      if (rest > 0) imageData(z.next_in, rest);
      return;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) {
      giveUp();
      return;
    }
    if (z.avail_in == 0 && z.avail_out > 0) return;  // all taken in; more comes with the next bytes
    if (result == Z_BUF_ERROR) return;
  }
}

void PngStreamCheck::inflated(const unsigned char* data, std::size_t size) {
  if (size == 0) return;
  if (inflatedBytes_ + size > streamBytes_) {
    giveUp();
    return;
  }
  adler_ = libdeflate_adler32(adler_, data, size);
  // Each row starts with its filter type, 0 to 4; the decoder refuses any other.
  const std::uint64_t at = inflatedBytes_;
  for (std::uint64_t row = (at + rowStride_ - 1) / rowStride_ * rowStride_; row < at + size; row += rowStride_) {
    if (data[row - at] > 4) {
      giveUp();
      return;
    }
  }
  inflatedBytes_ += size;
}

}  // namespace korvel
