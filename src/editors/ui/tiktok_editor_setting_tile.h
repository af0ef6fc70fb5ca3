#pragma once
// The settings row that switches the TikTok-style photo editor: it follows the active account's
// setting, shows a turn at once, and tells of a refused write with an error toast.

#include "editors/tiktok_editor_setting.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace korvel {

class TiktokEditorSettingTileState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the settings list")
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)

 public:
  // An error toast: its title and its detail line.
  using Toast = std::function<void(const QString& title, const QString& detail)>;
  // `current` gives the active account's setting; the process's by default.
  explicit TiktokEditorSettingTileState(Toast toast,
                                        std::function<std::shared_ptr<TiktokEditorSetting>()> current = {},
                                        QObject* parent = nullptr);

  bool enabled() const;
  QString title() const { return QStringLiteral("TikTok-style photo editor"); }
  QString subtitle() const { return QStringLiteral("Use the full-screen photo editor."); }

  // The switch turned.
  Q_INVOKABLE void toggle(bool on);

 Q_SIGNALS:
  void changed();

 private:
  std::shared_ptr<TiktokEditorSetting> setting() const;
  static Task<> turn(QPointer<TiktokEditorSettingTileState> self, std::shared_ptr<TiktokEditorSetting> setting, bool on);
  Toast toast_;
  std::function<std::shared_ptr<TiktokEditorSetting>()> current_;
  mutable std::shared_ptr<TiktokEditorSetting> listened_;
  mutable QMetaObject::Connection listening_;
};

}  // namespace korvel
