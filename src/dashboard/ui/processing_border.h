#pragma once
// The outline of a Processing card whose slideshow is working: a faint violet ring, and while it
// animates a bright sweep that turns once every 2.2 s. The sweep runs only while `animate` is set,
// the card's part of the view is ticking, its window is shown, the application is in the
// foreground and motion is allowed; leaving any of these stops it where it stands.
//
// The ring is shown in thin pieces along the card's edge (four corners, and the sides cut into
// short lengths), so a turn of the sweep repaints the ring and never the card inside it, and of
// the ring only the pieces whose shades changed since they were last shown. The pieces are nodes of
// the border's own, drawn under its children: a page's scroll walks one item a ring, not a dozen;
// at rest in the software renderer one node draws them all. The sweep moves a shade a frame (about
// 22 frames a second), not at the display's rate, and each piece's picture at each shade is
// painted once and kept for borders of the same size: after its first turn a sweep
// paints nothing, it only shows pictures it already has. A piece is at most `kProcessingBorderRun`
// pixels tall, so no blit of one is long enough for the raster engine to hand it to worker threads;
// it is as long only while the sweep runs, as a ring at rest never repaints and its top and bottom
// are a piece each.

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QPolygonF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QPainter;
class QTimer;
class QWindow;

namespace korvel {

inline constexpr int kProcessingBorderMs = 2200;
// The sweep is drawn in this many shades a turn: no frame can show it between two of them.
inline constexpr int kProcessingBorderShades = 48;
// One frame a shade: a faster frame would repaint the same look.
inline constexpr int kProcessingBorderFrameMs = kProcessingBorderMs / kProcessingBorderShades;
// The longest piece of a side, in item pixels.
inline constexpr int kProcessingBorderRun = 64;

class ProcessingBorderItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(KorvelProcessingBorder)
  Q_PROPERTY(bool animate READ animate WRITE setAnimate NOTIFY changed)
  Q_PROPERTY(bool ticking READ ticking WRITE setTicking NOTIFY changed)
  // Whether the ring is drawn; a card waiting to be made shows none, and places no pieces.
  Q_PROPERTY(bool outlined READ outlined WRITE setOutlined NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(double value READ value NOTIFY valueChanged)

 public:
  explicit ProcessingBorderItem(QQuickItem* parent = nullptr);
  ~ProcessingBorderItem() override;

  bool animate() const { return animate_; }
  void setAnimate(bool animate);
  bool ticking() const { return ticking_; }
  void setTicking(bool ticking);
  bool outlined() const { return outlined_; }
  void setOutlined(bool outlined);
  bool running() const;
  double value() const { return value_; }
  // Whether the sweep was ever made (it is made on first use).
  bool hasController() const { return controller_ != nullptr; }
  // Pictures shown anew by the ring's pieces since the item was made.
  int piecePaints() const { return piecePaints_; }
  int pieceCount() const { return int(pieces_.size()); }
  // Pieces' pictures painted (not found among those kept) since the process started.
  static int ringPaints();
  // The sweep's step (0 .. kProcessingBorderShades - 1) the pictures show.
  int step() const;

  // The sweep back at its start, as a new card's: a card handed another slideshow shows none of
  // the last one's turn.
  Q_INVOKABLE void restart();

  // The ring (and the sweep at `step` while animating) over the whole item, clipped by the painter.
  void paintRing(QPainter* painter, int step) const;

 Q_SIGNALS:
  void changed();
  void valueChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void updatePolish() override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  void update_();
  void tick();
  void placePieces();
  void repaintPieces();
  // The shades (-1: not drawn) of the points that colour the piece, at the current value.
  std::vector<int> lookOf(std::size_t piece) const;
  void showPiece(std::size_t piece);
  void watchWindow(QWindow* window);
  bool windowShown() const;

  bool animate_ = false;
  bool ticking_ = true;
  bool outlined_ = true;
  double value_ = 0;
  double startValue_ = 0;  // where the sweep stood when it last started
  QElapsedTimer since_;
  QTimer* controller_ = nullptr;
  // A piece: its place in the item, the picture it shows and whether its node shows it yet.
  struct Piece {
    QRectF place;
    QImage picture;
    bool fresh = true;
  };
  std::vector<Piece> pieces_;
  int placing_ = 0;  // raised each time the pieces are placed again: their nodes are made anew
  QSizeF placedSize_;                        // the size the pieces were placed at
  QPolygonF ring_;                           // the outline, as the sweep walks it
  std::vector<int> bases_;                   // per point of the outline: its shade at step 0
  std::vector<std::vector<int>> touching_;  // per piece: the outline's points its look follows
  std::vector<std::vector<int>> looks_;     // per piece: their shades when it was last shown
  QPointer<QWindow> window_;
  QMetaObject::Connection windowConnection_;
  int piecePaints_ = 0;
};

}  // namespace korvel
