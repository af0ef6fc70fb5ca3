/*
 * Keeps the remembered values for one text field and writes a chosen one into the target. Changing
 * the field or the shared history starts a load, which reads the values after yielding to the
 * event loop and signals only if they differ. Loads stop once the preference scope's generation
 * moves past the one taken at construction.
 */
#include "cloud/ui/input_history_suggestions.h"

#include "base/event_loop.h"
#include "cloud/preference_scope.h"

namespace korvel {

InputHistorySuggestions::InputHistorySuggestions(QObject* parent)
    : QObject(parent), generation_(KorvelPreferenceScope::generation()) {
  connect(&InputHistory::instance(), &InputHistory::changedChanged, this, &InputHistorySuggestions::load);
  load();
}

void InputHistorySuggestions::setField(const QString& field) {
  if (field == field_) return;
  field_ = field;
  Q_EMIT fieldChanged();
  // The old field's values go at once, because the load below fills the list only later.
  if (!values_.isEmpty()) {
    values_.clear();
    Q_EMIT valuesChanged();
  }
  load();
}

void InputHistorySuggestions::setTarget(QObject* target) {
  if (target == target_) return;
  target_ = target;
  Q_EMIT targetChanged();
}

void InputHistorySuggestions::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Q_EMIT enabledChanged();
}

QString InputHistorySuggestions::explanation() const { return enabled_ ? QString() : disabledReason(); }

QString InputHistorySuggestions::chipId(const QString& value) const { return "history-" + field_ + "-" + value; }

void InputHistorySuggestions::clearHistory() {
  if (enabled_) InputHistory::forget(field_);
}

void InputHistorySuggestions::forgetValue(const QString& value) {
  if (enabled_) InputHistory::forget(field_, value);
}

bool InputHistorySuggestions::choose(const QString& value) {
  if (!enabled_) return false;
  if (canApply && !canApply(value)) return false;
  if (target_) {
    target_->setProperty("text", value);
    // Set after the text, since the caret cannot stand past the text's end: "abc" puts it at 3.
    target_->setProperty("cursorPosition", int(value.size()));
  }
  if (onChosen) onChosen(value);
  Q_EMIT chosen(value);
  if (onApplied) onApplied();
  Q_EMIT applied();
  return true;
}

void InputHistorySuggestions::load() {
  // Views made for an earlier account stop loading; the screen makes new ones.
  if (KorvelPreferenceScope::generation() != generation_) return;
  // Two calls in one turn start loads 1 and 2; load 1 then finds loads_ at 2 and gives up.
  loadOn(QPointer<InputHistorySuggestions>(this), ++loads_);
}

Task<> InputHistorySuggestions::loadOn(QPointer<InputHistorySuggestions> self, std::int64_t number) {
  co_await yieldToEventLoop();
  // The object may have been destroyed during the wait, so self is tested before its members.
  if (!self || self->loads_ != number || KorvelPreferenceScope::generation() != self->generation_) co_return;
  QStringList loaded = InputHistory::values(self->field_);
  if (loaded == self->values_) co_return;
  self->values_ = std::move(loaded);
  Q_EMIT self->valuesChanged();
}

}  // namespace korvel
