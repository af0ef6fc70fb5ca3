#pragma once
// The classic editor screen as its QML sees it: the editor core, the canvas model and the
// classic editor's decisions, as properties and invokables.

#include "editors/overlay_editor.h"
#include "editors/ui/editor_canvas_items.h"

#include <QMatrix4x4>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace korvel {

class OverlayEditorView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the editor's route")
  Q_PROPERTY(korvel::CalloutEditorModel* model READ model CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString leadingLabel READ leadingLabel NOTIFY changed)
  Q_PROPERTY(QString photoLabel READ photoLabel CONSTANT)
  Q_PROPERTY(bool expandToggleShown READ expandToggleShown NOTIFY changed)
  Q_PROPERTY(QString expandTooltip READ expandTooltip NOTIFY changed)
  Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
  Q_PROPERTY(bool toolsOpen READ toolsOpen NOTIFY changed)
  Q_PROPERTY(bool panMode READ panMode NOTIFY changed)
  Q_PROPERTY(bool cleanPreview READ cleanPreview NOTIFY changed)
  Q_PROPERTY(bool showSafeZones READ showSafeZones NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool keysActive READ keysActive NOTIFY changed)
  Q_PROPERTY(QString disabledReason READ disabledReason NOTIFY changed)
  Q_PROPERTY(QString zoomLabel READ zoomLabel NOTIFY changed)
  Q_PROPERTY(QMatrix4x4 zoomMatrix READ zoomMatrix NOTIFY changed)
  Q_PROPERTY(bool photoFitted READ photoFitted NOTIFY changed)
  // The quick tools shown, by id: told only when the row of tools itself changes, so that its
  // buttons are kept while their states change; each one's {tooltip, enabled, reason} by id.
  Q_PROPERTY(QStringList quickToolIds READ quickToolIds NOTIFY quickToolIdsChanged)
  Q_PROPERTY(QVariantMap quickTools READ quickTools NOTIFY changed)
  Q_PROPERTY(QVariantList sliders READ sliders NOTIFY changed)
  Q_PROPERTY(QString heading READ heading NOTIFY changed)
  Q_PROPERTY(bool sourceChanged READ sourceChanged CONSTANT)
  Q_PROPERTY(int calloutCount READ calloutCount NOTIFY changed)
  Q_PROPERTY(int selected READ selected NOTIFY changed)
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
  Q_PROPERTY(bool hasArrow READ hasArrow NOTIFY changed)
  Q_PROPERTY(QString tool READ tool NOTIFY changed)
  Q_PROPERTY(QString arrowHandle READ arrowHandle NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString textCounter READ textCounter NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool confirmingClose READ confirmingClose NOTIFY changed)

 public:
  OverlayEditorView(CalloutEditorInputs inputs, EditorBarPort* bar = nullptr, QObject* parent = nullptr);
  ~OverlayEditorView() override;

  CalloutEditor& core() const { return *core_; }
  OverlayEditor& editor() const { return *editor_; }
  CalloutEditorModel* model() const { return model_.get(); }

  QString title() const { return editor_->title(); }
  QString leadingLabel() const { return editor_->leadingLabel(); }
  QString photoLabel() const;
  bool expandToggleShown() const { return editor_->expandToggleShown(); }
  QString expandTooltip() const;
  bool expanded() const { return editor_->expanded(); }
  bool toolsOpen() const { return editor_->toolsOpen(); }
  bool panMode() const { return editor_->panMode(); }
  bool cleanPreview() const { return editor_->cleanPreview(); }
  bool showSafeZones() const { return editor_->showSafeZones(); }
  bool busy() const { return core_->busy(); }
  bool keysActive() const { return !core_->busy() && core_->dragTarget().empty(); }
  QString disabledReason() const;
  QString zoomLabel() const { return korvel::zoomLabel(editor_->zoomTransform()); }
  QMatrix4x4 zoomMatrix() const { return QMatrix4x4(editor_->zoomTransform()); }
  // The photo shown whole, unzoomed and unpanned: "Fit photo" has nothing to do.
  bool photoFitted() const { return editor_->zoomTransform().isIdentity(); }
  QStringList quickToolIds() const { return quickToolIds_; }
  QVariantMap quickTools() const;
  QVariantList sliders() const;
  QString heading() const;
  bool sourceChanged() const { return core_->inputs().sourceChanged; }
  int calloutCount() const { return int(core_->layers().size()); }
  int selected() const { return core_->selected(); }
  bool hasSelection() const { return core_->current() != nullptr; }
  bool hasArrow() const { return core_->currentHasArrow(); }
  QString tool() const { return QString::fromStdString(core_->tool()); }
  QString arrowHandle() const { return QString::fromStdString(core_->arrowHandle()); }
  QString text() const;
  QString textCounter() const;
  QString error() const;
  bool confirmingClose() const { return core_->confirmingClose(); }

  // {toolsBeside, toolsShown, scrolls, photoRowHeight, toolsHeight, zoomBar}; the layout state
  // comes as arguments so that a binding over it follows every input.
  Q_INVOKABLE QVariantMap body(double width, double height, bool expanded, bool toolsOpen) const;
  Q_INVOKABLE double canvasHeight(double areaWidth, double areaHeight) const;

  Q_INVOKABLE void toggleExpanded() { editor_->toggleExpanded(); }
  Q_INVOKABLE void openTools() { editor_->openTools(); }
  Q_INVOKABLE void setPanMode(bool on) { editor_->setPanMode(on); }
  Q_INVOKABLE void setCleanPreview(bool on) { editor_->setCleanPreview(on); }
  Q_INVOKABLE void setShowSafeZones(bool on) { editor_->setShowSafeZones(on); }
  Q_INVOKABLE void zoom(double factor, double centreX, double centreY) { editor_->zoom(factor, {centreX, centreY}); }
  Q_INVOKABLE void pan(double dx, double dy) { editor_->pan({dx, dy}); }
  Q_INVOKABLE void fitPhoto() { editor_->fitPhoto(); }
  Q_INVOKABLE bool runQuickTool(const QString& id) { return editor_->runQuickTool(id.toStdString()); }
  Q_INVOKABLE void setSlider(const QString& id, double value) { editor_->setSlider(id.toStdString(), value); }
  Q_INVOKABLE void setCorner(bool right, bool lower) { editor_->setCornerPreset(right, lower); }
  Q_INVOKABLE void setCurvedArrow(bool on) { editor_->setCurvedArrow(on); }
  Q_INVOKABLE void removeCallout() { editor_->removeCallout(); }
  // False when the text would pass 180 code points; nothing changes then.
  Q_INVOKABLE bool setText(const QString& text);
  Q_INVOKABLE void selectCallout(int index) { core_->select(index); }
  Q_INVOKABLE void add(bool withArrow) { core_->add(withArrow); }
  Q_INVOKABLE void setTool(const QString& tool) { core_->setTool(tool.toStdString()); }
  Q_INVOKABLE void setArrowHandle(const QString& key) { core_->setArrowHandle(key); }
  // The key wrapper's steps and history, through the editor's key rule.
  Q_INVOKABLE bool step(int direction);
  Q_INVOKABLE bool history(bool redo);
  Q_INVOKABLE void save();
  // Closes, or asks "Keep your changes?" first when there are changes.
  Q_INVOKABLE void close();
  Q_INVOKABLE void answerClose(const QString& answer) { core_->answerClose(answer); }
  // A slider's press and release: one drag of it is one undo step.
  Q_INVOKABLE void beginEdit() { core_->beginEdit(); }
  Q_INVOKABLE void endEdit() { core_->endEdit(); }
  Q_INVOKABLE bool backAllowed() const { return editor_->backAllowed(); }
  Q_INVOKABLE void refusedBack() { editor_->refusedBack(); }
  // The editor bar's actions, after every rebuild once the frame is drawn.
  Q_INVOKABLE void publishNavigation() { editor_->publishNavigation(); }

 Q_SIGNALS:
  void changed();
  void quickToolIdsChanged();
  void clearTextField();
  void scrollToTools();
  void unfocusText();
  void resetTools();

 private:
  std::unique_ptr<CalloutEditor> core_;
  std::unique_ptr<OverlayEditor> editor_;
  std::unique_ptr<CalloutEditorModel> model_;
  QStringList quickToolIds_;
};

}  // namespace korvel
