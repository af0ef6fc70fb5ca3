#pragma once
// The state of the remembered-entry chips under one text field (the view is
// InputHistorySuggestions.qml).

#include "cloud/input_history.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>

namespace korvel {

// The state of the chips under one text field.
class InputHistorySuggestions : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(InputHistorySuggestionsState)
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
