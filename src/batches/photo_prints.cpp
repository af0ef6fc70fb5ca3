/*
 * Lays out a row of overlapping prints by arithmetic alone, and builds the strings that name the
 * strip and its prints.
 */
#include "batches/photo_prints.h"

#include <algorithm>
#include <numbers>

namespace korvel {

PhotoPrintsGeometry photoPrintsGeometry(double width, int count) {
  using G = PhotoPrintsGeometry;
  const int n = std::max(1, count);
  G g;
  g.visible = std::min(n, G::kVisible);
  const int v = g.visible;
  // The prints and their overlaps together span the width between the margins: at 310 wide with
  // seven, (310 - 14 + 54) / 7 = 50, the step is 41 and the last print ends at 303.
  g.printWidth = (width - 2 * G::kMargin + G::kOverlap * (v - 1)) / v;
  g.step = g.printWidth - G::kOverlap;
  g.contentWidth = width + std::max(0, n - v) * g.step;
  g.prints.reserve(n);
  for (int i = 0; i < n; ++i) {
    PhotoPrint print;
    print.left = G::kMargin + i * g.step;
    print.top = G::kInset;
    print.width = g.printWidth;
    print.height = G::kHeight - 2 * G::kInset;
    print.rotation = (i % 2 == 1 ? 1 : -1) * std::numbers::pi / 60;
    g.prints.push_back(print);
  }
  return g;
}

std::string photoPrintsScrollKey(const std::string& projectId) { return "batch-prints-" + projectId; }

std::string photoPrintKey(const std::string& projectId, const std::string& slideId) {
  return "batch-print-" + projectId + "-" + slideId;
}

std::string photoPrintLabel(int index, int count) {
  return "Photo " + std::to_string(index + 1) + " of " + std::to_string(count);
}

}  // namespace korvel
