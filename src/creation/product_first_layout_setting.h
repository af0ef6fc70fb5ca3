#pragma once
// The product-first layout setting of one account: find the product first, then the scene, and
// keep the workflow part of the draft. One instance per account; a change is stored before it
// shows, and a refused write leaves the old value (written back) and fails the caller.

#include "base/task.h"
#include "cloud/preference_scope.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace korvel {

inline constexpr const char* kProductFirstLayoutKey = "product_first_horizontal_layout_v1";
inline const QString kLayoutNotSavedText = QStringLiteral("The layout preference could not be saved.");

// The seven step labels: the five stages in the order of the layout, then the two export steps.
QStringList creationScreenLabels(bool productFirst);

class ProductFirstLayoutSetting final : public QObject {
  Q_OBJECT

 public:
  explicit ProductFirstLayoutSetting(KorvelPreferencesOpener opener = {});

  // The instance of the active account (a new one after every account switch).
  static std::shared_ptr<ProductFirstLayoutSetting> current();

  bool value() const { return value_; }
  bool saving() const { return saving_; }

  // Reads the stored value (none or any failure: false); a choose that began meanwhile wins.
  Task<> load(std::shared_ptr<PreferenceStore> preferences = nullptr);
  // Stores and then shows the value; fails with kLayoutNotSavedText, the value unchanged.
  Task<> choose(bool value);

 Q_SIGNALS:
  void changed();

 private:
  KorvelPreferencesOpener opener_;
  bool value_ = false;
  bool saving_ = false;
  int loadGeneration_ = 0;
};

// The settings tile's logic: the switch's state and the toast of a refused change.
struct LayoutTileToast {
  QString title, message, detail;
  int durationMs = 3000;
};
inline const LayoutTileToast kLayoutNotSavedToast{
    QStringLiteral("Layout preference not saved"), QStringLiteral("Try toggling again"),
    QStringLiteral("Could not save the Product First & Horizontal Layout preference. Your existing setup remains intact."),
    3000};

}  // namespace korvel
