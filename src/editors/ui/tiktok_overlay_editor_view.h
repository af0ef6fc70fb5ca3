#pragma once
// The TikTok-style editor screen as its QML sees it: the editor's state and operations, the
// layout numbers of the photo area, the decisions of the canvas gestures (tap, swipe, move,
// twist), the painter's inputs and signature, and the boxes of the text menu and the handles.

#include "base/text_units.h"
#include "editors/tiktok_overlay_editor.h"
#include "editors/ui/editor_canvas_items.h"
#include "overlay/model/callout_painting.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace korvel {

inline constexpr double kTiktokSidePanel = 416;  // the arrow column and its gaps beside the photo
inline constexpr double kTiktokRailColumn = 76;
inline constexpr double kTiktokPillMinWidth = 160;
inline constexpr double kSwipeShare = 0.16;      // of the frame width
inline constexpr double kSwipeSpeed = 200;       // px/s
inline constexpr unsigned kTiktokSelectionFrame = 0xFFFE2C55;

struct TiktokPhotoArea {
  bool sidePanel = false;  // the arrow gutter and style bar in a 340 column right of the photo
  double frameWidth = 1;
  double frameHeight = 16.0 / 9.0;
  bool wide = false;  // the tool rail in its own 76 column
};
TiktokPhotoArea tiktokPhotoArea(double width, double height, bool landscape, bool arrowToolsShown);

// The text menu above the selected text, inside the frame.
QRectF tiktokTextMenuBox(QPointF textCentre, double textHeight, QSizeF frame, double textScale);

// The rotation of a twist, kept in -180 … 180 degrees.
double twistRotation(double startRotation, double startAngle, double angle);

// Which photo a finished swipe asks for: -1 previous, +1 next, 0 none.
int swipeStep(bool swipe, bool swipeStarted, QPointF travel, QPointF velocity, double frameWidth);

// The painter's inputs; the painter repaints only when their signature changes.
struct TiktokPainterInputs {
  int selection = -1;
  bool safeZones = false;
  bool textMode = true;
};

