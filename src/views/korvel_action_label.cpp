/*
 * Pairs a button's label with the destination a resolver names for its path, and words that
 * destination for a screen reader.
 */
#include "views/korvel_action_label.h"

namespace korvel {

QString KorvelActionLabel::destinationAccessibleName() const {
  if (!destination) return {};
  return QStringLiteral("Processing device: ") + destination->label + QStringLiteral(". ") + destination->detail;
}

KorvelActionLabel actionLabel(QString label, QString path, const ActionDestinationResolver& resolve) {
  KorvelActionLabel out{std::move(label), std::move(path), std::nullopt};
  if (resolve) {
    // `path` was moved into `out`, so it is read from there.
    auto destination = resolve(out.path);
    if (destination && !destination->label.isEmpty()) out.destination = std::move(destination);
  }
  return out;
}

}  // namespace korvel
