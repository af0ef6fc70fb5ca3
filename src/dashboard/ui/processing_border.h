#pragma once
// The outline of a Processing card whose slideshow is working: a faint violet ring, and while it
// animates a bright sweep that turns once every 2.2 s. The sweep runs only while `animate` is set,
// the card's part of the view is ticking, the application is in the foreground and motion is
// allowed; leaving any of these stops it where it stands.

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QVariantAnimation;

namespace korvel {

inline constexpr int kProcessingBorderMs = 2200;

class ProcessingBorderItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(KorvelProcessingBorder)
  Q_PROPERTY(bool animate READ animate WRITE setAnimate NOTIFY changed)
  Q_PROPERTY(bool ticking READ ticking WRITE setTicking NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(double value READ value NOTIFY valueChanged)

 public:
  explicit ProcessingBorderItem(QQuickItem* parent = nullptr);
  ~ProcessingBorderItem() override;

  bool animate() const { return animate_; }
  void setAnimate(bool animate);
  bool ticking() const { return ticking_; }
  void setTicking(bool ticking);
  bool running() const;
  double value() const { return value_; }
  // Whether the sweep was ever made (it is made on first use).
  bool hasController() const { return controller_ != nullptr; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();
  void valueChanged();

 private:
  void update_();

  bool animate_ = false;
  bool ticking_ = true;
  double value_ = 0;
  QVariantAnimation* controller_ = nullptr;
};

}  // namespace korvel
