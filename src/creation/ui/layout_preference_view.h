#pragma once
// The product-first layout's settings tile and the control the home hands to the dashboard
// around it: the tile follows the setting, turns it only when enabled and not saving, and tells
// of a refused change while it is shown; the control enables the tile only once the saved setup
// was restored, and otherwise says why above it.

#include "creation/product_first_layout_setting.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace korvel {

class ProductFirstLayoutSettingTile : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ProductFirstLayoutSettingTileState)
  QML_UNCREATABLE("Made by the home's layout control")
  Q_PROPERTY(bool value READ value NOTIFY changed)
  Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
  Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)

 public:
  using Toast = std::function<void(const LayoutTileToast&)>;
  ProductFirstLayoutSettingTile(std::shared_ptr<ProductFirstLayoutSetting> setting, Toast toast,
                                QObject* parent = nullptr);
  ~ProductFirstLayoutSettingTile() override;

  bool value() const { return setting_ && setting_->value(); }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool switchEnabled() const { return enabled_ && setting_ && !setting_->saving(); }
  bool shown() const { return shown_; }
  void setShown(bool shown);
  QString title() const { return QStringLiteral("Product First & Horizontal Layout"); }
  QString subtitle() const { return QStringLiteral("Find the product first. Swipe through photos and text."); }

  // The switch turned.
  Q_INVOKABLE void toggle(bool value);

 Q_SIGNALS:
  void changed();

 private:
  static Task<> choose(QPointer<ProductFirstLayoutSettingTile> self, std::shared_ptr<ProductFirstLayoutSetting> setting,
                       bool value);
  std::shared_ptr<ProductFirstLayoutSetting> setting_;
  Toast toast_;
  bool enabled_ = false;
  bool shown_ = false;
};

class LayoutPreferenceControl : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(LayoutPreferenceControlState)
  QML_UNCREATABLE("Made by the home")
  Q_PROPERTY(QString restoreText READ restoreText NOTIFY changed)
  Q_PROPERTY(korvel::ProductFirstLayoutSettingTile* tile READ tilePointer CONSTANT)

 public:
  LayoutPreferenceControl(std::shared_ptr<ProductFirstLayoutSetting> setting, ProductFirstLayoutSettingTile::Toast toast,
                          QObject* parent = nullptr);
  // The saved setup's restore finished: the tile is enabled only when it succeeded.
  void restored(bool ok, const QString& restoreError);
  QString restoreText() const { return restoreText_; }
  ProductFirstLayoutSettingTile& tile() { return tile_; }
  ProductFirstLayoutSettingTile* tilePointer() { return &tile_; }

 Q_SIGNALS:
  void changed();

 private:
  ProductFirstLayoutSettingTile tile_;
  QString restoreText_;
};

inline const QString kLayoutRestoreFailed =
    QStringLiteral("Could not restore the saved setup. Restart the app to change its layout.");

}  // namespace korvel
