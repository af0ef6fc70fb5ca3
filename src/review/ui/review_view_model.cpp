/*
 * Turns the host's review into lists and values that QML binds to. Everything meets in rebuild(),
 * which builds the screen, replaces only the lists that differ, carries the approval badges over
 * and then emits the signals. Changes of space, the end of a hold and triggered actions lead
 * there, and a build asked for while held is remembered as stale. QML refers to actions by index,
 * and an index is good only for the screen_ it was built with.
 */
#include "review/ui/review_view_model.h"

#include "base/held_text.h"
#include "base/task_failures.h"
#include "overlay/model/saved_photo_preview.h"
#include "photos/photo_approval_control.h"
#include "views/ui/creation_section_view.h"

#include <QJsonDocument>

#include <functional>

namespace korvel {

namespace {

// QJsonDocument holds only an object or an array at its top, so the value is wrapped in a
// one-element array and taken out again; a bare string or number converts too.
QVariant variantOf(const Json& value) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(writeJson(Json::array({value})))).array().at(0).toVariant();
}

QVariantList listOf(const std::vector<ReviewView>& views) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(views.size()));
  for (const auto& v : views) out.push_back(v.toVariant());
  return out;
}

// Depth first, a photo before its children, so photos nested at any level are visited in layout
// order.
void eachPhoto(const ReviewView& v, const std::function<void(const ReviewView&)>& visit) {
  if (v.kind == ReviewViewKind::other && v.role == QStringLiteral("photo")) visit(v);
  for (const auto& c : v.children) eachPhoto(c, visit);
}

}  // namespace

ReviewViewModel::ReviewViewModel(std::shared_ptr<ReviewHost> host, QObject* parent)
    : QObject(parent), host_(std::move(host)), storage_(new KorvelPageStorage(this)) {}

ReviewViewModel::~ReviewViewModel() {
  for (auto& [key, badge] : badges_)
    if (badge.control) badge.control->remove();
}

double ReviewViewModel::titleHeight() const { return reviewTitleHeight(host_ ? host_->fields().textScale : 1.0); }

QObject* ReviewViewModel::storage() const { return storage_; }

void ReviewViewModel::setAvailableWidth(double width) {
  // The negated test also turns away NaN, along with zero and negative widths.
  if (width == width_ || !(width > 0)) return;
  const bool compactBefore = width_ < 650;
  width_ = width;
  Q_EMIT spaceChanged();
  // Only crossing 650 changes the layout: 700 to 640 rebuilds, 640 to 500 doesn't.
  if (compactBefore != (width_ < 650)) rebuild();
}

void ReviewViewModel::setAvailableHeight(double height) {
  if (height == height_ || !(height > 0)) return;
  height_ = height;
  Q_EMIT spaceChanged();
  // The height moves nothing of a built screen but the side-by-side viewer's own height: it takes
  // the new one, where a build made every card again (once as the page opens, at each step of a
  // window's resize).
  if (!built_ || held_ || rebuilding_) {
    rebuild();
    return;
  }
  if (!screen_.horizontal) return;
  // Uses the text scale of the last build, so the height matches the cards on screen even if the
  // host's scale has changed since.
  const double viewer = reviewViewerHeight(width_ < 650, height_ - reviewTitleHeight(builtScale_), builtScale_);
  if (viewer == screen_.viewer.height) return;
  screen_.viewer.height = viewer;
  Q_EMIT changed();
}

QVariantList ReviewViewModel::stripWidths() const {
  // An empty list stands for a strip not laid out yet; setStripWidths reads the same three values
  // in the same order.
  if (!strip_) return {};
  return {strip_->viewerWidth, strip_->availableWidth, strip_->pageWidth};
}

