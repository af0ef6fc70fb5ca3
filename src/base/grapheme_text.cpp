#include "base/grapheme_text.h"

#include <QTextBoundaryFinder>

#include <utility>

namespace korvel {

namespace {
// The UTF-16 offset after the first `count` grapheme clusters, and how many there were.
std::pair<qsizetype, std::size_t> graphemeCut(const QString& text, std::size_t count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  std::size_t seen = 0;
  qsizetype at = 0;
  while (seen < count) {
    const qsizetype next = finder.toNextBoundary();
    if (next <= at) break;
    at = next;
    ++seen;
  }
  return {at, seen};
}
}  // namespace

std::size_t graphemeLength(const QString& text) {
  return graphemeCut(text, static_cast<std::size_t>(text.size()) + 1).second;
}

QString firstGraphemes(const QString& text, std::size_t count) { return text.left(graphemeCut(text, count).first); }

}  // namespace korvel
