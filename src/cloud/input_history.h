#pragma once
// Remembered text inputs: per account, what the user typed into a fixed set of fields, offered
// again as chips under the field. Lengths here are UTF-16 units, as the text fields count them.

#include "base/task.h"
#include "runtime/serial_future_queue.h"

#include <QObject>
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

}  // namespace korvel