void ReviewViewModel::setStripWidths(const QVariantList& widths) {
  std::optional<SlideshowPageWindow> strip;
  if (widths.size() == 3 && widths[2].toDouble() > 0)
    strip = SlideshowPageWindow{widths[0].toDouble(), widths[1].toDouble(), widths[2].toDouble(), 0};
  // The window's fourth value is left out, being set to 0 for every strip made here.
  const auto same = [](const std::optional<SlideshowPageWindow>& a, const std::optional<SlideshowPageWindow>& b) {
    if (!a || !b) return !a && !b;
    return a->viewerWidth == b->viewerWidth && a->availableWidth == b->availableWidth && a->pageWidth == b->pageWidth;
  };
  if (same(strip, strip_)) return;
  strip_ = strip;
  Q_EMIT spaceChanged();
  // The widths come from the strip's layout while it is laid out: the rebuild waits for the
  // next turn rather than change the review under the binding that reported them.
  if (stripRebuildQueued_) return;
  // Several reports within one turn share one queued rebuild, which reads the latest strip_.
  stripRebuildQueued_ = true;
  QMetaObject::invokeMethod(this, [this] {
    stripRebuildQueued_ = false;
    rebuild();
  }, Qt::QueuedConnection);
}

// Returns true only when letting go ran a rebuild that had been put off.
bool ReviewViewModel::setHeld(bool held) {
  if (held == held_) return false;
  held_ = held;
  if (held_ || !stale_) return false;
  stale_ = false;
  rebuild();
  return true;
}

void ReviewViewModel::rebuild() {
  if (held_) {
    stale_ = true;
    return;
  }
  // The flag stops a second build from starting inside this one, should the host call back while
  // reviewSlivers runs.
  if (!host_ || rebuilding_) return;
  rebuilding_ = true;
  storage_->attach(host_->pageStorage());
  const ReviewHomeFields home = host_->fields();
  // The viewer's height leaves room for the pinned title above the review.
  const double below = height_ - reviewTitleHeight(home.textScale);
  screen_ = reviewSlivers(*host_, width_ < 650, below, strip_);
  built_ = true;
  builtScale_ = home.textScale;
  std::weak_ptr<ReviewHost> weak = host_;
  // Appended after the build's own actions so that their indexes stay put: with 12 of them, rename
  // gets index 12. The weak pointer keeps the stored handler from holding the host alive.
  screen_.actions.push_back([weak] {
    if (auto held = weak.lock()) held->request({ReviewStep::rename});
  });
  renameAction_ = static_cast<int>(screen_.actions.size()) - 1;
  // A list the build left as it was keeps its value: its rows stay the very ones shown.
  std::vector<void (ReviewViewModel::*)()> differ;
  // Only notes which signal is due. The signals go out at the end, when all members belong to the
  // same build.
  const auto keep = [&](auto& held, auto made, void (ReviewViewModel::*told)()) {
    if (made == held) return;
    held = std::move(made);
    differ.push_back(told);
  };
  keep(title_, pinnedReviewTitle(home, renameAction_).toVariant(), &ReviewViewModel::titleChanged);
  keep(header_, listOf(screen_.header), &ReviewViewModel::headerChanged);
  keep(cards_, listOf(screen_.cards), &ReviewViewModel::cardsChanged);
  keep(footer_, listOf(screen_.footer), &ReviewViewModel::footerChanged);
  keep(details_, listOf(screen_.details), &ReviewViewModel::detailsChanged);
  keep(pages_, listOf(screen_.viewer.pages), &ReviewViewModel::pagesChanged);
  QVariantList slides;
  for (const auto& s : screen_.viewer.slides) slides.push_back(variantOf(s));
  keep(slides_, std::move(slides), &ReviewViewModel::slidesChanged);
  scope_ = QString::fromStdString(home.imageCacheScope);

  // The approval badges: one control per key, reconfigured with each build.
  std::map<QString, Badge> kept;
  const QString selected = screen_.viewer.selectedId;
  const auto visit = [&](const ReviewView& photo) {
    const QString key = photo.data.value("approvalKey").toString();
    // The first photo with a key decides its badge; a repeat in a later list is skipped.
    if (key.isEmpty() || kept.count(key)) return;
    Badge badge;
    if (auto it = badges_.find(key); it != badges_.end()) badge = it->second;
    // Renewed even for a carried-over control, since action indexes change from build to build.
    badge.action = photo.data.value("approvalAction").toInt();
    const bool approved = photo.data.value("approved").toBool();
    const bool enabled = photo.data.value("approvalEnabled").toBool();
    // The vertical layout counts every photo as selected. In the horizontal one the dash matters:
    // with "s2" selected, a key ending in "-s2" matches and one ending in "-s12" doesn't.
    const bool isSelected = !screen_.horizontal || photo.key.endsWith(QStringLiteral("-") + selected);
    if (!badge.control) {
      QPointer<ReviewViewModel> self(this);
      badge.control = new PhotoApprovalControl(approved, enabled, isSelected, [self, key] {
        if (!self) return;
        // Looked up by key at the time of the tap, so a control made many builds ago still runs
        // the current action.
        auto it = self->badges_.find(key);
        if (it != self->badges_.end()) self->trigger(it->second.action);
      }, false, this);
    } else {
      badge.control->configure(approved, enabled, isSelected);
    }
    kept[key] = badge;
  };
  for (const auto* list : {&screen_.cards, &screen_.details, &screen_.viewer.pages})
    for (const auto& v : *list) eachPhoto(v, visit);
  for (auto& [key, badge] : badges_)
    if (!kept.count(key) && badge.control) {
      badge.control->remove();
      // Deleted later, not now: this build may have been started by the control's own callback,
      // through trigger().
      badge.control->deleteLater();
    }
  badges_ = std::move(kept);
  // Cleared before the signals, so a slot that asks for a rebuild gets one.
  rebuilding_ = false;
  Q_EMIT changed();
  for (auto told : differ) Q_EMIT(this->*told)();
  askNetwork();
}