class TiktokOverlayEditorView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the editor's route")
  Q_PROPERTY(korvel::CalloutEditorModel* model READ model CONSTANT)
  Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
  Q_PROPERTY(QString canvasIdentity READ canvasIdentity NOTIFY changed)
  Q_PROPERTY(int totalSlides READ totalSlides NOTIFY changed)
  Q_PROPERTY(int activeSlideIndex READ activeSlideIndex NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool confirmingClose READ confirmingClose NOTIFY changed)
  Q_PROPERTY(bool previewing READ previewing NOTIFY changed)
  Q_PROPERTY(bool guidesShown READ guidesShown NOTIFY changed)
  Q_PROPERTY(bool inlineEditing READ inlineEditing NOTIFY changed)
  Q_PROPERTY(bool textMenuShown READ textMenuShown NOTIFY changed)
  Q_PROPERTY(bool arrowToolsShown READ arrowToolsShown NOTIFY changed)
  Q_PROPERTY(bool textSizeShown READ textSizeShown NOTIFY changed)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
  Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
  Q_PROPERTY(bool arrowStraight READ arrowStraight NOTIFY changed)
  Q_PROPERTY(QString tool READ tool NOTIFY changed)
  Q_PROPERTY(int selected READ selected NOTIFY changed)
  Q_PROPERTY(QString fieldText READ fieldText NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString painterSignature READ painterSignature NOTIFY changed)
  Q_PROPERTY(QVariantList tools READ tools NOTIFY changed)
  Q_PROPERTY(bool pointerDown READ pointerDown NOTIFY changed)

 public:
  TiktokOverlayEditorView(TiktokEditorInputs inputs, EditorBarPort* bar = nullptr, QObject* parent = nullptr);
  ~TiktokOverlayEditorView() override;

  TiktokOverlayEditor& editor() const { return *editor_; }
  CalloutEditor& core() const { return editor_->core(); }
  CalloutEditorModel* model() const { return model_.get(); }

  QString pillText() const;
  QString canvasIdentity() const;
  int totalSlides() const { return editor_->totalSlides(); }
  int activeSlideIndex() const { return editor_->activeSlideIndex(); }
  bool busy() const { return core().busy(); }
  bool confirmingClose() const { return core().confirmingClose(); }
  bool previewing() const { return editor_->previewing(); }
  bool guidesShown() const { return editor_->guidesShown(); }
  bool inlineEditing() const { return editor_->inlineEditing(); }
  bool textMenuShown() const;
  bool arrowToolsShown() const;
  bool textSizeShown() const;
  bool canUndo() const { return core().canUndo(); }
  bool canRedo() const { return core().canRedo(); }
  bool arrowStraight() const { return editor_->isArrowStraight(); }
  QString tool() const { return QString::fromStdString(core().tool()); }
  int selected() const { return core().selected(); }
  QString fieldText() const { return qtext(editor_->fieldText()); }
  QString error() const;
  TiktokPainterInputs painterInputs() const;
  QString painterSignature() const;
  // {label, key, active, enabled} of each rail tool shown now.
  QVariantList tools() const;
  bool pointerDown() const { return !pointers_.isEmpty(); }

  // `arrowTools`: arrowToolsShown, passed in so that the layout's binding follows it.
  Q_INVOKABLE QVariantMap photoArea(double width, double height, bool landscape, bool arrowTools) const;
  Q_INVOKABLE bool pillShown(double frameWidth) const { return frameWidth >= kTiktokPillMinWidth; }
  Q_INVOKABLE QRectF textMenuBox(double frameWidth, double frameHeight, double textScale) const;
  Q_INVOKABLE QRectF handleBox(const QString& key, double frameWidth, double frameHeight) const;
  Q_INVOKABLE QVariantMap thumbnail(int index) const;
  // "<characters> / 180" of the inline field's text, each emoji one character.
  Q_INVOKABLE QString inlineCounter(const QString& text) const;

  // ---- canvas gestures (positions in frame pixels)
  Q_INVOKABLE void pointerPressed(int id);
  Q_INVOKABLE void pointerReleased(int id);
  Q_INVOKABLE void tap(double x, double y);
  Q_INVOKABLE void scaleStart(double x, double y, int pointers);
  Q_INVOKABLE void scaleUpdate(double dx, double dy, int pointers, double rotationRadians);
  Q_INVOKABLE void scaleEnd(double vx, double vy);
  Q_INVOKABLE void setCanvasSize(double width, double height);

  // ---- controls
  Q_INVOKABLE void runTool(const QString& label);
  Q_INVOKABLE void selectPhoto(int index);
  Q_INVOKABLE void openInlineEditor() { editor_->openInlineEditor(); }
  Q_INVOKABLE void inlineTextChanged(const QString& text) { editor_->inlineTextChanged(text); }
  Q_INVOKABLE void closeInlineEditor() { editor_->closeInlineEditor(); }
  Q_INVOKABLE void deleteSelected() { editor_->deleteSelected(); }
  Q_INVOKABLE void resize(bool larger) { editor_->resizeSelectedText(larger ? 1.08 : 1 / 1.08); }
  Q_INVOKABLE void flipArrow() { editor_->flipArrow(); }
  Q_INVOKABLE void toggleCurvature() { editor_->toggleCurvature(); }
  Q_INVOKABLE void cycleThickness() { editor_->cycleThickness(); }
  Q_INVOKABLE void setArrowHandle(const QString& key) { core().setArrowHandle(key); }
  Q_INVOKABLE void grabArrow(const QString& key) { editor_->grabArrow(key); }
  Q_INVOKABLE void dragArrow(double dx, double dy);
  Q_INVOKABLE void finishDrag() { editor_->finishDrag(); }
  Q_INVOKABLE void tapHandle(const QString& key, double x, double y);
  Q_INVOKABLE void save();
  // Closes, or asks "Keep your changes?" first when there are changes.
  Q_INVOKABLE void close();
  Q_INVOKABLE void answerClose(const QString& answer) { editor_->core().answerClose(answer); }
  Q_INVOKABLE bool handleKey(int key, int modifiers, bool autoRepeat);
  Q_INVOKABLE bool backAllowed() const { return editor_->backAllowed(); }
  Q_INVOKABLE void refusedBack() { editor_->refusedBack(); }
  // After every rebuild once the frame is drawn: the route's immersive mark.
  Q_INVOKABLE void publishNavigation() { editor_->updateNavigation(); }

 Q_SIGNALS:
  void changed();
  void stripScrollRequested(double offset);
  void inlineFieldReset(const QString& text, bool selectAll);
  void unfocusText();

 private:
  std::unique_ptr<TiktokOverlayEditor> editor_;
  std::unique_ptr<CalloutEditorModel> model_;
  QSet<int> pointers_;
  bool multiTouch_ = false;
  std::optional<QPointF> swipeStart_;
  QPointF travel_;
  bool swipeCandidate_ = false;
  bool twisting_ = false;
  std::optional<int> twistLayer_;
  double twistStartRotation_ = 0;
  double twistStartAngle_ = 0;
  QSizeF canvas_{360, 640};
};

// `_TiktokEditorPainter`: the callouts, the safe zones when asked and the rounded selection
// frame of a text, repainted only on a new signature.
class TiktokEditorPainterItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(TiktokEditorPainter)
  Q_PROPERTY(korvel::TiktokOverlayEditorView* view READ view WRITE setView NOTIFY viewChanged)
  Q_PROPERTY(int repaints READ repaints NOTIFY painted)

 public:
  explicit TiktokEditorPainterItem(QQuickItem* parent = nullptr);
  TiktokOverlayEditorView* view() const { return view_; }
  void setView(TiktokOverlayEditorView* view);
  int repaints() const { return repaints_; }
  // Takes the view's present inputs; false when the signature is unchanged (nothing to paint).
  // When only some callouts changed, only the area they covered and cover now is repainted.
  bool rebuild();
  // The area the next paint redraws (item units): none for the whole item, empty for nothing.
  std::optional<QRectF> pendingRepaint() const { return pending_; }
  // The callouts' pictures are being made in the worker.
  bool picturesPending() const { return sprites_.building(); }
  void paint(QPainter* painter) override;
  // What the painter draws, on any painter: the benchmark and the export compare it. With
  // `sprites` the callouts come from their cached pictures.
  static void paintFrame(QPainter& painter, QSizeF frame, const CalloutList& layers, const TiktokPainterInputs& in,
                         CalloutSprites* sprites = nullptr);

 Q_SIGNALS:
  void viewChanged();
  void painted();

 private:
  QPointer<TiktokOverlayEditorView> view_;
  QMetaObject::Connection connection_;
  QString signature_;
  TiktokPainterInputs inputs_;
  CalloutList layers_;
  CalloutSprites sprites_;
  std::optional<QRectF> pending_;
  int repaints_ = 0;

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
};

}  // namespace korvel
