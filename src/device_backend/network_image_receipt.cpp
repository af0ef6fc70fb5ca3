#include "device_backend/network_image_receipt.h"

#include "base/file_system_exception.h"
#include "base/process_pool.h"
#include "base/sha256.h"
#include "base/text_units.h"
#include "device_backend/device_assets.h"
#include "device_backend/device_state.h"
#include "device_backend/png_stream_check.h"
#include "runtime/short_lived_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace korvel {

namespace {

// What the old whole-image decode reported for every failure; peers show it as it stands.
constexpr const char* kUnreadable = "Unable to read image data";
constexpr unsigned char kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

QThreadPool& receiptPool() {
  // Two uploads of a transfer at a time, each with its three lanes.
  static QThreadPool* pool = newProcessPool(6);
  return *pool;
}

// `body` to run on any thread, once, followed by `done` on the calling thread's event loop.
std::function<void()> thenOnThisThread(std::function<void()> body, std::function<void()> done) {
  auto* receiver = new QObject;  // on the calling thread: the answer comes back there
  return [receiver, body = std::move(body), done = std::move(done)]() mutable {
    body();
    QMetaObject::invokeMethod(
        receiver,
        [receiver, done = std::move(done)] {
          done();
          receiver->deleteLater();
        },
        Qt::QueuedConnection);
  };
}

// Jobs run one after another on the receipt pool, in the order they were posted.
class SerialLane : public std::enable_shared_from_this<SerialLane> {
 public:
  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (running_) return;
    running_ = true;
    receiptPool().start([self = shared_from_this()] { self->drain(); });
  }

