#pragma once
// Callouts in the house style: a white brush-stroke arrow with a faint soft shadow, and bold
// white caption text with a black outline. Export images and on-screen previews both paint
// through here, so what a view shows is what an export writes.

#include "base/task.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/photo_callout.h"

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QSizeF>
#include <QTransform>

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

namespace korvel {

namespace detail {
// Blurs an Alpha8 mask in place with a Gaussian of `sigma` pixels (radius 3 sigma), the edges
// reading as empty: the arrows' shadows.
void blurMask(QImage& mask, double sigma);
}  // namespace detail

// Paints the callouts in list order, scaled from the 1080-unit reference canvas to `frame`.
// Each arrow is painted before its own caption, so a later arrow can cover an earlier caption.
void paintCallouts(QPainter& painter, QSizeF frame, const std::vector<PhotoCallout>& callouts);

// The photo with its callouts as PNG, at the photo's pixel size. Fails with "Could not render
// the text preview." when encoding yields nothing, and with a sentence when the bytes are no image.
Task<QByteArray> renderPhotoCallouts(QByteArray imageBytes, std::vector<PhotoCallout> callouts);

// Shades the three TikTok interface zones (top band, bottom band, right action rail); only the
// editors draw these, above the callouts, never into rendered images.
void paintTikTokSafeZones(QPainter& painter, QSizeF size);

// The callouts a preview shows. It keeps their JSON text, so a preview repaints only when the
// callouts really changed, whatever records it was handed.
class CalloutPainter {
 public:
  // Returns whether the callouts differ from the previous ones (the view must repaint).
  bool setCallouts(std::vector<PhotoCallout> callouts);
  const std::vector<PhotoCallout>& callouts() const { return callouts_; }
  void paint(QPainter& painter, QSizeF size) const { paintCallouts(painter, size, callouts_); }

 private:
  std::vector<PhotoCallout> callouts_;
  std::string json_ = "[]";
};


// The editors' canvases paint callouts through pictures: each arrow with its shadow and each
// caption (outline and fill, turned) is drawn once at the painter's device scale and reused while
// it stays the same. A caption's picture does not depend on where the caption stands, so a drag
// moves a picture instead of stroking glyphs again; it lands within half a device pixel of where
// paintCallouts would draw it. Only pictures that meet the painter's clip are drawn, so a canvas
// that repaints the rectangle a drag touched pays for that rectangle alone.
//
// Pictures are made in a worker: stroking a long caption's outline takes tens of milliseconds.
// Until a callout's new picture is there, its previous one stands in (an edited text shows its
// last text), and a callout seen for the first time is left out; `ready` is told when pictures
// arrive, so the canvas paints again.
class CalloutSprites {
 public:
  CalloutSprites();
  ~CalloutSprites();
  CalloutSprites(const CalloutSprites&) = delete;
  CalloutSprites& operator=(const CalloutSprites&) = delete;

  // Paints like paintCallouts. A painter that turns or shears falls back to paintCallouts.
  void paint(QPainter& painter, QSizeF frame, const std::vector<PhotoCallout>& callouts);
  // Told on this thread when pictures the last paints missed have been made.
  void setReady(std::function<void()> ready);
  // Makes missing pictures within paint, on the calling thread.
  void setBuildInline(bool value) { inline_ = value; }
  // Every picture the last paint wanted was there.
  bool complete() const { return complete_; }
  // The layout (frame units) a caption is kept with, as calloutLayout(callout, frame) gives it; none
  // while it is first measured in the worker. A paint keeps the layout of every caption it draws.
  std::optional<CalloutLayout> keptLayout(const PhotoCallout& callout, QSizeF frame) const;
  // Pictures being made now.
  bool building() const;

  // What one callout covers on `frame` (frame units), `margin` more on every side: its arrow and
  // shadow, its caption and outline, or both.
  static QRectF arrowCoverage(const PhotoCallout& callout, QSizeF frame, double margin = 0);
  static QRectF captionCoverage(const PhotoCallout& callout, QSizeF frame, double margin = 0);
  static QRectF coverage(const PhotoCallout& callout, QSizeF frame, double margin = 0) {
    return arrowCoverage(callout, frame, margin) | captionCoverage(callout, frame, margin);
  }
  // Pictures made since the cache was made, and pictures kept now.
  std::int64_t built() const;
  std::size_t kept() const;

  struct Sprite {
    QImage image;
    QPointF offset;  // the image's top left from the anchor, in device pixels
    std::int64_t used = 0;
  };
  struct Shared;

 private:
  // Also each caption's layout, kept while paints ask for it: measuring twenty captions' lines took
  // a few milliseconds of every paint. A caption seen for the first time is measured in the worker.
  std::shared_ptr<Shared> shared_;
  // The picture each callout (by place and part) was last drawn with, which stands in for it.
  std::unordered_map<std::size_t, std::string> shown_;
  std::int64_t pass_ = 0;
  bool inline_ = false;
  bool complete_ = true;
};

}  // namespace korvel
