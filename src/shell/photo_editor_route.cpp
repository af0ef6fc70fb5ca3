/*
 * Supplies the editor route's options and the pure functions that turn animation progress into
 * page opacity and photo position.
 */
#include "shell/photo_editor_route.h"

#include <algorithm>

namespace korvel {

RouteOptions photoEditorRoute(std::string name) {
  RouteOptions options;
  options.name = std::move(name);
  options.photoEditor = true;
  return options;
}

double photoEditorChromeOpacity(double t) {
  // At t = 0.61 the local progress is 0.39 / 0.78 = 0.5, which gives an opacity of 1 - 0.125 =
  // 0.875.
  const double local = std::clamp((t - kPhotoEditorChromeStart) / (1 - kPhotoEditorChromeStart), 0.0, 1.0);
  const double u = 1 - local;
  return 1 - u * u * u;
}

QRectF photoEditorFlightRect(const QRectF& source, const QRectF& editor, double t) {
  const double k = std::clamp(t, 0.0, 1.0);
  auto mix = [k](double a, double b) { return a + (b - a) * k; };
  return QRectF(mix(source.x(), editor.x()), mix(source.y(), editor.y()), mix(source.width(), editor.width()),
                mix(source.height(), editor.height()));
}

}  // namespace korvel