  // Runs `work` after every job posted before, and resumes the caller on its own thread.
  template <typename R>
  Task<R> run(std::function<R()> work) {
    auto start = [self = shared_from_this()](std::function<void()> body, std::function<void()> done) {
      self->post(thenOnThisThread(std::move(body), std::move(done)));
    };
    return detail::resolveFromWorker<R>(std::move(start), std::move(work));
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) {
          running_ = false;
          return;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
};

std::uint64_t decoderImageLimit() { return std::uint64_t(std::max(QImageReader::allocationLimit(), 0)) << 20; }

// libpng's progressive reader, fed piece by piece; rows are read and dropped. Its failures
// leave through longjmp, so nothing between the setjmp and libpng's calls owns a destructor.
class PngFeed {
 public:
  PngFeed() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngFeed::onError, &PngFeed::onWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
      failed_ = true;
      return;
    }
    png_set_progressive_read_fn(png_, this, &PngFeed::onInfo, &PngFeed::onRow, &PngFeed::onEnd);
    png_set_read_user_chunk_fn(png_, this, &PngFeed::onUnknownChunk);
  }
  ~PngFeed() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  PngFeed(const PngFeed&) = delete;
  PngFeed& operator=(const PngFeed&) = delete;

  void feed(const QByteArray& piece) {
    if (failed_ || ended_ || piece.isEmpty()) return;
    if (setjmp(png_jmpbuf(png_))) {
      failed_ = true;
      return;
    }
    png_process_data(png_, info_, reinterpret_cast<png_bytep>(const_cast<char*>(piece.constData())),
                     png_size_t(piece.size()));
  }
  // Decoded whole: every row of the image and its end.
  bool decoded() const { return !failed_ && ended_ && lastRow_; }

 private:
  static PngFeed* of(png_structp png) { return static_cast<PngFeed*>(png_get_progressive_ptr(png)); }
  static void onError(png_structp png, png_const_charp) {
    static_cast<PngFeed*>(png_get_error_ptr(png))->failed_ = true;
    png_longjmp(png, 1);
  }
  // libpng only warns of a fault in the image data once the rows are out: data past the last row
  // (after which it inflates nothing more, so the stream may never end) or a stream that fails
  // after it. A whole decode can fail on either, so the image is refused.
  static void onWarning(png_structp png, png_const_charp message) {
    if (std::strstr(message, "IDAT")) static_cast<PngFeed*>(png_get_error_ptr(png))->failed_ = true;
  }
  static void onInfo(png_structp png, png_infop info) {
    // The whole decode the check stands for would need the image in memory; one past the
    // decoder's allocation limit is refused as that decode refuses it.
    const std::uint64_t pixels = std::uint64_t(png_get_image_width(png, info)) * png_get_image_height(png, info);
    const std::uint64_t bytesPerPixel = png_get_bit_depth(png, info) == 16 ? 8 : 4;
    const std::uint64_t limit = decoderImageLimit();
    if (limit > 0 && pixels * bytesPerPixel > limit) png_error(png, "image too large");
    of(png)->finalPass_ = png_get_interlace_type(png, info) == PNG_INTERLACE_NONE ? 0 : 6;
    of(png)->height_ = png_get_image_height(png, info);
    png_set_interlace_handling(png);
    png_start_read_image(png);
  }
  // A zlib stream that ends before the rows do reaches the end all the same, where a whole decode
  // fails: only the call for the last row of the last pass shows that every row came. With the
  // interlace handling on, the last pass (never one libpng skips) calls for every row of the image.
  static void onRow(png_structp png, png_bytep, png_uint_32 row, int pass) {
    PngFeed* feed = of(png);
    if (pass == feed->finalPass_ && row + 1 == feed->height_) feed->lastRow_ = true;
  }
  static void onEnd(png_structp png, png_infop) { of(png)->ended_ = true; }
  // The progressive reader does not check the name of the first chunk after the image data, which
  // a whole decode refuses unless it is four ASCII letters. Any other unknown chunk is refused when
  // critical, as a whole decode refuses it, and dropped unread when not.
  static int onUnknownChunk(png_structp, png_unknown_chunkp chunk) {
    for (int i = 0; i < 4; ++i) {
      const png_byte c = chunk->name[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return -1;
    }
    return (chunk->name[0] & 0x20) != 0 ? 1 : -1;
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int finalPass_ = 0;
  png_uint_32 height_ = 0;
  bool lastRow_ = false;
  bool failed_ = false;
  bool ended_ = false;
};

// The PNG check, on its lane only: the quick check while it is sure, the decoder from the first
// byte once it is not. The pieces are kept (not copied) for the decoder until the quick check is in
// the image data; past it, where the bytes are written to a file, they are let go, and a late doubt
// is settled by the decoder over the file once it is flushed. Kept to the end, every image's
// pieces went at once: the memory went back to the system and the next image's pieces came from
// fresh pages, faulted in one by one as the socket was read into them.
class PngJudge {
 public:
  enum class Verdict { decodes, fails, askTheFile };

  // `fileHoldsBytes`: every piece is written to the file the decoder can read afterwards.
  explicit PngJudge(bool fileHoldsBytes) : fileHoldsBytes_(fileHoldsBytes) {}

  void feed(const QByteArray& piece) {
    if (piece.isEmpty() || late_) return;
    if (decoder_) {
      decoder_->feed(piece);
      return;
    }
    if (!letGo_) kept_.push_back(piece);
    quick_.feed(reinterpret_cast<const unsigned char*>(piece.constData()), std::size_t(piece.size()));
    if (quick_.unsure()) {
      if (letGo_) late_ = true;
      else handOver();
    } else if (fileHoldsBytes_ && !letGo_ && quick_.inImageData()) {
      kept_.clear();
      letGo_ = true;
    }
  }
  Verdict verdict() {
    if (!decoder_ && !late_ && quick_.decodes()) return Verdict::decodes;
    if (letGo_ && !decoder_) return Verdict::askTheFile;
    if (!decoder_) handOver();
    return decoder_->decoded() ? Verdict::decodes : Verdict::fails;
  }

 private:
  void handOver() {
    decoder_ = std::make_unique<PngFeed>();
    for (const QByteArray& piece : kept_) decoder_->feed(piece);
    kept_.clear();
  }

  const bool fileHoldsBytes_;
  PngStreamCheck quick_{decoderImageLimit()};
  std::vector<QByteArray> kept_;
  bool letGo_ = false;  // the pieces were let go: a doubt is settled over the file
  bool late_ = false;   // the quick check gave up after that
  std::unique_ptr<PngFeed> decoder_;
};

// SHA-256, on the hashing lane only.
struct Hashing {
  Sha256 sha;
  std::int64_t length = 0;
};

// Written data is handed to the disk in steps of this size as it arrives, so that the flush once
// the last piece is in waits for the tail only.
constexpr std::int64_t kWritebackStep = std::int64_t(256) << 10;

// Pieces go to the lanes in batches: a post to each lane for every piece read off a socket (often
// 64 KiB) would wake three pool threads for each. The hash, the longest lane, takes them every
// 256 KiB, so that little is left to hash once the last piece is in. The file and the PNG check
// take them every MiB: each post wakes a pool thread, and each direct write ends in a request to
// the device, which costs about the same for 256 KiB as for a MiB.
constexpr qsizetype kHashBatchBytes = 256 * 1024;
constexpr qsizetype kStoreBatchBytes = 1024 * 1024;

// Direct writes need their memory, offsets and lengths in whole blocks of the device; a page is a
// whole number of any device's blocks. A batch is a MiB and its last piece: the stage holds one
// whole, with the last piece read off a socket up to half a MiB, so that a batch is one write.
constexpr std::size_t kDirectBlock = 4096;
constexpr std::size_t kStageBytes = std::size_t(kStoreBatchBytes) * 3 / 2 + kDirectBlock;

// The staging buffers of direct writes, kept for the next image: a new one each time would be
// faulted in and zeroed page by page.
class StageBuffers {
 public:
  struct Free {
    void operator()(char* buffer) const { StageBuffers::instance().give(buffer); }
  };
  using Buffer = std::unique_ptr<char, Free>;

  static StageBuffers& instance() {
    static StageBuffers* buffers = new StageBuffers;
    return *buffers;
  }
  Buffer take() {
    {
      std::lock_guard lock(mutex_);
      if (!kept_.empty()) {
        char* buffer = kept_.back();
        kept_.pop_back();
        return Buffer(buffer);
      }
    }
    return Buffer(static_cast<char*>(std::aligned_alloc(kDirectBlock, kStageBytes)));
  }

 private:
  // Two uploads at a time, each with one; a few more for a peer that sends more at once.
  static constexpr std::size_t kMost = 6;
  void give(char* buffer) {
    std::lock_guard lock(mutex_);
    if (kept_.size() < kMost) kept_.push_back(buffer);
    else std::free(buffer);
  }
  std::mutex mutex_;
  std::vector<char*> kept_;
};

// The flush that makes the names in a folder last, shared by the images placed in it at the same
// time: one flush covers every name made in the folder before it started. An image joins the
// waiters only once its name is made, and the flush that answers it takes the waiters at its start,
// so each is answered by a flush that began after its name was made, and a failed flush fails
// every image it was to answer. One flush runs at a time a folder, and a waiter holds its thread
// no longer than a flush of its own would.
class FolderFlushes {
 public:
  static FolderFlushes& instance() {
    static FolderFlushes* flushes = new FolderFlushes;
    return *flushes;
  }

  // Call once the name of `file` is made; false with errno set when the flush failed.
  bool flushAfterNaming(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    auto waiter = std::make_shared<Waiter>();
    std::unique_lock lock(mutex_);
    folders_[folder].waiting.push_back(waiter);
    while (!waiter->answered) {
      // Looked up each time: a folder nobody waits on is let go, and made again when needed.
      Folder& f = folders_[folder];
      if (f.flushing) {
        changed_.wait(lock);
        continue;
      }
      f.flushing = true;  // holds the folder's entry until the answers are out
      std::vector<std::shared_ptr<Waiter>> covered = std::move(f.waiting);
      f.waiting.clear();
      lock.unlock();
      const bool ok = flushKorvelFolderOf(file);
      const int why = errno;
      lock.lock();
      for (const auto& w : covered) {
        w->answered = true;
        w->ok = ok;
        w->error = why;
      }
      f.flushing = false;
      changed_.notify_all();
    }
    if (auto it = folders_.find(folder); it != folders_.end() && !it->second.flushing && it->second.waiting.empty())
      folders_.erase(it);
    errno = waiter->error;
    return waiter->ok;
  }

 private:
  struct Waiter {
    bool answered = false;
    bool ok = false;
    int error = 0;
  };
  struct Folder {
    bool flushing = false;
    std::vector<std::shared_ptr<Waiter>> waiting;  // named since the running flush began
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<QString, Folder> folders_;
};

std::function<int(int)>& receivedFileFlush() {
  static std::function<int(int)> flush;
  return flush;
}

int flushReceivedFile(int fd) { return receivedFileFlush() ? receivedFileFlush()(fd) : ::fsync(fd); }

// A file made without a name is linked into place by its descriptor, through /proc. Once such a
// link fails for another reason than a file in the way, later images take a temporary name.
std::atomic<bool>& unnamedFilesLinkable() {
  static std::atomic<bool> linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

// The file being written, on the file lane only. Where the system offers it, the file has no name
// until it is kept: the folder then changes once an image (its link), not twice (a temporary name
// made, then renamed), so an image's folder flush waits less on the other upload's changes; and a
// power cut mid-write leaves nothing to clear away. Elsewhere it is a temporary file next to its
// place, renamed onto it.
//
// Where the file system takes them, the bytes go to the disk directly, past the page cache: the
// cache would take a new page for every 4 KiB received, zero it, copy into it and write it back
// later, the most work a receipt does beside its hash, for an image nobody reads back soon. They
// are staged in whole blocks; the tail under a block goes through the cache at the flush.
struct TemporaryFile {
  QString temporary;
  int fd = -1;
  bool unnamed = false;         // made without a name: `fd` stays open until the file is linked
  bool direct = false;          // opened for direct writes
  std::int64_t length = 0;
  std::int64_t handedOver = 0;  // bytes already sent on to the disk
  bool failed = false;          // the file could not be written: the image is refused, not stored half
  bool synced = false;          // every byte written and flushed to the disk
  StageBuffers::Buffer stage;   // direct writes only: bytes not yet written
  std::size_t staged = 0;

  TemporaryFile() = default;
  ~TemporaryFile() { close(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Direct writes first; a file system that refuses them is written through the cache.
  int openDirectFirst(const char* path, int flags) {
#ifdef O_DIRECT
    const int directFd = ::open(path, flags | O_DIRECT, 0644);
    if (directFd >= 0 || errno != EINVAL) {
      direct = directFd >= 0;
      return directFd;
    }
#endif
    direct = false;
    return ::open(path, flags, 0644);
  }

  void open() {
    const QString folder = QFileInfo(temporary).absolutePath();
    QDir().mkpath(folder);
#ifdef O_TMPFILE
    if (unnamedFilesLinkable().load()) {
      fd = openDirectFirst(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC);
      unnamed = fd >= 0;
      if (unnamed) return;
    }
#endif
    fd = openDirectFirst(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  }

  // Stops direct writes: for the tail, or on a file system that refuses them once writing.
  bool throughTheCache() {
#ifdef O_DIRECT
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) != 0) return false;
#endif
    direct = false;
    return true;
  }

  bool writeAll(const char* at, std::size_t left) {
    while (left > 0) {
      const ssize_t n = ::write(fd, at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && direct) {
        if (!throughTheCache()) return false;
        continue;
      }
      if (n <= 0) return false;
      at += n;
      left -= std::size_t(n);
      length += n;
    }
    return true;
  }

  bool ready() {
    if (failed) return false;
    if (fd < 0) {
      open();
      if (fd < 0) {
        failed = true;
        return false;
      }
      if (direct) {
        stage = StageBuffers::instance().take();
        if (!stage && !throughTheCache()) failed = true;
      }
    }
    return !failed;
  }

  // Writes the whole blocks staged; the rest stays staged.
  void writeStaged() {
    const std::size_t whole = staged / kDirectBlock * kDirectBlock;
    if (whole == 0) return;
    if (!writeAll(stage.get(), whole)) {
      failed = true;
      return;
    }
    staged -= whole;
    std::memmove(stage.get(), stage.get() + whole, staged);
  }

  void write(const QByteArray& piece) {
    if (!ready()) return;
    const char* at = piece.constData();
    std::size_t left = std::size_t(piece.size());
    while (direct && left > 0 && !failed) {
      const std::size_t n = std::min(left, kStageBytes - staged);
      std::memcpy(stage.get() + staged, at, n);
      staged += n;
      at += n;
      left -= n;
      if (staged == kStageBytes) writeStaged();
    }
    if (failed || left == 0) return;
    // Through the cache: what is staged goes first.
    if (staged > 0) {
      if (!writeAll(stage.get(), staged)) {
        failed = true;
        return;
      }
      staged = 0;
    }
    if (!writeAll(at, left)) {
      failed = true;
      return;
    }
    if (length - handedOver >= kWritebackStep) {
      // Starts the write-back without waiting for it; the flush at the end still waits for all of it.
      ::sync_file_range(fd, handedOver, length - handedOver, SYNC_FILE_RANGE_WRITE);
      handedOver = length;
    }
  }

  // After each batch: its whole blocks go now, not with the next batch.
  void writeBatchEnd() {
    if (direct && !failed && fd >= 0) writeStaged();
  }

  void flush() {
    if (fd < 0) return;
    if (!failed && staged > 0) {
      writeStaged();
      if (!failed && staged > 0 && !(throughTheCache() && writeAll(stage.get(), staged))) failed = true;
      staged = 0;
    }
    stage.reset();
    synced = !failed && flushReceivedFile(fd) == 0;
    if (unnamed && synced) return;  // its descriptor is what links it
    synced = ::close(fd) == 0 && synced;
    fd = -1;
  }

  // Puts the flushed file at `file`, replacing what is there; errno tells why it could not.
  bool place(const QString& file) {
    const QByteArray target = QFile::encodeName(file);
    const QByteArray named = QFile::encodeName(temporary);
    if (unnamed) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0) {
        close();
        return true;
      }
      // A link never replaces: a stored file that is not this image is replaced through a name
      // of its own and a rename, as below.
      const int why = errno;
      if (why != EEXIST) unnamedFilesLinkable().store(false);
      const bool linked = why == EEXIST &&
                          ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.constData(), AT_SYMLINK_FOLLOW) == 0;
      close();
      if (!linked) {
        errno = why;
        return false;
      }
    }
    // rename(2) replaces the old file in one step; QFile::rename would refuse an existing target.
    if (std::rename(named.constData(), target.constData()) == 0) return true;
    const int why = errno;
    QFile::remove(temporary);
    errno = why;
    return false;
  }

  // The decoder's verdict over the flushed file. One not written whole is taken as decoding: the
  // store refuses it as not written.
  bool decodes() const {
    if (!synced) return true;
    const QByteArray path = unnamed ? QByteArray("/proc/self/fd/") + QByteArray::number(fd) : QFile::encodeName(temporary);
    const int in = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    PngFeed feed;
    QByteArray block(qsizetype(kStoreBatchBytes), Qt::Uninitialized);
    for (;;) {
      const ssize_t n = ::read(in, block.data(), std::size_t(block.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      feed.feed(QByteArray::fromRawData(block.constData(), qsizetype(n)));
    }
    ::close(in);
    return feed.decoded();
  }

  // Leaves nothing behind.
  void remove() {
    close();
    if (!unnamed) QFile::remove(temporary);
  }
};

// Puts the flushed file in its place, on the file lane: false, and nothing left behind, when it
// could not be written whole.
bool storeFlushed(TemporaryFile& writing, const QString& file) {
  if (!writing.synced) {
    writing.remove();
    return false;
  }
  if (!writing.place(file)) throw FileSystemException("The file " + utf8(file) + " could not be replaced: " + std::strerror(errno));
  // The peer takes the answer as the image kept; the new name lasts only once its folder is flushed.
  // One that cannot be flushed is taken away again, so that the peer's next try sends it anew
  // rather than finding it stored.
  if (!FolderFlushes::instance().flushAfterNaming(file)) {
    const std::string why = std::strerror(errno);
    QFile::remove(file);
    throw FileSystemException("The folder of " + utf8(file) + " could not be flushed: " + why);
  }
  return true;
}

// The end of a receipt: each lane's last job arrives here, and the last to arrive concludes on its
// own thread: the outcome, and the store of an accepted image where no file is in its place yet,
// so that neither the calling thread nor another lane takes a turn between the checks and the
// store. The file lane's flush is one of the jobs that arrive, and nothing is posted to that lane
// while a receipt ends, so the file is the concluding thread's alone.
struct Ending {
  std::atomic<int> left;
  std::function<void()> conclude;  // set before any lane arrives
  // Each set by its lane before it arrives.
  std::int64_t length = 0;
  std::string digest;
  PngJudge::Verdict verdict = PngJudge::Verdict::fails;

  explicit Ending(int lanes) : left(lanes) {}
  void arrive() {
    if (left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::function<void()> last = std::move(conclude);  // it holds this ending: let go once run
    conclude = nullptr;
    last();
  }
};

}  // namespace

struct NetworkImageReceipt::State {
  QString file;
  bool write = false;
  std::shared_ptr<SerialLane> hashLane = std::make_shared<SerialLane>();
  std::shared_ptr<SerialLane> fileLane = std::make_shared<SerialLane>();
  std::shared_ptr<SerialLane> pngLane = std::make_shared<SerialLane>();
  std::shared_ptr<Hashing> hashing = std::make_shared<Hashing>();
  std::shared_ptr<TemporaryFile> writing = std::make_shared<TemporaryFile>();
  std::shared_ptr<PngJudge> decoding;
  QByteArray head;  // the first eight bytes, for the signature
  std::vector<QByteArray> hashBatch;  // pieces not yet handed to the hash
  qsizetype hashBatchBytes = 0;
  std::vector<QByteArray> storeBatch;  // pieces not yet handed to the file and the PNG check
  qsizetype storeBatchBytes = 0;
  bool finished = false;
  bool kept = false;
  bool discarded = false;
};

NetworkImageReceipt::NetworkImageReceipt(QString file, bool write) : state_(std::make_shared<State>()) {
  state_->file = std::move(file);
  state_->write = write;
  state_->decoding = std::make_shared<PngJudge>(write);
  if (write)
    state_->writing->temporary = state_->file + QStringLiteral(".") + qtext(newKorvelRecordId()) + QStringLiteral(".tmp");
}

NetworkImageReceipt::~NetworkImageReceipt() {
  if (!state_->kept) discard();
}

void NetworkImageReceipt::append(QByteArray piece) {
  if (state_->finished || piece.isEmpty()) return;
  if (state_->head.size() < 8) state_->head.append(piece.left(8 - state_->head.size()));
  state_->hashBatchBytes += piece.size();
  state_->hashBatch.push_back(piece);
  state_->storeBatchBytes += piece.size();
  state_->storeBatch.push_back(std::move(piece));
  if (state_->hashBatchBytes >= kHashBatchBytes) postToHash();
  if (state_->storeBatchBytes >= kStoreBatchBytes) postToStore();
}

void NetworkImageReceipt::postToHash() {
  if (state_->hashBatch.empty()) return;
  auto batch = std::make_shared<const std::vector<QByteArray>>(std::move(state_->hashBatch));
  state_->hashBatch.clear();
  state_->hashBatchBytes = 0;
  std::shared_ptr<Hashing> hashing = state_->hashing;
  state_->hashLane->post([hashing, batch] {
    for (const QByteArray& piece : *batch) {
      hashing->length += piece.size();
      hashing->sha.add(piece);
    }
  });
}

void NetworkImageReceipt::postToStore() {
  if (state_->storeBatch.empty()) return;
  auto batch = std::make_shared<const std::vector<QByteArray>>(std::move(state_->storeBatch));
  state_->storeBatch.clear();
  state_->storeBatchBytes = 0;
  if (state_->write) {
    std::shared_ptr<TemporaryFile> writing = state_->writing;
    state_->fileLane->post([writing, batch] {
      for (const QByteArray& piece : *batch) writing->write(piece);
      writing->writeBatchEnd();
    });
  }
  std::shared_ptr<PngJudge> decoding = state_->decoding;
  state_->pngLane->post([decoding, batch] {
    for (const QByteArray& piece : *batch) decoding->feed(piece);
  });
}

Task<NetworkImageReceipt::Outcome> NetworkImageReceipt::finish(Acceptance accept) {
  postToHash();
  postToStore();
  state_->finished = true;
  const bool writes = state_->write && !state_->discarded;
  auto ending = std::make_shared<Ending>(writes ? 3 : 2);
  std::shared_ptr<TemporaryFile> writing = state_->writing;
  const QString file = state_->file;
  const bool signature =
      state_->head.size() == 8 && std::memcmp(state_->head.constData(), kPngSignature, sizeof kPngSignature) == 0;
  // After the file's flush.
  std::function<Outcome()> concluding = [ending, writing, file, writes, signature, accept = std::move(accept)] {
    bool decoded = ending->verdict == PngJudge::Verdict::decodes;
    if (ending->verdict == PngJudge::Verdict::askTheFile) decoded = writing->decodes();
    Outcome outcome;
    outcome.length = ending->length;
    outcome.pngSignature = signature;
    outcome.digest = ending->digest;
    outcome.decodeError = decoded ? std::string() : std::string(kUnreadable);
    outcome.writes = writes;
    // A file in the place already is left to the caller, who looks at what it holds.
    if (accept && writes && writing->synced && accept(outcome) && !QFileInfo::exists(file))
      outcome.kept = storeFlushed(*writing, file);
    return outcome;
  };
  std::shared_ptr<SerialLane> hashLane = state_->hashLane, pngLane = state_->pngLane, fileLane = state_->fileLane;
  std::shared_ptr<Hashing> hashing = state_->hashing;
  std::shared_ptr<PngJudge> decoding = state_->decoding;
  // All posted before any is awaited: the lanes end side by side, and the file's flush overlaps
  // the checks.
  auto start = [=](std::function<void()> body, std::function<void()> done) {
    ending->conclude = thenOnThisThread(std::move(body), std::move(done));
    hashLane->post([ending, hashing] {
      ending->length = hashing->length;
      ending->digest = hashing->sha.finishHex();
      ending->arrive();
    });
    pngLane->post([ending, decoding] {
      ending->verdict = decoding->verdict();
      ending->arrive();
    });
    if (writes)
      fileLane->post([ending, writing] {
        writing->flush();
        ending->arrive();
      });
  };
  Task<Outcome> concluded = detail::resolveFromWorker<Outcome>(std::move(start), std::move(concluding));
  Outcome outcome = co_await std::move(concluded);
  if (outcome.kept) state_->kept = true;
  co_return outcome;
}

Task<bool> NetworkImageReceipt::keep() {
  if (!state_->write || state_->discarded) throw FileSystemException("The image " + utf8(state_->file) + " was not written.");
  state_->kept = true;
  std::shared_ptr<TemporaryFile> writing = state_->writing;
  const QString file = state_->file;
  std::function<bool()> renaming = [writing, file] { return storeFlushed(*writing, file); };
  Task<bool> renamed = state_->fileLane->run<bool>(std::move(renaming));
  co_return co_await std::move(renamed);
}

void NetworkImageReceipt::discard() {
  if (state_->discarded || state_->kept) return;
  state_->discarded = true;
  state_->finished = true;
  state_->hashBatch.clear();
  state_->storeBatch.clear();
  if (!state_->write) return;
  std::shared_ptr<TemporaryFile> writing = state_->writing;
  state_->fileLane->post([writing] { writing->remove(); });
}

Task<> NetworkImageReceipt::drop() {
  discard();
  std::function<bool()> after = [] { return true; };
  Task<bool> removed = state_->fileLane->run<bool>(std::move(after));  // after the removal posted above
  co_await std::move(removed);
}

void setNetworkImageFileFlushForTests(std::function<int(int fd)> flush) { receivedFileFlush() = std::move(flush); }

std::string networkPngDecodeError(const QByteArray& bytes) {
  PngFeed feed;
  feed.feed(bytes);
  return feed.decoded() ? std::string() : std::string(kUnreadable);
}

}  // namespace korvel
