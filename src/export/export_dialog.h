#pragma once
// The "Review & export" chooser: which finished images, with or without their text & arrows, and the
// folder destination. Everything the view shows and enables is decided here; the QML only lays it out.

#include "base/json.h"
#include "export/export_choice.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

struct ExportDialogConfig {
  // The candidate slides, in slideshow order.
  Json slides = Json::array();
  // The view above everything else: a QML file of the App's module and its model, or none.
  QString headerComponent;
  QObject* headerModel = nullptr;
  // A bottom sheet; otherwise a full creation page.
  bool sheet = false;
  // The image source of an asset id.
  std::function<QString(const std::string& asset)> imageBuilder;
  // Receives the choice; without it the dialog pops its route with the choice as the result.
  std::function<void(ExportChoice)> onChoose;
  // The creation step bar's labels for the current layout setting (the page shows step 7 of them).
  QStringList stepLabels;
  // The creation dock's state when a navigation controller is above the page, else none.
  QObject* dock = nullptr;
};

// A slide carries text & arrows when a saved rendered overlay is current or a current draft exists.
bool slideHasTextAndArrows(const Json& slide);

class ExportDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool sheet READ sheet CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString intro READ intro CONSTANT)
  Q_PROPERTY(QString headerComponent READ headerComponent CONSTANT)
  Q_PROPERTY(QObject* headerModel READ headerModel CONSTANT)
  Q_PROPERTY(QStringList stepLabels READ stepLabels CONSTANT)
  Q_PROPERTY(int stepIndex READ stepIndex CONSTANT)
  Q_PROPERTY(QObject* dock READ dock CONSTANT)
  Q_PROPERTY(bool switchShown READ switchShown CONSTANT)
  Q_PROPERTY(QString switchTitle READ switchTitle CONSTANT)
  Q_PROPERTY(QString switchSubtitle READ switchSubtitle CONSTANT)
  Q_PROPERTY(bool includeOverlays READ includeOverlays WRITE setIncludeOverlays NOTIFY changed)
  Q_PROPERTY(bool finishing READ finishing NOTIFY changed)
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
  Q_PROPERTY(bool selectAllEnabled READ selectAllEnabled NOTIFY changed)
  Q_PROPERTY(QString selectAllReason READ selectAllReason CONSTANT)
  Q_PROPERTY(bool clearEnabled READ clearEnabled NOTIFY changed)
  Q_PROPERTY(QString clearReason READ clearReason CONSTANT)
  Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
  Q_PROPERTY(QString saveReason READ saveReason CONSTANT)
  Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(int rowCount READ rowCount CONSTANT)

 public:
  explicit ExportDialog(ExportDialogConfig config, QObject* parent = nullptr);

  const ExportDialogConfig& config() const { return config_; }
  bool sheet() const { return config_.sheet; }
  QString title() const;
  QString intro() const;
  QString headerComponent() const { return config_.headerComponent; }
  QObject* headerModel() const { return config_.headerModel; }
  QStringList stepLabels() const { return config_.stepLabels; }
  int stepIndex() const { return 6; }
  QObject* dock() const { return config_.dock; }
  bool switchShown() const { return switchShown_; }
  QString switchTitle() const;
  QString switchSubtitle() const;
  bool includeOverlays() const { return includeOverlays_; }
  void setIncludeOverlays(bool on);
  bool finishing() const { return finishing_; }
  QString countText() const;
  QString emptyHint() const;
  bool selectAllEnabled() const;
  QString selectAllReason() const;
  bool clearEnabled() const;
  QString clearReason() const;
  bool saveEnabled() const;
  QString saveReason() const;
  QString saveLabel() const;
  // Per slide: key, id, title, subtitle, checked, enabled, reason, thumbnail (shown), source, layers.
  QVariantList rows() const;
  int rowCount() const { return int(config_.slides.size()); }

  // The chosen ids in slide order.
  std::vector<std::string> selectedIds() const;
  // The choice handed to the route when there is no `onChoose`.
  const std::optional<ExportChoice>& result() const { return result_; }

  Q_INVOKABLE void toggle(const QString& id);
  Q_INVOKABLE void selectAll();
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE void saveToFolder() { finish(ExportDestination::folder); }
  // The sheet header's close action: pops the route without a result.
  Q_INVOKABLE void close();
  void finish(ExportDestination destination);

 Q_SIGNALS:
  void changed();
  // Asks the route to pop: with `result()` after a choice, without one after `close`.
  void popRequested();

 private:
  std::size_t exportableCount() const;

  ExportDialogConfig config_;
  bool switchShown_ = false;
  bool includeOverlays_ = true;
  bool finishing_ = false;
  std::set<std::string> selected_;
  std::optional<ExportChoice> result_;
};

}  // namespace korvel
