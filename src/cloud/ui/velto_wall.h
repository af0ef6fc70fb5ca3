#pragma once
// The entry screens' Qt Quick pieces: the deck that keeps one sign-in page's wall, the wall of 35
// perspective cards as scene-graph nodes (built once per layout, only moved on each tick; under the
// software rasteriser each card drawn once, tilted, into a layer of its own), and the reduced-motion
// source of every entry animation.

#include "cloud/velto_layout.h"

#include <QElapsedTimer>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// The platform disables animations, or a screen reader or switch control is active.
bool veltoReducedMotion();

// The entry screens' dark background, which the wall's cards stand on.
inline constexpr QRgb kVeltoBackground = 0xFF0B0B0F;

// A sample photo at the size a card shows it, corners rounded; generated when the asset is absent.
// With a `backdrop` the image is opaque and the corners take that colour: an opaque picture is copied
// where a translucent one would be blended, which is most of the wall's frame in software.
QImage veltoSampleImage(int sample, QSize size, std::optional<QColor> backdrop = std::nullopt);

class VeltoDeck : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hasLayout READ hasLayout NOTIFY layoutChanged)
  Q_PROPERTY(QVariantList order READ order NOTIFY layoutChanged)
 public:
  using QObject::QObject;
  const std::shared_ptr<const VeltoLayout>& layout() const { return layout_; }
  bool hasLayout() const { return layout_ != nullptr; }
  QVariantList order() const;
  void setLayout(std::shared_ptr<const VeltoLayout> layout, double start);
  double time = 0;   // the clock's value when the wall last stopped
  double start = 0;  // the clock's value when the layout was installed
  // A new opening, installed when it arrives (once at a time).
  Q_INVOKABLE void shuffle(double clockNow);

 Q_SIGNALS:
  void layoutChanged();

 private:
  static Task<> shuffleOn(QPointer<VeltoDeck> self, double clockNow);
  std::shared_ptr<const VeltoLayout> layout_;
  bool shuffling_ = false;
};

class VeltoWallItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(VeltoWall)
  Q_PROPERTY(korvel::VeltoDeck* deck READ deck WRITE setDeck NOTIFY deckChanged)
  // Asked by the view; the clock runs while the wall is also shown in an exposed window that is not
  // minimised, and no opaque item stacked above it covers it whole.
  Q_PROPERTY(bool moving READ moving WRITE setMoving NOTIFY movingChanged)
  Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
  // Under the software rasteriser: cards drawn once into layers that the frames move (off: every
  // card drawn tilted every frame, as a GPU does).
  Q_PROPERTY(bool layered READ layered WRITE setLayered NOTIFY layeredChanged)
  // The wall clock, 0 … 1 over 300 s.
  Q_PROPERTY(double clock READ clock WRITE setClock NOTIFY clockChanged)
  Q_PROPERTY(int nodeBuilds READ nodeBuilds NOTIFY clockChanged)
  Q_PROPERTY(int paintedCards READ paintedCards NOTIFY clockChanged)

 public:
  explicit VeltoWallItem(QQuickItem* parent = nullptr);

  VeltoDeck* deck() const { return deck_; }
  void setDeck(VeltoDeck* deck);
  bool moving() const { return moving_; }
  void setMoving(bool on);
  bool animating() const { return timer_.isActive(); }
  bool layered() const { return layered_; }
  void setLayered(bool on);
  // How many times a card was drawn into its layer, and how many of those drew into a fresh image.
  int layerDraws() const { return layerDraws_; }
  int freshLayers() const { return freshLayers_; }
  double clock() const { return clock_; }
  void setClock(double value);
  int nodeBuilds() const { return nodeBuilds_; }
  int paintedCards() const { return painted_; }
  // The clock's step while it runs.
  int frameIntervalMs() const { return frameIntervalMs_; }
  // One step of the clock by `seconds` (the frame timer's tick; tests call it).
  Q_INVOKABLE void tick(double seconds);

 Q_SIGNALS:
  void deckChanged();
  void movingChanged();
  void animatingChanged();
  void layeredChanged();
  void clockChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
  void geometryChange(const QRectF& now, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateAnimating();
  // An opaque rectangle stacked above the wall (the home over the entry screens) hides all of it.
  bool covered() const;
  void watchWindow(QQuickWindow* window);
  const QImage& layerSource(int sample, QSize pixels);
  // A cleared image of at least `size` for a card's layer: a spare one when one fits.
  QImage takeLayer(QSize size);
  void keepLayer(QImage image);
  QPointer<QQuickWindow> watched_;
  bool moving_ = false;
  bool layered_ = true;
  int layerDraws_ = 0;
  int freshLayers_ = 0;
  std::vector<QImage> spareLayers_;
  std::array<QImage, kVeltoSampleCount> sources_;  // the card images the layers are drawn from
  QPointer<VeltoDeck> deck_;
  QTimer timer_;
  QTimer coverCheck_;  // while a cover alone stops the wall: whether it is still there
  QElapsedTimer elapsed_;
  double clock_ = 0;
  const VeltoLayout* builtFor_ = nullptr;
  QSizeF builtSize_;
  bool flat_ = false;  // affine stand-ins for the perspective maps
  int frameIntervalMs_ = 16;  // set with the cards, taken by the frame timer at its next tick
  int nodeBuilds_ = 0;
  int painted_ = 0;
};

// One sample photo, cropped to fill with rounded corners (the header band's cards).
class VeltoSampleItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(VeltoSample)
  Q_PROPERTY(int sample READ sample WRITE setSample NOTIFY sampleChanged)
 public:
  explicit VeltoSampleItem(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}
  int sample() const { return sample_; }
  void setSample(int value);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void sampleChanged();

 private:
  int sample_ = 0;
};

// What the entry screens' QML asks: reduced motion, and the fixed texts and geometry.
class VeltoRules final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY reducedMotionChanged)
  // Qt::ApplicationState of the process.
  Q_PROPERTY(int applicationState READ applicationState NOTIFY applicationStateChanged)
  Q_PROPERTY(QColor background READ background CONSTANT)
  Q_PROPERTY(QColor surface READ surface CONSTANT)
  Q_PROPERTY(QColor text READ text CONSTANT)
  Q_PROPERTY(QColor muted READ muted CONSTANT)
  Q_PROPERTY(QColor outline READ outline CONSTANT)
  Q_PROPERTY(QColor accent READ accent CONSTANT)
  Q_PROPERTY(QColor errorText READ errorText CONSTANT)
 public:
  // The entry screens' dark scheme.
  QColor background() const { return QColor::fromRgba(kVeltoBackground); }
  QColor surface() const { return QColor(0x18, 0x17, 0x1e); }
  QColor text() const { return QColor(0xf5, 0xf3, 0xfa); }
  QColor muted() const { return QColor(0xa7, 0xa3, 0xb5); }
  QColor outline() const { return QColor(0x3d, 0x3a, 0x4a); }
  QColor accent() const { return QColor(0xc4, 0xb5, 0xfd); }
  QColor errorText() const { return QColor(0xff, 0x9a, 0x9a); }
  explicit VeltoRules(QObject* parent = nullptr);
  bool reducedMotion() const { return veltoReducedMotion(); }
  int applicationState() const;
  // Page openness: 0 at heights up to 540, 1 from 750.
  Q_INVOKABLE double openness(double height) const;
  // The header band's cards: [{sample, x, y}] for a band of this size.
  Q_INVOKABLE QVariantList headerPhotos(double width, double bandHeight, const QVariantList& order) const;

 Q_SIGNALS:
  void reducedMotionChanged();
  void applicationStateChanged();
};

}  // namespace korvel
