#pragma once
// The last resort for a caption the order search found no room for: the free spot nearest its
// planned centre inside the caption safe regions, at the given size, with its text or the
// flowed text, a list of widths and a small tilt. Only the caption moves; the arrow is kept.

#include "base/task.h"
#include "overlay/model/photo_callout.h"
#include "overlay/placement/placement_work.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace korvel::placement {

// placedBoxes: the placed captions' boxes (px, with their margin); obstacles: unit rectangles;
// size: the text size as a fraction of the width. None when no spot is free.
Task<std::optional<PhotoCallout>> compactCalloutWork(PlacementPacer& pacer, PhotoCallout callout,
                                                     std::vector<QRectF> placedBoxes, std::vector<QRectF> obstacles,
                                                     std::vector<PhotoCallout> placedCallouts, double size);

// Some word (a run of characters that are not white space) starts on one laid-out line and
// ends on another.
bool breaksWord(const QString& text, double fontSize, double maxLineWidth);

}  // namespace korvel::placement
