/*
 * Answers QML's reads from the host's setup at the moment they are made and turns user actions
 * into calls on the scene and preset objects. Apart from the step bar's snapshot, the open
 * settings flag and the preset form's texts, nothing is stored here, so a change elsewhere shows
 * only after changed() makes the bindings read again. The models also answer before attach(),
 * since each borrowed pointer is tested and has a default. Removing a preset runs as a coroutine
 * that refreshes the dialog when it ends.
 */
#include "creation/ui/creation_views.h"

#include "base/task_failures.h"
#include "base/text_units.h"
#include "creation/creation_host.h"
#include "creation/creative_presets.h"
#include "creation/desktop_scene.h"
#include "creation/scene_table.h"

#include <QVariantMap>

#include <algorithm>

namespace korvel {

// Both values are stored before the one signal that the four properties share, so a binding never
// pairs new labels with the old tap flag.
void CreationStepsView::setSteps(CreationSteps steps, bool tapHandler) {
  steps_ = std::move(steps);
  tapHandler_ = tapHandler;
  Q_EMIT changed();
}

// Asks tappable() again instead of relying on QML, so a step outside the tappable set emits
// nothing.
void CreationStepsView::tap(int index) {
  if (tappable(index)) Q_EMIT tapped(index);
}

void DesktopScenePageModel::attach(CreationHost* host, CreationScenes* scenes, CreativePresets* presets) {
  host_ = host;
  scenes_ = scenes;
  presets_ = presets;
  Q_EMIT changed();
}

QVariantList DesktopScenePageModel::cards() const {
  QVariantList out;
  for (int i = 0; i < kSceneCount; ++i) {
    if (i == kCustomScene) continue;  // the custom scene has its own card
    const SceneEntry& e = sceneTable()[std::size_t(i)];
    // The index is the scene's place in the table, not the card's place in this list: with 6
    // skipped, list position 6 holds scene 7. QML has to pass this field to select(), not its own
    // row number.
    out << QVariantMap{{"index", i},
                       {"label", QString::fromUtf8(e.label)},
                       {"description", QString::fromUtf8(e.description)},
                       {"icon", QString::fromUtf8(e.icon)}};
  }
  return out;
}

// Both bounds are positions in the 17 cards, not scene indexes. For example 12 and -1 become 12
// and 17, giving the last 5 cards, while 9 and 4 become 9 and 9, giving none.
QVariantList DesktopScenePageModel::cardsBetween(int from, int to) const {
  const QVariantList all = cards();
  from = std::clamp(from, 0, int(all.size()));
  // Needs the clamped from: it is the lower bound here, and std::clamp is undefined when the lower
  // bound exceeds the upper one.
  to = to < 0 ? int(all.size()) : std::clamp(to, from, int(all.size()));
  return all.mid(from, to - from);
}

int DesktopScenePageModel::selected() const { return host_ ? host_->setup().scene : 0; }
bool DesktopScenePageModel::enabled() const { return host_ && !host_->home().busy; }
QString DesktopScenePageModel::busyReason() const { return kSceneBusyReason; }
QString DesktopScenePageModel::customScene() const { return host_ ? host_->setup().customScene : QString(); }
QString DesktopScenePageModel::sceneConstraints() const { return host_ ? host_->setup().sceneConstraints : QString(); }
bool DesktopScenePageModel::customSelected() const { return selected() == kCustomScene; }
QStringList DesktopScenePageModel::summary() const { return host_ ? sceneSummary(host_->setup()) : QStringList(); }
QStringList DesktopScenePageModel::styles() const { return photoStyleChoices(style()); }
QString DesktopScenePageModel::style() const { return host_ ? host_->setup().style : kDefaultPhotoStyle; }
// The false passed to handsControl() in these three getters is the one setHands() passes too, so
// the switch shows the same control that it changes.
bool DesktopScenePageModel::handsValue() const { return scenes_ && scenes_->handsControl(false).value; }
bool DesktopScenePageModel::handsEnabled() const { return scenes_ && scenes_->handsControl(false).enabled; }
QString DesktopScenePageModel::handsReason() const { return scenes_ ? scenes_->handsControl(false).reason : QString(); }
QString DesktopScenePageModel::handsTooltip() const { return kHandsTooltip; }
QString DesktopScenePageModel::handsSubtitle() const {
  return handsValue() ? QStringLiteral("Occasional handling shots") : QStringLiteral("No people or hands");
}
QString DesktopScenePageModel::handsKey() const {
  return handsValue() ? QStringLiteral("hands-toggle-true") : QStringLiteral("hands-toggle-false");
}
QString DesktopScenePageModel::presetsText() const {
  const int count = host_ ? int(host_->setup().creativePresets.size()) : 0;
  return QStringLiteral("Creative presets · %1 saved").arg(count);
}
QString DesktopScenePageModel::controlReason() const { return host_ ? host_->controlReason() : QString(); }
bool DesktopScenePageModel::connected() const { return host_ && host_->home().connected; }
QString DesktopScenePageModel::footerStatus() const {
  if (!host_) return {};
  return sceneFooterStatus(connected(), host_->inProcessHandler(), host_->accountSignedIn());
}

void DesktopScenePageModel::setSettingsOpen(bool open) {
  // changed() is shared with the cards, the summary and the rest, so emitting for an equal value
  // would make them all be built again.
  if (open == settingsOpen_) return;
  settingsOpen_ = open;
  Q_EMIT changed();
}

int DesktopScenePageModel::columns(double width, double textScale) const { return sceneColumns(width, textScale); }
double DesktopScenePageModel::cardWidth(double width, double textScale) const {
  return sceneCardWidth(width, sceneColumns(width, textScale));
}

// Emits whether or not a call was made, so QML reads the stored scene back.
void DesktopScenePageModel::select(int index) {
  if (scenes_) scenes_->selectScene(index);
  Q_EMIT changed();
}
void DesktopScenePageModel::setCustom(const QString& text) {
  // Text that arrives while the home is busy, or before a host is attached, is dropped; the signal
  // still follows and brings the stored text back.
  if (scenes_ && enabled()) scenes_->setCustomScene(text);
  Q_EMIT changed();
}
void DesktopScenePageModel::setConstraints(const QString& text) {
  if (scenes_ && enabled()) scenes_->setSceneConstraints(text);
  Q_EMIT changed();
}
void DesktopScenePageModel::chooseStyle(const QString& style) {
  if (scenes_) scenes_->setStyle(style);
  Q_EMIT changed();
}
void DesktopScenePageModel::setHands(bool value) {
  // The signal below does not wait for this task, so a value stored later needs a refresh() to
  // show.
  if (scenes_) ignoringFailure(scenes_->setHands(false, value));
  Q_EMIT changed();
}
void DesktopScenePageModel::openPresets() {
  if (presets_ && enabled()) ignoringFailure(presets_->openCreativePresets());
}

void CreativePresetsDialogModel::attach(CreationHost* host, CreativePresets* presets) {
  host_ = host;
  presets_ = presets;
  Q_EMIT changed();
}

QVariantList CreativePresetsDialogModel::rows() const {
  QVariantList out;
  if (!host_) return out;
  for (const Json& p : arr(host_->setup().creativePresets)) {
    const QString name = qtext(text(p, "name"));
    // A preset without a scene falls back to 0, and 40 becomes 17. The clamp comes before the
    // narrowing to int, so a huge stored number cannot wrap round to some valid index.
    const int scene = int(std::clamp<std::int64_t>(integer(p, "scene", 0), 0, kSceneCount - 1));
    out << QVariantMap{{"name", name}, {"subtitle", sceneLabel(scene)}, {"deleteTip", QStringLiteral("Delete ") + name}};
  }
  return out;
}

QString CreativePresetsDialogModel::emptyText() const { return kNoPresetsText; }

void CreativePresetsDialogModel::remove(const QString& name) {
  if (!presets_) return;
  QPointer<CreativePresetsDialogModel> self(this);
  auto removing = presets_->deletePreset(name);
  // The lambda captures nothing because it is a temporary that is gone after this statement, while
  // the coroutine may still be waiting. Its parameters live in the coroutine's own frame.
  ignoringFailure([](Task<> removing, QPointer<CreativePresetsDialogModel> self) -> Task<> {
    co_await std::move(removing);
    // The dialog may have been destroyed during the wait, which leaves the QPointer null. A
    // deletion that throws skips this refresh.
    if (self) self->refresh();
  }(std::move(removing), self));
}

void SavePresetForm::setName(const QString& name) {
  // The field refuses input past its limit as it is typed.
  const QString kept = qtext(firstUtf16Units(utf8(name), kPresetNameLimit));  // never half a pair
  // Compared after the cut, so typing past a full name changes nothing and emits nothing.
  if (kept == name_) return;
  name_ = kept;
  Q_EMIT changed();
}

bool SavePresetForm::canSave() const { return busyReason_.isEmpty() && CreativePresets::presetNameUsable(name_); }

QString SavePresetForm::reason() const {
  // The busy reason wins over the missing name. The result is empty exactly when canSave() is
  // true, so a disabled button has a text to show.
  if (!busyReason_.isEmpty()) return busyReason_;
  return canSave() ? QString() : QStringLiteral("Enter a name to save.");
}

int SavePresetForm::limit() const { return kPresetNameLimit; }

void SavePresetForm::setBusyReason(const QString& reason) {
  busyReason_ = reason;
  Q_EMIT changed();
}

}  // namespace korvel
