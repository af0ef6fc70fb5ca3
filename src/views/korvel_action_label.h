#pragma once
// The label of a button that starts server work: the label, the request path it sends, and where
// that job would run (a short name and a detail), when the surrounding host can tell.

#include <QString>

#include <functional>
#include <optional>

namespace korvel {

// Where one request's next job would run, shown beside action labels.
struct KorvelActionDestination {
  QString label, detail;
  bool operator==(const KorvelActionDestination&) const = default;
};

struct KorvelActionLabel {
  QString label;
  QString path;
  std::optional<KorvelActionDestination> destination;

  // What a screen reader hears for the badge; empty without a destination.
  QString destinationAccessibleName() const;
  bool operator==(const KorvelActionLabel&) const = default;
};

// Answers where a request path's job would run; an empty label counts as none.
using ActionDestinationResolver = std::function<std::optional<KorvelActionDestination>(const QString& path)>;

// The home's `actionLabel`: the label with the destination its resolver names for the path.
KorvelActionLabel actionLabel(QString label, QString path, const ActionDestinationResolver& resolve);

}  // namespace korvel
