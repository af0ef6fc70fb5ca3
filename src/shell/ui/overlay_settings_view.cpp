/*
 * Adapts the overlay settings tiles and the placement notes to QML, turning standard strings and
 * rows into Qt values and the user's choices back again. The settings state re-emits `changed`
 * from the current account's setting object, which it looks up at construction and again before a
 * sheet opens. The notes state wraps a value object that is replaced when the engine or photo
 * count changes, carrying the text over.
 */
#include "shell/ui/overlay_settings_view.h"

#include "base/task_failures.h"
#include "shell/overlay_settings_adapters.h"

namespace korvel {

namespace {

// Both sheets use these maps, so an engine's value is text here too, and engineSheetClosed has to
// parse it back into a number.
QVariantList choiceList(const std::vector<OverlayChoiceRow>& rows) {
  QVariantList list;
  for (const OverlayChoiceRow& row : rows) {
    list.append(QVariantMap{{"value", QString::fromStdString(row.value)},
                            {"title", QString::fromStdString(row.title)},
                            {"subtitle", QString::fromStdString(row.subtitle)},
                            {"selected", row.selected},
                            {"enabled", row.enabled}});
  }
  return list;
}

}  // namespace

// The setting is passed as a function, not as an object, so each follow() asks for the instance of
// that moment.
KorvelOverlaySettingsState::KorvelOverlaySettingsState(QObject* parent)
    : KorvelOverlaySettingsState(makeOverlayModelSettingTile(), makeOverlayEngineSettingTile(),
                                 [] { return OverlayModelSetting::instance(); }, parent) {}

// Takes ownership of both tiles. Neither may be null, since the destructor and the getters use
// them unchecked, and `current` has to be callable because follow() runs at once.
KorvelOverlaySettingsState::KorvelOverlaySettingsState(std::unique_ptr<OverlayModelSettingTile> model,
                                                       std::unique_ptr<OverlayEngineSettingTile> engine,
                                                       std::function<std::shared_ptr<OverlayModelSetting>()> current,
                                                       QObject* parent)
    : QObject(parent), model_(std::move(model)), engine_(std::move(engine)), current_(std::move(current)) {
  follow();
}

KorvelOverlaySettingsState::~KorvelOverlaySettingsState() {
  // A write still running finds the rows gone and toasts nothing.
  model_->mounted = false;
  engine_->mounted = false;
  disconnect(connection_);
}

void KorvelOverlaySettingsState::follow() {
  // The account's setting object changes with the account: listen to the current one.
  const std::shared_ptr<OverlayModelSetting> setting = current_();
  if (setting.get() == followed_.data()) return;
  // The old link is cut before the new one is made, so a change in the former account's setting no
  // longer refreshes this view. With no setting, nothing is connected until a later follow() finds
  // one.
  disconnect(connection_);
  followed_ = setting.get();
  if (setting) connection_ = connect(setting.get(), &OverlayModelSetting::changed, this, &KorvelOverlaySettingsState::changed);
}

QString KorvelOverlaySettingsState::modelSubtitle() const { return QString::fromStdString(model_->subtitle()); }
QString KorvelOverlaySettingsState::engineSubtitle() const { return QString::fromStdString(engine_->subtitle()); }
QString KorvelOverlaySettingsState::explanation() const { return QString::fromStdString(model_->explanation()); }
QString KorvelOverlaySettingsState::footnote() const { return QString::fromStdString(model_->footnote()); }
QVariantList KorvelOverlaySettingsState::modelChoices() const { return choiceList(model_->choices()); }
QVariantList KorvelOverlaySettingsState::engineChoices() const { return choiceList(engine_->choices()); }

void KorvelOverlaySettingsState::openModelSheet() {
  // Looked up before the sheet opens, so a choice made in it is reported by the object this view
  // listens to.
  follow();
  model_->openSheet();
  Q_EMIT changed();
}

void KorvelOverlaySettingsState::openEngineSheet() {
  follow();
  engine_->openSheet();
  Q_EMIT changed();
}

void KorvelOverlaySettingsState::modelSheetClosed(const QVariant& id) {
  std::optional<std::string> chosen;
  // An undefined or null value from QML means that no choice was made, which is kept apart from an
  // empty string.
  if (id.isValid() && !id.isNull()) chosen = id.toString().toStdString();
  // A refused choice is told through the tile's toast.
  ignoringFailure(model_->sheetClosed(std::move(chosen)));
}

void KorvelOverlaySettingsState::engineSheetClosed(const QVariant& engine) {
  std::optional<int> chosen;
  bool ok = false;
  const int value = engine.toString().toInt(&ok);
  // toInt gives 0 on failure, so `ok` is needed to tell that from a real 0: "2" chooses 2, while
  // "abc" chooses nothing.
  if (engine.isValid() && !engine.isNull() && ok) chosen = value;
  ignoringFailure(engine_->sheetClosed(chosen));
}

KorvelPlacementNotesState::KorvelPlacementNotesState(QObject* parent) : QObject(parent) {}

void KorvelPlacementNotesState::setEngine(int engine) {
  if (engine == engine_) return;
  engine_ = engine;
  rebuild();
}

void KorvelPlacementNotesState::setPhotoCount(int count) {
  if (count == photoCount_) return;
  photoCount_ = count;
  rebuild();
}

void KorvelPlacementNotesState::rebuild() {
  // A copy, because the next line replaces the state that holds the text. It goes back in through
  // edit(), so the new state applies its own rules to it and may keep something different.
  const std::string text = state_.text();
  state_ = OverlayPlacementNotesState(engine_, photoCount_);
  state_.edit(text);
  Q_EMIT changed();
}

QString KorvelPlacementNotesState::title() const { return QString::fromStdString(state_.title()); }
QString KorvelPlacementNotesState::planLine() const { return QString::fromStdString(state_.planLine()); }
QString KorvelPlacementNotesState::text() const { return QString::fromStdString(state_.text()); }

// Counts code points, not UTF-16 units: a letter and an emoji outside the basic plane make 2,
// where QString::size() would say 3.
int KorvelPlacementNotesState::length() const { return static_cast<int>(text().toUcs4().size()); }

QString KorvelPlacementNotesState::edit(const QString& text) {
  // Copied before the edit, since edit() returns a reference and the old text is needed for the
  // comparison.
  const std::string before = state_.text();
  const std::string& kept = state_.edit(text.toStdString());
  // When the state keeps its old text no signal fires, so the field has to take the returned text
  // to drop what was not accepted.
  if (kept != before) Q_EMIT changed();
  return QString::fromStdString(kept);
}

QString KorvelPlacementNotesState::accept() const { return QString::fromStdString(state_.accept()); }

}  // namespace korvel
