#include "views/ui/creation_section_view.h"

namespace korvel {

void CreationSectionView::setStorage(KorvelPageStorage* storage) {
  if (storage_ == storage) return;
  storage_ = storage;
  rebuild();
  Q_EMIT storageChanged();
}

void CreationSectionView::setSectionId(const QString& id) {
  if (id_ == id) return;
  id_ = id;
  rebuild();
  Q_EMIT storageChanged();
}

void CreationSectionView::setExpanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  if (state_) state_->setExpanded(expanded);
  Q_EMIT expandedChanged();
  // Before the section is built its open state follows `expanded`.
  if (!state_) Q_EMIT openChanged();
}

void CreationSectionView::setOpen(bool open) {
  if (state_) state_->setOpen(open);
}

void CreationSectionView::componentComplete() {
  complete_ = true;
  rebuild();
}

// Another storage or id is another section: its state is read afresh from the storage.
void CreationSectionView::rebuild() {
  if (!complete_) return;
  const bool before = open();
  state_ = std::make_unique<CreationSectionState>(storage_ ? &storage_->storage() : nullptr, id_.toStdString(),
                                                  expanded_);
  connect(state_.get(), &CreationSectionState::openChanged, this, &CreationSectionView::openChanged);
  if (open() != before) Q_EMIT openChanged();
}

}  // namespace korvel
