/*
 * Splits a toast's message by trying cuts in a fixed order: line breaks, then a spaced middle dot,
 * then a full stop followed by a space, and last no cut at all. The first cut that qualifies
 * returns. In each branch a detail or note given by the caller replaces the one derived from the
 * message.
 */
#include "shell/toast_text.h"

#include <QStringList>

namespace korvel::detail {

int characterCount(const QString& text) {
  int count = 0;
  for (int i = 0; i < text.size(); ++i) {
    // A surrogate pair skips its second unit and counts once; a lone surrogate still counts as
    // one.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

namespace {

std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// A split at a separator: the given texts win, the tail becomes the note only when long.
ParsedNotification splitAt(const QString& m, qsizetype at, qsizetype separatorLength,
                           const std::optional<QString>& d, const std::optional<QString>& x) {
  ParsedNotification parsed;
  parsed.title = m.left(at).trimmed();
  const QString tail = m.mid(at + separatorLength).trimmed();
  parsed.detail = d ? d : std::optional<QString>(tail);
  // A tail of 58 characters gives no note, one of 59 does.
  parsed.details = x ? x : (characterCount(tail) > 58 ? std::optional<QString>(tail) : std::nullopt);
  return parsed;
}

}  // namespace

ParsedNotification ParsedNotification::resolve(const std::optional<QString>& details,
                                               const std::optional<QString>& detail, const QString& message) {
  const QString m = message.trimmed();
  const auto d = trimmedOrNone(detail);
  const auto x = trimmedOrNone(details);

  if (m.contains(QLatin1Char('\n'))) {
    QStringList pieces;
    for (const QString& piece : m.split(QLatin1Char('\n'))) {
      const QString trimmed = piece.trimmed();
      if (!trimmed.isEmpty()) pieces.append(trimmed);
    }
    if (pieces.size() >= 2) {
      ParsedNotification parsed;
      parsed.title = pieces.takeFirst();
      // "A\nB\nC" gives title "A" and detail "B · C". The length tested below includes these
      // separators, while the note keeps the line breaks.
      const QString joined = pieces.join(QStringLiteral(" · "));
      parsed.detail = d ? d : std::optional<QString>(joined);
      if (x) {
        parsed.details = x;
      } else if (characterCount(joined) > 56) {
        parsed.details = pieces.join(QLatin1Char('\n'));
      }
      return parsed;
    }
  }

  const QString dot = QStringLiteral(" · ");
  const qsizetype dotAt = m.indexOf(dot);
  if (dotAt > 0 && dotAt + dot.size() < m.size()) return splitAt(m, dotAt, dot.size(), d, x);

  const qsizetype stopAt = m.indexOf(QStringLiteral(". "));
  // Only the first stop is tried, and it needs six units before it: "Copied. Open it" splits,
  // "Done. Open it" stays whole.
  if (stopAt >= 6 && stopAt + 2 < m.size()) return splitAt(m, stopAt, 2, d, x);

  ParsedNotification parsed;
  parsed.title = m;
  // At 63 characters the title still holds the whole message, and the note repeats it unless the
  // caller gave one.
  if (characterCount(m) > 62) {
    parsed.detail = d ? d : std::optional<QString>(QStringLiteral("Click for the full note"));
    parsed.details = x ? x : std::optional<QString>(m);
    parsed.isLongNote = true;
    return parsed;
  }
  parsed.detail = d;
  parsed.details = x;
  return parsed;
}

}  // namespace korvel::detail
