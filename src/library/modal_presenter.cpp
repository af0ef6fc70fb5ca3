/*
 * Stores the shown flag and signals only when it really changes.
 */
#include "library/modal_presenter.h"

namespace korvel {

void ModalViewModel::setShown(bool shown) {
  if (shown_ == shown) return;
  shown_ = shown;
  Q_EMIT shownChanged();
}

}  // namespace korvel
