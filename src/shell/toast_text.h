#pragma once
// How a toast's message splits into a title, a one-line detail and an expandable note.

#include <QString>
#include <optional>

namespace korvel::detail {

struct ParsedNotification {
  QString title;                  // never empty for a shown toast
  std::optional<QString> detail;  // the one-line second row
  std::optional<QString> details; // the note shown when expanded
  bool isLongNote = false;        // the whole message was too long for a title

  bool canExpand() const { return details.has_value(); }

  // All three texts are trimmed first; an empty detail or details counts as not given.
  static ParsedNotification resolve(const std::optional<QString>& details, const std::optional<QString>& detail,
                                    const QString& message);
};

// Length in characters (code points), so an emoji or accented letter counts once.
int characterCount(const QString& text);

}  // namespace korvel::detail
