#pragma once
// The shared photo transition between a review screen and the editor. Qt Quick has no
// shared-element transition, so views that take part register under their tag, and the route
// that animates between two of them draws the editor's flight view at a progress t.

#include "editors/ui/editor_canvas_items.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace korvel {

// The views that carry a transition tag, by tag; a view leaves when it goes away.
class PhotoEditorTransitions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE void add(const QString& tag, QQuickItem* view);
  // Only while `view` is the one registered under the tag.
  Q_INVOKABLE void remove(const QString& tag, QQuickItem* view);
  // The latest view registered under the tag.
  Q_INVOKABLE QQuickItem* find(const QString& tag) const;
  // The latest one other than `view`: the other end of the flight.
  Q_INVOKABLE QQuickItem* findOther(const QString& tag, QQuickItem* view) const;

 private:
  // One table for the process: the review screen and the editor may live in different engines.
  // The review's photo and the editor's share a tag while both exist.
  static QHash<QString, QList<QPointer<QQuickItem>>>& views();
};

// The platform's request to disable animations, for the views.
class KorvelMotion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool reduced READ reduced NOTIFY reducedChanged)

 public:
  explicit KorvelMotion(QObject* parent = nullptr);
  bool reduced() const;

 Q_SIGNALS:
  void reducedChanged();
};

// The flight view of the editor: the photo fitted inside with every callout over it, clipped
// to a rounded rectangle whose corner radius shrinks from 8 px at the review screen (t = 0) to
// none in the editor (t = 1), on a transparent surface.
//
// The view changes size on every frame of a flight, and stroking twenty long captions' outlines
// takes tens of milliseconds. So the photo and its callouts are drawn once, at the editor's own
// size, into a picture that each frame only scales; the callouts come from pictures made in a
// worker (missing ones arrive a frame later). Opening and leaving the editor reuse that picture
// until the callouts, the photo or the editor's size change.
class PhotoEditorFlightItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(PhotoEditorFlight)
  Q_PROPERTY(korvel::CalloutEditorModel* model READ model WRITE setModel NOTIFY changed)
  Q_PROPERTY(korvel::EditorPhotoItem* photo READ photo WRITE setPhoto NOTIFY changed)
  Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY changed)

 public:
  static constexpr qreal kStartRadius = 8;

  explicit PhotoEditorFlightItem(QQuickItem* parent = nullptr);

  CalloutEditorModel* model() const { return model_; }
  void setModel(CalloutEditorModel* model);
  EditorPhotoItem* photo() const { return photo_; }
  void setPhoto(EditorPhotoItem* photo);
  qreal progress() const { return progress_; }
  void setProgress(qreal t);
  qreal cornerRadius() const { return kStartRadius * (1 - progress_); }

  void paint(QPainter* painter) override;
  // Times the photo and its callouts were drawn into the flight's picture.
  int contentPaints() const { return contentPaints_; }
  // The callouts' pictures are being made in the worker.
  bool picturesPending() const { return sprites_.building(); }

 Q_SIGNALS:
  void changed();

 private:
  // The size the picture is drawn at: the editor's photo's, else this view's own.
  QSizeF contentSize() const;
  void refreshContent(qreal dpr);
  void invalidate();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  // A flight not shown paints nothing (the editor shows its canvas then), and paints once it shows.
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  bool paintWaits_ = false;
  QPointer<CalloutEditorModel> model_;
  QPointer<EditorPhotoItem> photo_;
  QMetaObject::Connection modelConnection_;
  qreal progress_ = 1;
  CalloutSprites sprites_;
  QImage content_;
  bool contentStale_ = true;
  int contentPaints_ = 0;
};

}  // namespace korvel
