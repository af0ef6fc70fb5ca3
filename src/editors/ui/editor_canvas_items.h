#pragma once
// The Qt Quick pieces of the classic editor's photo canvas: the editor as the views see it, the
// photo decoded at the width shown, the callout painter with the selection frame, the links
// from an arrow's real points to its shown handles, and the press and drag area.

#include "editors/callout_editor.h"
#include "overlay/model/callout_painting.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>

namespace korvel {

// The editor for QML: what the canvas, handles and gutter read and call.
class CalloutEditorModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(int selected READ selected NOTIFY changed)
  Q_PROPERTY(QString tool READ tool NOTIFY changed)
  Q_PROPERTY(QString arrowHandle READ arrowHandle NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasArrow READ hasArrow NOTIFY changed)
  // The photo transition's tag as one text; empty without a tag.
  Q_PROPERTY(QString photoTag READ photoTag NOTIFY changed)

 public:
  using QObject::QObject;

  CalloutEditor* editor() const { return editor_; }
  void setEditor(CalloutEditor* editor);

  bool ready() const { return editor_ != nullptr; }
  int selected() const { return editor_ ? editor_->selected() : -1; }
  QString tool() const { return editor_ ? qtool() : QStringLiteral("text"); }
  QString arrowHandle() const { return editor_ ? QString::fromStdString(editor_->arrowHandle()) : QStringLiteral("end"); }
  bool busy() const { return editor_ && editor_->busy(); }
  bool hasArrow() const { return editor_ && editor_->currentHasArrow(); }
  QString photoTag() const;

  // The shown handle's box (the whole frame's empty rectangle without a selected arrow).
  Q_INVOKABLE QRectF handleBox(const QString& key, qreal width, qreal height) const;
  Q_INVOKABLE void chooseArrowHandle(const QString& key);
  Q_INVOKABLE void grabArrow(const QString& key);
  Q_INVOKABLE void drag(qreal dx, qreal dy, qreal width, qreal height);
  Q_INVOKABLE void finishDrag();
  Q_INVOKABLE void tapHandle(const QString& key, qreal x, qreal y, qreal width, qreal height);

 Q_SIGNALS:
  void changed();
  // The editor shows another photo now (its bytes changed).
  void photoReplaced();

 private:
  QString qtool() const { return QString::fromStdString(editor_->tool()); }
  QPointer<CalloutEditor> editor_;
  QMetaObject::Connection connection_;
};

// The photo, decoded off the UI thread at the width shown (times the device pixel ratio, at
// most 1080 px), fitted inside without cropping. The previous picture stays until the next is ready.
// The decoded picture is shown as it is (scaled once where it was decoded at another size), with no
// surface of the item's own to paint it into.
class EditorPhotoItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(EditorPhoto)
  Q_PROPERTY(int decodedWidth READ decodedWidth NOTIFY imageChanged)
  // The editor whose photo bytes it shows.
  Q_PROPERTY(korvel::CalloutEditorModel* model READ model WRITE setModel NOTIFY modelChanged)

  // Decodes at the photo's own size instead, whatever the size shown (the TikTok-style editor).
  Q_PROPERTY(bool fullSize READ fullSize WRITE setFullSize NOTIFY modelChanged)
 public:
  explicit EditorPhotoItem(QQuickItem* parent = nullptr);

  CalloutEditorModel* model() const { return model_; }
  void setModel(CalloutEditorModel* model);

  void setPhotoBytes(QByteArray bytes);
  bool fullSize() const { return fullSize_; }
  void setFullSize(bool value);
  const QImage& image() const { return image_; }
  int decodedWidth() const { return image_.isNull() ? 0 : image_.width(); }
  // The width the photo is decoded at for the present size: ceil(width × ratio) in 1 … 1080.
  int wantedWidth() const;

  static QRectF fittedRect(QSizeF image, QSizeF box);
  // The picture drawn in a rectangle of `pixels`: the image itself at that size (within a pixel), else scaled to it.
  static QImage shownAt(const QImage& image, QSize pixels);

 Q_SIGNALS:
  void imageChanged();
  void modelChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  void decode();
  static Task<> decodeInWorker(QPointer<EditorPhotoItem> self, QByteArray bytes, int width, int generation);

  QPointer<CalloutEditorModel> model_;
  QByteArray bytes_;
  QImage image_;
  int requestedWidth_ = -1;  // none asked yet; 0 is the full size
  QMetaObject::Connection photoConnection_;
  bool fullSize_ = false;
  int generation_ = 0;
  // What the node shows: the image's key and the pixel size it is drawn at.
  qint64 shownKey_ = 0;
  QSize shownPixels_;
};

// The area (frame units) a canvas repaints when its callouts change from `before` to `after`:
// what each changed callout covered and covers now, `margin` more on every side; empty when
// nothing changed, none when callouts came or went (the whole canvas is repainted).
std::optional<QRectF> calloutRepaintArea(const CalloutList& before, const CalloutList& after, QSizeF frame,
                                         double margin);

