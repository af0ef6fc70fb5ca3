#include "overlay/model/export_buffers.h"

#include "overlay/model/export_border_repair.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace korvel {

namespace {

// A slideshow renders up to eight photos at once; more kept than that would never be used.
constexpr std::size_t kKeptBuffers = 12;
constexpr std::size_t kKeptBytes = std::size_t(512) << 20;
// Each buffer carries its capacity and whether it is a mapping of its own ahead of its first
// byte, which stays 16-byte aligned.
constexpr std::size_t kHeader = 16;
// Sizes rounded up to this step, so that compressed rows of nearby sizes share buffers.
constexpr std::size_t kStep = std::size_t(256) << 10;
// Buffers of a megabyte or more (a photo's joined image data, its pixels) are mapped on whole huge
// pages: the first touch of a fresh 4 KiB page costs a fault, some 3 ms for a decoded 1080 × 1920
// photo, against about 0.2 ms on 2 MiB pages.
// Where huge pages are not to be had the mapping simply keeps small ones.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

struct Pool {
  std::mutex mutex;
  int leases = 0;
  std::vector<unsigned char*> kept;  // each behind its header
  std::size_t keptBytes = 0;
};

Pool& pool() {
  static auto* shared = new Pool();  // never destroyed: images may be let go at exit
  return *shared;
}

std::size_t capacityOf(const unsigned char* block) { return *reinterpret_cast<const std::size_t*>(block); }
bool isMapped(const unsigned char* block) { return reinterpret_cast<const std::size_t*>(block)[1] != 0; }

// A block of kHeader + capacity bytes on huge-page boundaries, or null.
unsigned char* mapBlock(std::size_t capacity) {
  const std::size_t length = kHeader + capacity;
  const std::size_t spare = kHugePage - 4096;
  void* mapped = mmap(nullptr, length + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  if (const std::uintptr_t end = start + length + spare; end > aligned + length)
    munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  auto* block = reinterpret_cast<unsigned char*>(aligned);
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void freeBlock(unsigned char* block) {
  if (isMapped(block)) munmap(block, kHeader + capacityOf(block));
  else std::free(block);
}

void releaseImage(void* buffer) { detail::giveExportBuffer(static_cast<unsigned char*>(buffer)); }

}  // namespace

ExportBufferLease::ExportBufferLease() {
  std::lock_guard lock(pool().mutex);
  ++pool().leases;
}

ExportBufferLease::~ExportBufferLease() {
  std::vector<unsigned char*> freed;
  {
    std::lock_guard lock(pool().mutex);
    if (--pool().leases > 0) return;
    freed.swap(pool().kept);
    pool().keptBytes = 0;
  }
  for (unsigned char* block : freed) freeBlock(block);
}

namespace detail {

std::size_t keptExportBuffers() {
  std::lock_guard lock(pool().mutex);
  return pool().kept.size();
}

std::size_t keptExportBufferBytes() {
  std::lock_guard lock(pool().mutex);
  return pool().keptBytes;
}

unsigned char* takeExportBuffer(std::size_t bytes) {
  if (bytes == 0 || bytes > std::size_t(-1) / 2) return nullptr;
  {
    // The smallest kept buffer that holds `bytes` without wasting more than their size again.
    std::lock_guard lock(pool().mutex);
    std::vector<unsigned char*>& kept = pool().kept;
    std::size_t best = kept.size();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const std::size_t capacity = capacityOf(kept[i]);
      if (capacity >= bytes && capacity / 2 <= bytes && (best == kept.size() || capacity < capacityOf(kept[best])))
        best = i;
    }
    if (best < kept.size()) {
      unsigned char* block = kept[best];
      kept[best] = kept.back();
      kept.pop_back();
      pool().keptBytes -= capacityOf(block);
      return block + kHeader;
    }
  }
  const bool mapped = kHeader + bytes >= kHugePage / 2;
  const std::size_t capacity = mapped ? (kHeader + bytes + kHugePage - 1) / kHugePage * kHugePage - kHeader
                                      : (bytes + kStep - 1) / kStep * kStep;
  auto* block = mapped ? mapBlock(capacity) : static_cast<unsigned char*>(std::malloc(kHeader + capacity));
  if (!block) return nullptr;
  reinterpret_cast<std::size_t*>(block)[0] = capacity;
  reinterpret_cast<std::size_t*>(block)[1] = mapped ? 1 : 0;
  return block + kHeader;
}

void giveExportBuffer(unsigned char* buffer) {
  if (!buffer) return;
  unsigned char* block = buffer - kHeader;
  {
    std::lock_guard lock(pool().mutex);
    Pool& shared = pool();
    const std::size_t capacity = capacityOf(block);
    if (shared.leases > 0 && shared.kept.size() < kKeptBuffers && shared.keptBytes + capacity <= kKeptBytes) {
      shared.kept.push_back(block);
      shared.keptBytes += capacity;
      return;
    }
  }
  freeBlock(block);
}

void preferHugePages(void* data, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~std::uintptr_t(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

QImage takeExportImage(int width, int height, QImage::Format format) {
  if (width <= 0 || height <= 0) return {};
  const std::size_t bytesPerLine = std::size_t(width) * 4;
  unsigned char* buffer = takeExportBuffer(bytesPerLine * std::size_t(height));
  if (!buffer) return {};
  QImage image(buffer, width, height, qsizetype(bytesPerLine), format, releaseImage, buffer);
  if (image.isNull()) giveExportBuffer(buffer);
  return image;
}

}  // namespace detail

}  // namespace korvel
