#pragma once
// A quick verdict on a PNG fed piece by piece, for the common photo: 8-bit RGB or RGBA, not
// interlaced, with only the image's own chunks and a few well-known ancillary ones. It checks
// what decoding such a file can fail on (each chunk's CRC, the order of the chunks, the zlib
// stream inflated to exactly the rows' bytes with its Adler-32, each row's filter type) without
// unfiltering a pixel, which cannot fail. It only ever says "decodes": anything it is not sure of
// (another format, any fault) is left to the decoder.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvel {

class PngStreamCheck {
 public:
  // `imageByteLimit`: the most bytes the decoder would allocate for the image (0: no limit); a
  // larger image is left to the decoder, which refuses it.
  explicit PngStreamCheck(std::uint64_t imageByteLimit);
  ~PngStreamCheck();
  PngStreamCheck(const PngStreamCheck&) = delete;
  PngStreamCheck& operator=(const PngStreamCheck&) = delete;

  // The next bytes of the file; ignored once unsure.
  void feed(const unsigned char* data, std::size_t size);
  // Nothing more can make this check say "decodes": the decoder must judge the file.
  bool unsure() const { return unsure_; }
  // Every byte so far fits a plain PNG that ended with its IEND chunk and a whole, valid image.
  bool decodes() const { return !unsure_ && ended_; }
  // The header and the chunks before the image data passed: what is still to come is the image data
  // and the chunks after it.
  bool inImageData() const { return idatSeen_; }

 private:
  enum class Stage { signature, chunkHead, chunkData, chunkCrc };
  struct Inflater;

  void giveUp() { unsure_ = true; }
  bool startChunk();
  void chunkData(const unsigned char* data, std::size_t size);
  bool endChunk();
  void imageData(const unsigned char* data, std::size_t size);
  void inflated(const unsigned char* data, std::size_t size);

  std::uint64_t imageByteLimit_;
  Stage stage_ = Stage::signature;
  unsigned char held_[8] = {};  // a signature, chunk head or CRC being gathered
  std::size_t heldSize_ = 0;
  unsigned char ihdr_[13] = {};
  std::uint32_t chunkLength_ = 0;
  std::uint32_t chunkLeft_ = 0;
  unsigned char chunkType_[4] = {};
  std::uint32_t crc_ = 0;
  int ancillaryChunks_ = 0;
  bool header_ = false;
  bool idatSeen_ = false;
  bool afterIdat_ = false;
  bool ended_ = false;
  bool unsure_ = false;

  // The image data stream.
  std::uint64_t rowStride_ = 0;   // a row's bytes with its filter type
  std::uint64_t streamBytes_ = 0; // what all rows take
  std::uint64_t inflatedBytes_ = 0;
  unsigned char zlibHead_[2] = {};
  std::size_t zlibHeadSize_ = 0;
  unsigned char trailer_[4] = {};
  std::size_t trailerSize_ = 0;
  bool streamEnded_ = false;
  std::uint32_t adler_ = 1;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace korvel
