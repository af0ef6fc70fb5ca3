#pragma once
// The loading machine behind every preview view (slides, covers, files). It shows the cache's
// memory copy in the frame it is built in (decoded before, or decoded at once while the frame's
// share of decoding lasts and no scroll is active; else the worker decodes it, so a scroll never
// holds a frame), defers any slower read until the view was first seen
// on screen, keeps the last good picture while a newer one loads, retries once when asked to,
// and after a decode error evicts the entry once and loads it again. It holds decoded pictures
// only: bytes become a picture once they decode at the decode width, so the view never shows a
// blank or its placeholder between an old picture and a new one. No window is needed: views
// bind to it, tests drive it.

#include "base/clock.h"
#include "base/task.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class CachedThumbnail final : public QObject {
  Q_OBJECT

 public:
  using Bytes = std::optional<QByteArray>;
  // Reads or renders the preview; `current` answers whether the view still wants it.
  using Fetch = std::function<Task<Bytes>(std::function<bool()> current)>;
  // Drops the cached entry so that the next fetch renders again.
  using Invalidate = std::function<Task<>()>;
  // What a picture is decoded for: the decode width, and the view's size in device pixels with
  // its fit. With a size the picture is cut to the view's shape and scaled to it where it is
  // decoded, so a frame draws it unscaled and uploads no more than it shows; an empty size keeps
  // the picture as decoded at the decode width.
  // A picture drawn on a card turned by `tilt` degrees (a frame `margin` wide around the view, with
  // its fill, corner radius and border; device pixels) comes as one upright picture of the turned
  // card: the software renderer draws a turned picture span by span over its threads each frame,
  // an upright one in one copy.
  struct Mount {
    double tilt = 0;
    int margin = 0;
    double radius = 0;
    QRgb fill = 0;
    QRgb border = 0;
    double borderWidth = 0;
    bool shown() const { return tilt != 0 || margin > 0; }
    bool operator==(const Mount&) const = default;
  };
  struct Target {
    int width = 360;
    QSize drawn;
    bool cover = true;
    // No tilt and no margin: the picture alone.
    Mount mount = {};
    bool operator==(const Target&) const = default;
  };
  // Decoding for a target: null is a decode error. The synchronous one serves memory copies in
  // the frame of the build when it has their picture at hand (none: not at hand, decode later);
  // the other decodes memory copies it had not and fetched bytes (a worker by default).
  using DecodeNow = std::function<std::optional<QImage>(const QByteArray& bytes, const Target& target)>;
  using Decode = std::function<Task<QImage>(QByteArray bytes, Target target)>;

  struct Config {
    std::string requestIdentity;  // a change restarts the load
    std::string displayIdentity;  // a change also drops the picture on screen
    Bytes initialBytes;           // the memory copy found while building
    Fetch fetch;
    Invalidate invalidate;
    std::int64_t connectionGeneration = 0;
    int decodeWidth = 360;
    QSize drawnSize;    // the view in device pixels; empty: not laid out, or drawn as decoded
    bool cover = true;  // cropped to fill the view, else fitted inside it
    Mount mount;        // the card the picture is drawn on; with a view size only
    std::optional<Duration> retryDelay;
    Target target() const { return {decodeWidth, drawnSize, cover, mount}; }
  };

  struct Decoders {
    DecodeNow now;  // none: decodeWithinFrame
    Decode later;   // none: decodeCachedInWorker, dropped once the load it was for is over
  };

  explicit CachedThumbnail(Config config, Decoders decoders = {}, QObject* parent = nullptr);
  ~CachedThumbnail() override;

  // The caller rebuilt the view with new values.
  void configure(Config next);
  // The placeholder was first painted inside the visible clip for this load generation.
  void painted(std::int64_t generation);
  // Ends every pending callback; the view is going.
  void dispose();

  const QImage& image() const { return image_; }
  // Whether the picture on screen is a card (a newer target's may still be decoding).
  bool mountedImage() const { return !image_.isNull() && imageMounted_; }
  bool hasPicture() const { return !image_.isNull(); }
  bool failed() const { return failed_; }
  bool invalidated() const { return invalidated_; }
  std::int64_t loadGeneration() const { return generation_; }
  bool fetchDeferred() const { return deferred_; }
  bool retryPending() const;
  const Config& config() const { return config_; }

  // The process's decoded pictures, by bytes and target; the same bytes decode once a target.
  static QImage decodeCached(const QByteArray& bytes, const Target& target);
  static QImage decodeCached(const QByteArray& bytes, int width) { return decodeCached(bytes, Target{width, QSize(), true}); }
  // The picture of these bytes for this target when one was decoded already; never decodes.
  static std::optional<QImage> findDecoded(const QByteArray& bytes, const Target& target);
  static std::optional<QImage> findDecoded(const QByteArray& bytes, int width) { return findDecoded(bytes, Target{width, QSize(), true}); }
  // The same, else decoded here while the decodes of the last 16 ms took under 3 ms; none when
  // the frame's share is spent or a scroll is active (the worker decodes it then).
  static std::optional<QImage> decodeWithinFrame(const QByteArray& bytes, const Target& target);
  // Decoded on the decode workers (a few reused threads), kept in that cache.
  static Task<QImage> decodeCachedInWorker(QByteArray bytes, Target target);
  static Task<QImage> decodeCachedInWorker(QByteArray bytes, int width) {
    return decodeCachedInWorker(std::move(bytes), Target{width, QSize(), true});
  }
  // A decoded picture cut and scaled for the view: cover keeps the centre at the view's shape,
  // contain fits it inside; never scaled up. Opaque pictures come back in the format drawing
  // takes without converting. With a mount (and a view size) it is the turned card with the
  // picture filling the view on it, upright, the size of the card's bounds.
  static QImage fitted(QImage image, const Target& target);
  // The turned card of `mount` with the view's place on it filled with `tile`, as `fitted` makes
  // it for a picture of that one colour: the card of a photo still to come.
  static QImage emptyCard(QSize drawn, const Mount& mount, const QColor& tile);
  static void clearDecodedCache();
  // Fetches started in the process, for measurements and the App's walk.
  static std::int64_t fetchCount();
  // Pictures decoded in the process, on the UI thread and on the decode workers, for measurements.
  struct DecodeCount {
    std::int64_t uiThread = 0;
    std::int64_t workers = 0;
  };
  static DecodeCount decodeCount();

 Q_SIGNALS:
  // The picture, the failure or the load generation changed.
  void changed();

 private:
  struct Alive;
  void start(bool allowRetry, bool skipCached);
  void runFetch(std::int64_t generation, bool allowRetry);
  void fail(std::int64_t generation, bool allowRetry);
  void show(std::int64_t generation, QByteArray bytes, bool now);
  void decodeError(std::int64_t generation);
  Decode laterDecoder() const;
  // A new load: the decodes asked for the last one are no longer wanted.
  void nextWanted();
  static Task<> fetchOn(std::shared_ptr<Alive> alive, CachedThumbnail* self, std::int64_t generation, bool allowRetry,
                        Fetch fetch, std::function<bool()> current);
  static Task<> decodeOn(std::shared_ptr<Alive> alive, CachedThumbnail* self, std::int64_t generation, QByteArray bytes,
                         Target target, Decode decode);
  static Task<> invalidateOn(std::shared_ptr<Alive> alive, CachedThumbnail* self, std::int64_t generation,
                             std::string request, Invalidate invalidate);

  Config config_;
  Decoders decoders_;
  std::shared_ptr<Alive> alive_;
  QImage image_;
  bool imageMounted_ = false;
  std::optional<QByteArray> bytes_;
  std::int64_t generation_ = 0;
  bool failed_ = false;
  bool invalidated_ = false;
  bool deferred_ = false;
  bool deferredAllowRetry_ = true;
  std::unique_ptr<Timer> retry_;
  std::shared_ptr<std::atomic<bool>> wanted_;  // read by the decode workers
};

}  // namespace korvel
