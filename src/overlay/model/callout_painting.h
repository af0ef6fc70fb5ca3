#pragma once
// Callouts in the house style: a white brush-stroke arrow with a faint soft shadow, and bold
// white caption text with a black outline. Export images and on-screen previews both paint
// through here, so what a view shows is what an export writes.

#include "base/task.h"
#include "overlay/model/photo_callout.h"

#include <QByteArray>
#include <QSizeF>

#include <stdexcept>
#include <string>
#include <vector>

class QPainter;

namespace korvel {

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

}  // namespace korvel
