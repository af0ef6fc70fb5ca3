#pragma once
// Remembered text inputs: per account, what the user typed into a fixed set of fields, offered
// again as chips under the field. Lengths here are UTF-16 units, as the text fields count them.

#include "base/task.h"
#include "runtime/serial_future_queue.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvel {

// Account-scoped: JSON text of a map from field name to its entries, most recent first.
inline constexpr const char* kRememberedInputsPreference = "remembered_inputs_v1";
inline constexpr int kRememberedValueLimit = 600;     // UTF-16 units
inline constexpr int kRememberedEntriesPerField = 20;
inline constexpr int kSuggestedValues = 5;

// One stored entry: the value as last typed, times used, microseconds since the epoch of the last use.
struct RememberedEntry {
  QString value;
  std::int64_t count = 0;
  std::int64_t last = 0;
};

class InputHistory final : public QObject {
  Q_OBJECT

 public:
  static InputHistory& instance();

  // The only field names any operation accepts.
  static const QStringList& fields();
  static bool knownField(const QString& field) { return fields().contains(field); }

  // Remembers a used value (trimmed; empty or over 600 units is ignored).
  static Task<> remember(QString field, QString text);
  // Removes the entries equal to `value` (case-sensitive), or every entry of the field.
  static Task<> forget(QString field, std::optional<QString> value = std::nullopt);
  // At most 5 values of the active account, best first.
  static QStringList values(const QString& field);

  // Grows by one after every change of the active account's history.
  std::int64_t changed() const { return changed_; }
  // Changes queued and not yet finished.
  int waiting() const { return waiting_; }

 Q_SIGNALS:
  void changedChanged();

 private:
  using Edit = std::function<void(std::vector<RememberedEntry>&)>;
  static Task<> change(QString field, Edit edit);
  static Task<> applyChange(std::optional<QString> account, QString field, Edit edit);

  SerialFutureQueue queue_;
  int waiting_ = 0;
  std::int64_t changed_ = 0;
};

// The state of the chips under one text field.
class InputHistorySuggestions : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString field READ field WRITE setField NOTIFY fieldChanged)
  // The text field a chip fills (its "text" and "cursorPosition").
  Q_PROPERTY(QObject* target READ target WRITE setTarget NOTIFY targetChanged)
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(QStringList values READ values NOTIFY valuesChanged)
  // Why the controls are disabled; empty while they are enabled.
  Q_PROPERTY(QString explanation READ explanation NOTIFY enabledChanged)
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(QString clearText READ clearText CONSTANT)
  Q_PROPERTY(QString forgetTip READ forgetTip CONSTANT)

 public:
  explicit InputHistorySuggestions(QObject* parent = nullptr);

  QString field() const { return field_; }
  void setField(const QString& field);
  QObject* target() const { return target_; }
  void setTarget(QObject* target);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  QStringList values() const { return values_; }
  QString explanation() const;
  static QString label() { return QStringLiteral("Recent & frequent entries"); }
  static QString clearText() { return QStringLiteral("Clear history"); }
  static QString forgetTip() { return QStringLiteral("Forget this entry"); }
  static QString disabledReason() {
    return QStringLiteral("Finish the current action before reusing or removing a saved entry.");
  }

  // "history-" + field + "-" + value.
  Q_INVOKABLE QString chipId(const QString& value) const;
  Q_INVOKABLE void clearHistory();
  Q_INVOKABLE void forgetValue(const QString& value);
  // Fills the target with the value, caret at its end; false when disabled or refused.
  Q_INVOKABLE bool choose(const QString& value);

  // Asked before a chip is applied; returning false refuses it.
  std::function<bool(const QString&)> canApply;
  // Run after the text was filled in: with the text, then without arguments.
  std::function<void(const QString&)> onChosen;
  std::function<void()> onApplied;

 Q_SIGNALS:
  void fieldChanged();
  void targetChanged();
  void enabledChanged();
  void valuesChanged();
  void chosen(const QString& value);
  void applied();

 private:
  void load();
  static Task<> loadOn(QPointer<InputHistorySuggestions> self, std::int64_t number);

  QString field_;
  QPointer<QObject> target_;
  bool enabled_ = true;
  QStringList values_;
  std::int64_t generation_;  // the preference scope's, at creation
  std::int64_t loads_ = 0;
};

}  // namespace korvel
