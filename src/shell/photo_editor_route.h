#pragma once
// The page route that opens a photo editor from photo review: the photo flies between the
// review's photo and the editor's frame while the rest of the page fades in late, and the page
// takes no touches while either transition runs. Reduced motion shows it at once.

#include "views/route_host.h"

#include <QRectF>
#include <string>

namespace korvel {

inline constexpr int kPhotoEditorTransitionMs = 540;
inline constexpr int kPhotoEditorReverseMs = 360;
// The page's fade runs over this part of the route's animation.
inline constexpr double kPhotoEditorChromeStart = 0.22;

// PhotoEditorRoute's options under the route name.
RouteOptions photoEditorRoute(std::string name);

// The page's opacity at the route's animation value t (0 gone, 1 in place): nothing before 22 %,
// then ease-out cubic to fully shown.
double photoEditorChromeOpacity(double t);

// Where the photo flies at progress t: on the straight line from the source's scene rectangle
// (t = 0) to the editor's (t = 1).
QRectF photoEditorFlightRect(const QRectF& source, const QRectF& editor, double t);

}  // namespace korvel
