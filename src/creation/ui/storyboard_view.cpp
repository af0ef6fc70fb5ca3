/*
 * Supplies the photo-plan page with values read straight from the host's setup, and passes its
 * actions to the request object or the shot editor callback. Nothing is cached, so after a change
 * in the host refresh must emit changed() before bindings read again. Until attach has run, the
 * getters give defaults and the actions do nothing.
 */
#include "creation/ui/storyboard_view.h"

#include "base/task_failures.h"
#include "base/text_units.h"
#include "creation/create_request.h"
#include "creation/creation_host.h"
#include "creation/scene_table.h"

#include <QVariantMap>

namespace korvel {

QStringList StoryboardPageModel::pills() const {
  if (!host_) return {};
  const CreationSetup& s = host_->setup();
  // The page shows the custom text as typed; request bodies trim it.
  const QString scene = s.scene == kCustomScene ? s.customScene : sceneLabel(s.scene);
  return {scene, QStringLiteral("1080 × 1920"), QStringLiteral("Text & arrows added later")};
}

// The fallback of 5 is one of the values offered by counts(), so a page without a host still has a
// matching chip.
int StoryboardPageModel::count() const { return host_ ? host_->setup().count : 5; }

bool StoryboardPageModel::enabled() const { return host_ && !host_->home().busy; }

QString StoryboardPageModel::controlReason() const { return host_ ? host_->controlReason() : QString(); }

bool StoryboardPageModel::demo() const { return host_ && truth(host_->setup().product, "demo"); }

QString StoryboardPageModel::costSummary() const {
  return demo() ? QStringLiteral("Free local demo") : QStringLiteral("Reference inspection and photo planning");
}

QString StoryboardPageModel::costText() const {
  // Follows the same demo() test as costSummary, so the short and the long text agree on whether
  // the plan is free.
  return demo() ? QStringLiteral("This demo is free. No provider requests are sent.")
                : QStringLiteral("Create photo plan uses billed AI requests to inspect matching product references and "
                                 "prepare your shots. You review the plan before generating photos.");
}

QString StoryboardPageModel::shotsSummary() const {
  return QString::number(count()) + QStringLiteral(" photos · expand to edit each direction");
}

QVariantList StoryboardPageModel::shots() const {
  QVariantList out;
  if (!host_) return out;
  const Json& shots = arr(host_->setup().shots);
  // The number is one-based and padded to two digits: index 0 gives "01" and index 9 gives "10".
  for (std::size_t i = 0; i < shots.size(); ++i)
    out.push_back(QVariantMap{{QStringLiteral("number"), QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'))},
                              {QStringLiteral("title"), qtext(text(shots[i], "title"))},
                              {QStringLiteral("prompt"), qtext(text(shots[i], "prompt"))}});
  return out;
}

void StoryboardPageModel::chooseCount(int count) {
  if (requests_) requests_->chooseCount(count);
}

void StoryboardPageModel::useOwnPhotos() {
  // No one waits for this task here, so its failure is handed to ignoringFailure instead of a
  // caller.
  if (requests_) ignoringFailure(requests_->useOwnPhotos());
}

void StoryboardPageModel::editShot(int index) {
  // An unset callback must be skipped, since calling an empty std::function throws.
  if (enabled() && onEditShot) onEditShot(index);
}

}  // namespace korvel
