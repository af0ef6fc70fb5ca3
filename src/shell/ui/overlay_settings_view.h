#pragma once
// What the profile's two Text & Arrows rows, their choice sheets, the placement notes dialog and
// the planning progress notice bind to. The rules are in the tiles and states of overlay_tasks/.

#include "overlay_tasks/overlay_setting_tiles.h"
#include "overlay_tasks/planning_feedback.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace korvel {

class KorvelOverlaySettingsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString modelTitle READ modelTitle CONSTANT)
  Q_PROPERTY(QString modelSubtitle READ modelSubtitle NOTIFY changed)
  Q_PROPERTY(QString engineTitle READ engineTitle CONSTANT)
  Q_PROPERTY(QString engineSubtitle READ engineSubtitle NOTIFY changed)
  // The model sheet's explanation line ("" when none), rows and footnote.
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  Q_PROPERTY(QString footnote READ footnote NOTIFY changed)
  // [{value, title, subtitle, selected, enabled}]
  Q_PROPERTY(QVariantList modelChoices READ modelChoices NOTIFY changed)
  Q_PROPERTY(QVariantList engineChoices READ engineChoices NOTIFY changed)

 public:
  explicit KorvelOverlaySettingsState(QObject* parent = nullptr);
  // Tests give their own tiles and setting.
  KorvelOverlaySettingsState(std::unique_ptr<OverlayModelSettingTile> model,
                             std::unique_ptr<OverlayEngineSettingTile> engine,
                             std::function<std::shared_ptr<OverlayModelSetting>()> current, QObject* parent = nullptr);
  ~KorvelOverlaySettingsState() override;

  QString modelTitle() const { return QString::fromUtf8(OverlayModelSettingTile::title()); }
  QString engineTitle() const { return QString::fromUtf8(OverlayEngineSettingTile::title()); }
  QString modelSubtitle() const;
  QString engineSubtitle() const;
  QString explanation() const;
  QString footnote() const;
  QVariantList modelChoices() const;
  QVariantList engineChoices() const;

  Q_INVOKABLE void openModelSheet();
  Q_INVOKABLE void openEngineSheet();
  // The sheet's result: a value, or undefined when it was dismissed.
  Q_INVOKABLE void modelSheetClosed(const QVariant& id);
  Q_INVOKABLE void engineSheetClosed(const QVariant& engine);

 Q_SIGNALS:
  void changed();

 private:
  void follow();

  std::unique_ptr<OverlayModelSettingTile> model_;
  std::unique_ptr<OverlayEngineSettingTile> engine_;
  std::function<std::shared_ptr<OverlayModelSetting>()> current_;
  QPointer<OverlayModelSetting> followed_;
  QMetaObject::Connection connection_;
};

// The placement notes dialog: its title, plan line and the text typed, held to its limit.
class KorvelPlacementNotesState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int engine READ engine WRITE setEngine NOTIFY changed)
  Q_PROPERTY(int photoCount READ photoCount WRITE setPhotoCount NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString planLine READ planLine NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  // Code points typed, against `limit` (an emoji counts one).
  Q_PROPERTY(int length READ length NOTIFY changed)
  Q_PROPERTY(int limit READ limit CONSTANT)

 public:
  explicit KorvelPlacementNotesState(QObject* parent = nullptr);

  int engine() const { return engine_; }
  void setEngine(int engine);
  int photoCount() const { return photoCount_; }
  void setPhotoCount(int count);
  QString title() const;
  QString planLine() const;
  QString text() const;
  int length() const;
  int limit() const { return static_cast<int>(kPlacementNotesLimit); }
  // The field's new text; returns what was kept (the first 650 code points).
  Q_INVOKABLE QString edit(const QString& text);
  // The trimmed text "Plan Text & Arrows" hands back.
  Q_INVOKABLE QString accept() const;

 Q_SIGNALS:
  void changed();

 private:
  void rebuild();

  int engine_ = 1;
  int photoCount_ = 1;
  OverlayPlacementNotesState state_{1, 1};
};

}  // namespace korvel