// `_EditorPainter`: the callouts, the TikTok safe zones when asked, and the selection frame of
// the text tool. It repaints only when what it would draw changed, and only the area that did,
// into a picture of its own shown without a copy, made in a worker before the first paint (or
// let go of by a canvas of its size that went away).
class EditorPainterItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(EditorPainter)
  Q_PROPERTY(korvel::CalloutEditorModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool cleanPreview READ cleanPreview WRITE setCleanPreview NOTIFY optionsChanged)
  Q_PROPERTY(bool showSafeZones READ showSafeZones WRITE setShowSafeZones NOTIFY optionsChanged)
  Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

 public:
  explicit EditorPainterItem(QQuickItem* parent = nullptr);

  CalloutEditorModel* model() const { return model_; }
  void setModel(CalloutEditorModel* model);
  bool cleanPreview() const { return cleanPreview_; }
  void setCleanPreview(bool value);
  bool showSafeZones() const { return showSafeZones_; }
  void setShowSafeZones(bool value);
  int paintCount() const { return paintCount_; }
  const std::string& signature() const { return signature_; }
  int repaints() const { return repaints_; }
  // The area the next paint redraws: none for the whole item, empty for nothing.
  std::optional<QRectF> pendingRepaint() const { return pending_; }
  // Pictures a paint had to make itself since the process began: a painter's first paint takes
  // one made in a worker as it entered the window, or one a painter of its size let go of.
  static int freshPictures();

  void paint(QPainter* painter);

 Q_SIGNALS:
  void modelChanged();
  void optionsChanged();
  void painted();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  void rebuild();
  // Asks a worker for the picture the first paint takes, at the present size.
  void prepare();

  QPointer<CalloutEditorModel> model_;
  QMetaObject::Connection connection_;
  bool cleanPreview_ = false;
  bool showSafeZones_ = false;
  std::string signature_;
  int selected_ = -1;
  bool textTool_ = true;
  bool safeZones_ = false;
  CalloutList layers_;
  CalloutSprites sprites_;
  std::optional<QRectF> pending_;
  QSize prepared_;
  int paintCount_ = 0;
  int repaints_ = 0;
};

// Thin lines from the selected arrow's real points to the handles where they are shown.
class ArrowProxyLinksItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(ArrowProxyLinks)
  Q_PROPERTY(korvel::CalloutEditorModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(int lineCount READ lineCount NOTIFY painted)

 public:
  explicit ArrowProxyLinksItem(QQuickItem* parent = nullptr);

  CalloutEditorModel* model() const { return model_; }
  void setModel(CalloutEditorModel* model);
  int lineCount() const { return lineCount_; }
  int paintCount() const { return paints_; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void modelChanged();
  void painted();

 protected:
  // Hidden (every tool but the arrow's), it paints nothing, and paints what changed meanwhile as
  // it shows again: a paint fills a picture of the photo's size, which the software renderer
  // copied whole as each paint started, at every change of the editor.
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  QPointer<CalloutEditorModel> model_;
  QMetaObject::Connection connection_;
  int lineCount_ = 0;
  int paints_ = 0;
  bool paintWaits_ = false;
};

// Presses and drags on the photo (or on one arrow handle) turned into editor operations. A
// press becomes a drag after 4 px; the drag counts from the press point.
class EditorGestureArea : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(EditorGestureArea)
  Q_PROPERTY(korvel::CalloutEditorModel* model READ model WRITE setModel NOTIFY modelChanged)
  // Empty for the photo; "start", "curve" or "end" for a handle.
  Q_PROPERTY(QString handleKey READ handleKey WRITE setHandleKey NOTIFY modelChanged)
  // The photo frame, which gives the frame size and the point of a tap on a handle.
  Q_PROPERTY(QQuickItem* frame READ frame WRITE setFrame NOTIFY modelChanged)
  // Press and drag are off when false; the end of a press always reaches the editor.
  Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY modelChanged)

 public:
  static constexpr qreal kTouchSlop = 4;

  explicit EditorGestureArea(QQuickItem* parent = nullptr);

  CalloutEditorModel* model() const { return model_; }
  void setModel(CalloutEditorModel* model);
  QString handleKey() const { return handleKey_; }
  void setHandleKey(const QString& key);
  QQuickItem* frame() const { return frame_; }
  void setFrame(QQuickItem* frame);
  bool interactive() const { return interactive_; }
  void setInteractive(bool value);

 Q_SIGNALS:
  void modelChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;

 private:
  QSizeF frameSize() const;
  QPointF inFrame(QPointF scene) const;
  CalloutEditor* editor() const { return model_ ? model_->editor() : nullptr; }
  void end(bool tapped, QPointF scene);

  QPointer<CalloutEditorModel> model_;
  QString handleKey_;
  QPointer<QQuickItem> frame_;
  bool interactive_ = true;
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF pressPoint_;  // scene positions
  QPointF lastPoint_;
};

}  // namespace korvel
