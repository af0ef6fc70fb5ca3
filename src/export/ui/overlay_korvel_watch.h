#pragma once
// What the Text & Arrows screen hears of its window: pointer events over the page (an event filter
// on the window), each frame's build and raster time on the monotonic clock, the screen's refresh
// rate, the application's state and whether the page is shown. It hands them to the screen's model.

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <atomic>

namespace korvel {

class OverlayKorvel;

class OverlayKorvelWatch : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)

 public:
  explicit OverlayKorvelWatch(QQuickItem* parent = nullptr);
  ~OverlayKorvelWatch() override;
  QObject* model() const;
  void setModel(QObject* model);

 Q_SIGNALS:
  void modelChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void attach(QQuickWindow* window);
  void frameDone();

  QPointer<OverlayKorvel> model_;
  QPointer<QQuickWindow> window_;
  QList<QMetaObject::Connection> connections_;
  QElapsedTimer clock_;
  std::atomic<qint64> frameStart_{0};
  std::atomic<qint64> syncEnd_{0};
  std::atomic<qint64> renderStart_{0};
};

}  // namespace korvel
