#pragma once
// The keyboard's focus ring for a window: once Tab or Shift+Tab moves focus, the item holding it
// is outlined, until the next pointer press. One ring serves every screen, so controls with their
// own backgrounds and plain tappable items look focused alike. Text fields show their cursor.

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace korvel {

// Where the ring around `item` stands in scene coordinates: its bounds grown by `margin`, cut to
// every clipping ancestor; none when the item is hidden, a text field, or clipped away.
std::optional<QRectF> focusRingRect(const QQuickItem* item, double margin = 3);

// Scrolls the nearest scroll view around `item` as little as brings the item into its view.
void scrollIntoView(QQuickItem* item);

class KorvelFocusRing : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QRectF rect READ rect NOTIFY changed)

 public:
  explicit KorvelFocusRing(QObject* parent = nullptr);

  QQuickWindow* window() const { return window_; }
  void setWindow(QQuickWindow* window);
  bool shown() const { return rect_.has_value(); }
  QRectF rect() const { return rect_.value_or(QRectF()); }
  // Focus was last moved by the keyboard.
  bool keyboard() const { return keyboard_; }

 Q_SIGNALS:
  void windowChanged();
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  QPointer<QQuickWindow> window_;
  bool keyboard_ = false;
  std::optional<QRectF> rect_;
  QMetaObject::Connection focusMoved_, frame_;
};

}  // namespace korvel
