#pragma once
// The loader of one stored project photo read through the Korvel API (/assets/<id> or a derived
// view of it). Views that show the photo count as its owners; when the last one leaves, loads of
// the photo still under way stop at their next checkpoint, so photos scrolled off the screen stop
// using the network and the decoder. Reads and decodes of every photo in the process pass two
// shared queues that let two photos work at once; the photo in focus on the review screen goes
// first and may take a third read slot. A load ends with the first frame.
//
// Everything here runs on the UI thread; only the default decoder works in a worker of its own.

#include "base/task.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace korvel {

class KorvelApi;

inline constexpr const char* kPhotoLeftScreen = "Photo left the visible screen.";
inline constexpr const char* kPhotoConnectionChanged = "Photo connection changed before loading finished.";
inline constexpr const char* kSlowFirstFrameEvent = "image.slow_first_frame";
inline constexpr int kSlowFirstFrameMs = 250;

// (bytes, requested size) -> the first frame. A requested size with a zero side keeps the
// stored aspect ratio; an empty one decodes at the stored size. Fails with the decoder's error.
using PhotoDecoder = std::function<Task<QImage>(QByteArray bytes, QSize requested)>;

// The first frame with QImageReader, on the calling thread; FormatException with the reader's
// own text when the bytes do not decode.
QImage decodeFirstFrame(const QByteArray& bytes, QSize requested);
// decodeFirstFrame in a short-lived worker.
Task<QImage> decodeFirstFrameInWorker(QByteArray bytes, QSize requested);

class KorvelPhotoImage {
 public:
  // Takes the API's image cache scope now.
  KorvelPhotoImage(std::shared_ptr<KorvelApi> api, std::string path, int attempt);
  // With a scope read earlier (an image request carries it); `api` may be null, and then every
  // load fails as a changed connection.
  KorvelPhotoImage(std::shared_ptr<KorvelApi> api, std::string path, int attempt, std::string cacheScope);

  const std::shared_ptr<KorvelApi>& api() const { return api_; }
  const std::string& path() const { return path_; }
  int attempt() const { return attempt_; }
  const std::string& cacheScope() const { return cacheScope_; }

  // Scope, path (exact text) and attempt; the API is not part of it.
  bool operator==(const KorvelPhotoImage& other) const;
  std::size_t hash() const;
  std::string toString() const;

  // Owners of equal photos count together.
  int retain() const;
  // The last release abandons every load of an equal photo under way; a release without a
  // retain does so at once.
  void release() const;

  // The first frame of the photo. Fails with StateException kPhotoLeftScreen or
  // kPhotoConnectionChanged at a checkpoint, with the API's error when the read fails, and with
  // the decoder's error when the bytes do not decode. None: the process's decoder.
  Task<QImage> load(QSize requested = {}, PhotoDecoder decode = {}) const;

  // What a load reads: a retry of a 1080 or 1440 view falls back to its base asset.
  std::string readPath() const;

  // The process-wide tables and queues, for tests and measurements.
  static int ownerCount(const KorvelPhotoImage& photo);
  // Loads of the photo under way (their release signals), or -1 when the photo has no entry.
  static int pendingLoads(const KorvelPhotoImage& photo);
  struct QueueState {
    int active = 0;
    int waiting = 0;
  };
  static QueueState loadQueue();
  static QueueState decodeQueue();
  // The decoder a load uses when it is given none; none restores decodeFirstFrameInWorker.
  static void setProcessDecoder(PhotoDecoder decode);

 private:
  struct Released {
    bool set = false;
  };
  friend struct PhotoLoad;

  std::shared_ptr<KorvelApi> api_;
  std::string path_;
  int attempt_ = 0;
  std::string cacheScope_;
  std::shared_ptr<Released> released_;  // copies of one provider share it
};

struct KorvelPhotoImageHash {
  std::size_t operator()(const KorvelPhotoImage& photo) const { return photo.hash(); }
};

}  // namespace korvel
