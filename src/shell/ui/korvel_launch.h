#pragma once
// The launch layer: the aperture painted over warm white while the account gate starts, and the
// hook that the gate and the start-up host call when their destination can be shown. The layer
// samples its clock-driven state every frame of its window and tries the exit after the frame.

#include "shell/startup_layers.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace korvel {

class KorvelLaunchLayer : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY changed)
  Q_PROPERTY(bool finished READ finished NOTIFY changed)
  Q_PROPERTY(double layerOpacity READ layerOpacity NOTIFY frame)
  Q_PROPERTY(double wordmarkOpacity READ wordmarkOpacity NOTIFY frame)

 public:
  explicit KorvelLaunchLayer(QQuickItem* parent = nullptr);
  ~KorvelLaunchLayer() override;

  // The one launch layer of the process, when there is one.
  static KorvelLaunchLayer* current();
  // Marks the nearest launch layer's destination ready; nothing without one.
  static void destinationReadyOf();

  bool reducedMotion() const { return reducedMotion_; }
  void setReducedMotion(bool on);
  bool finished() const { return animation_->finished(); }
  double layerOpacity() const { return animation_->layerOpacity(); }
  double wordmarkOpacity() const { return animation_->wordmarkOpacity(); }
  KorvelLaunchAnimation& animation() { return *animation_; }
  Q_INVOKABLE void destinationReady() { animation_->destinationReady(); }

  void paint(QPainter* painter) override;
  void componentComplete() override;

 Q_SIGNALS:
  void changed();
  void frame();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void afterFrame(std::function<void()> callback);
  void attachWindow(QQuickWindow* window);

  std::unique_ptr<KorvelLaunchAnimation> animation_;
  QPointer<QQuickWindow> window_;
  bool reducedMotion_ = false;
  bool complete_ = false;
};

}  // namespace korvel