void ReviewViewModel::askNetwork() {
  if (!screen_.viewer.networkChecked || !screen_.mediaFocus || screen_.mediaFocus == checkedFocus_) return;
  // Recorded before the question is sent, so further builds with the same focus don't ask again.
  checkedFocus_ = screen_.mediaFocus;
  ignoringFailure(askNetworkOn(QPointer<ReviewViewModel>(this), host_->coverNetworkAllowed(), *checkedFocus_));
}

Task<> ReviewViewModel::askNetworkOn(QPointer<ReviewViewModel> self, Task<bool> asking, MediaFocus focus) {
  bool allowed = false;
  try {
    allowed = co_await std::move(asking);
  } catch (...) {
    // No answer (no handler, say) allows nothing, as for the cache's own look-ahead.
  }
  // An answer for a focus the review has left is stale: the newer question decides.
  if (!self || self->checkedFocus_ != focus || allowed == self->networkAllowed_) co_return;
  self->networkAllowed_ = allowed;
  Q_EMIT self->aheadAllowedChanged();
}

void ReviewViewModel::trigger(int action) {
  // Turns away an index QML still holds from a longer list of actions.
  if (action < 0 || action >= static_cast<int>(screen_.actions.size())) return;
  // The handler may rebuild the screen (a state change): run a copy.
  auto handler = screen_.actions[static_cast<std::size_t>(action)];
  if (handler) handler();
  // Runs after every valid action, so changes the handler made without a signal show as well.
  rebuild();
}

void ReviewViewModel::select(const QString& slideId) {
  if (!host_ || screen_.projectId.isEmpty() || slideId == screen_.viewer.selectedId) return;
  // The host keeps the selection; screen_ shows the new one only after the next build.
  host_->selectReviewPhoto(screen_.projectId, slideId);
}

void ReviewViewModel::showPreview(const QString& path, const QString& title, const Json& slide) {
  // The choice when no slide is given: the path as it is, without layers. A slide's saved preview
  // replaces all three values, though the signal still carries the original path.
  QVariantMap choice{{"kind", "plain"}, {"path", path}, {"layersJson", "[]"}};
  if (slide.is_object()) {
    const auto saved = savedPreviewChoice(slide);
    const char* kind = saved.kind == SavedPreviewKind::rendered   ? "rendered"
                       : saved.kind == SavedPreviewKind::callouts ? "callouts"
                                                                  : "plain";
    choice = {{"kind", kind}, {"path", QString::fromStdString(saved.path)},
              {"layersJson", heldText(QString::fromStdString(writeJson(saved.layers)))}};
  }
  Q_EMIT previewRequested(path, title, choice);
}

QObject* ReviewViewModel::approvalControl(const QString& key) {
  auto it = badges_.find(key);
  return it != badges_.end() ? it->second.control.data() : nullptr;
}

}  // namespace korvel
