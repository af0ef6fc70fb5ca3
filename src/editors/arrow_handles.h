#pragma once
// Where an arrow's three handles are shown on the photo frame and what a press near an arrow
// hits. Points are logical pixels of the photo as shown.

#include "overlay/model/photo_callout.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <string>
#include <string_view>

namespace korvel {

// The handle keys in their fixed order; "arrow" names the whole arrow.
inline constexpr std::array<std::string_view, 3> kArrowHandleKeys{"start", "curve", "end"};

// Start, curve (the control point) and end, in that order.
using HandlePositions = std::array<QPointF, 3>;

// A handle's box is 56 px square; a press within 28 px of its centre grabs it.
inline constexpr double kHandleBox = 56;
inline constexpr double kHandleReach = 28;
inline constexpr double kArrowBodyReach = 24;
inline constexpr double kArrowReach = 20;

// The index of a handle key in HandlePositions; "end" for any other key.
int arrowHandleIndex(std::string_view key);

// Sets the start ("start"), control ("curve") or end (any other key) of the arrow.
void setArrowPoint(CalloutArrow& arrow, std::string_view key, QPointF unitPoint);

// The three points of the arrow in frame pixels.
HandlePositions arrowPoints(const CalloutArrow& arrow, QSizeF frame);

// Keeps the handles 28 px inside the frame and, where the frame leaves room, 56 px apart in x
// or y, searching rings of 58 px steps around a handle that would cover an earlier one.
HandlePositions arrowHandlePositions(const HandlePositions& points, QSizeF frame);

// The 56 px box of a handle shown at `center`, kept inside the frame.
QRectF handleBox(QPointF center, QSizeF frame);

// True when `point` lies within `reach` px of the quadratic curve through the three points,
// sampled at 41 steps.
bool arrowBodyContains(const HandlePositions& points, QPointF point, double reach = kArrowBodyReach);

}  // namespace korvel
