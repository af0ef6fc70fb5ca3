/*
 * Connects QML, the viewer state and the strip in both directions. QML sets inputs and forwards
 * gestures; the state answers through the private SlideshowStrip overrides, which move the strip
 * or emit signals. The state exists from componentComplete on, and the getters that need it fall
 * back to empty, zero or false before that. Positions are counted in pages, while contentX, widths
 * and shifts are in pixels.
 */
#pragma once
// What the horizontal slideshow viewer's QML binds to: its layout, selection and keys, over the
// viewer state, with the page strip (a Flickable holding one page per photo) driven from here.

#include "views/horizontal_slideshow.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace korvel {

// Inherits the strip interface so that it can hand itself to the state it owns. Those overrides
// are private: the state reaches them through the interface, QML and other callers do not.
class KorvelSlideshowModel : public QObject, public QQmlParserStatus, public SlideshowStrip {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // Inputs.
  Q_PROPERTY(QVariantList slides READ slides WRITE setSlides NOTIFY inputsChanged)
  Q_PROPERTY(QVariant selectedId READ selectedId WRITE setSelectedId NOTIFY inputsChanged)
  Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY inputsChanged)
  Q_PROPERTY(bool followCompletions READ followCompletions WRITE setFollowCompletions NOTIFY inputsChanged)
  Q_PROPERTY(QVariant sourceKey READ sourceKey WRITE setSourceKey NOTIFY inputsChanged)
  Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
  Q_PROPERTY(qreal availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY layoutChanged)
  Q_PROPERTY(qreal labelHeight READ labelHeight WRITE setLabelHeight NOTIFY layoutChanged)
  Q_PROPERTY(QQuickItem* strip READ strip WRITE setStrip NOTIFY stripChanged)
  // Page indexes the caller's look-ahead asks for (the photos the review fetches ahead).
  Q_PROPERTY(QVariantList lookAhead READ lookAhead WRITE setLookAhead NOTIFY lookAheadChanged)
  // True where a page's photo may cost the network: off screen, only the look-ahead builds pages,
  // and only while `aheadAllowed` says the caller's network check allowed it.
  Q_PROPERTY(bool networkChecked READ networkChecked WRITE setNetworkChecked NOTIFY lookAheadChanged)
  Q_PROPERTY(bool aheadAllowed READ aheadAllowed WRITE setAheadAllowed NOTIFY lookAheadChanged)
  // Layout.
  Q_PROPERTY(bool empty READ empty NOTIFY layoutChanged)
  Q_PROPERTY(qreal viewerWidth READ viewerWidth NOTIFY layoutChanged)
  Q_PROPERTY(qreal pageWidth READ pageWidth NOTIFY layoutChanged)
  Q_PROPERTY(qreal photoHeight READ photoHeight NOTIFY layoutChanged)
  Q_PROPERTY(qreal areaHeight READ areaHeight NOTIFY layoutChanged)
  Q_PROPERTY(qreal labelRowHeight READ labelRowHeight NOTIFY layoutChanged)
  Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY layoutChanged)
  // State.
  Q_PROPERTY(QStringList ids READ ids NOTIFY stateChanged)
  Q_PROPERTY(QString selected READ selected NOTIFY stateChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY stateChanged)
  Q_PROPERTY(QString label READ label NOTIFY stateChanged)
  Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY stateChanged)
  Q_PROPERTY(bool canNext READ canNext NOTIFY stateChanged)
  Q_PROPERTY(bool scrolling READ scrolling NOTIFY stateChanged)
  Q_PROPERTY(qreal position READ position NOTIFY positionChanged)
  Q_PROPERTY(QVariantList overlayPages READ overlayPages NOTIFY positionChanged)
  Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY inputsChanged)
  // Per page, what the strip builds of it: 0 nothing, 1 on screen, 2 ahead (built off screen and
  // loaded at once). Told only when it changes.
  Q_PROPERTY(QVariantList pageLoads READ pageLoads NOTIFY pageLoadsChanged)

 public:
  explicit KorvelSlideshowModel(QObject* parent = nullptr);
  ~KorvelSlideshowModel() override;

  void classBegin() override {}
  // Must run before gestures and keys have an effect, as it creates the state.
  void componentComplete() override;

  QVariantList slides() const { return slides_; }
  void setSlides(const QVariantList& slides);
  QVariant selectedId() const { return selectedId_; }
  void setSelectedId(const QVariant& id);
  bool interactive() const { return interactive_; }
  void setInteractive(bool value);
  bool followCompletions() const { return followCompletions_; }
  void setFollowCompletions(bool value);
  QVariant sourceKey() const { return sourceKey_; }
  void setSourceKey(const QVariant& key);
  qreal availableWidth() const { return width_; }
  void setAvailableWidth(qreal w);
  qreal availableHeight() const { return height_; }
  void setAvailableHeight(qreal h);
  qreal labelHeight() const { return labelHeight_; }
  void setLabelHeight(qreal h);
  QQuickItem* strip() const { return strip_; }
  void setStrip(QQuickItem* strip);
  QVariantList lookAhead() const { return lookAhead_; }
  void setLookAhead(const QVariantList& pages);
  bool networkChecked() const { return networkChecked_; }
  void setNetworkChecked(bool checked);
  bool aheadAllowed() const { return aheadAllowed_; }
  void setAheadAllowed(bool allowed);
  QVariantList pageLoads() const { return pageLoads_; }

  // Also true before the state exists, so QML can bind to it from the start.
  bool empty() const { return layout_.empty || !state_ || state_->ids().empty(); }
  qreal viewerWidth() const { return layout_.viewerWidth; }
  qreal pageWidth() const { return layout_.pageWidth; }
  qreal photoHeight() const { return layout_.photoHeight; }
  qreal areaHeight() const { return layout_.areaHeight; }
  qreal labelRowHeight() const { return layout_.labelHeight; }
  // Wider than the pages together by the difference between the viewer's and a page's width, so
  // the last page can be scrolled into place.
  qreal contentWidth() const;

  QStringList ids() const;
  QString selected() const;
  int selectedIndex() const { return state_ ? state_->index() : 0; }
  QString label() const;
  bool canPrevious() const { return state_ && state_->canMove(-1); }
  bool canNext() const { return state_ && state_->canMove(+1); }
  bool scrolling() const { return state_ && state_->scrolling(); }
  // In pages, so it can lie between two whole numbers during a scroll.
  qreal position() const { return state_ ? state_->position() : 0; }
  QVariantList overlayPages() const;
  bool reducedMotion() const;
  // Null before componentComplete; the model keeps ownership.
  HorizontalSlideshowState* state() const { return state_.get(); }

  Q_INVOKABLE void move(int delta);
  // Returns whether the state took the key, and false while there is none.
  Q_INVOKABLE bool keyPressed(int key, int modifiers, bool autoRepeat);
  Q_INVOKABLE qreal scaleAt(int page, qreal position) const;
  Q_INVOKABLE qreal overlayLeft(int page, qreal position) const;
  // The row's shift off the centred selection at `position` (slideshowRowShift).
  Q_INVOKABLE qreal rowShift(qreal position) const;
  // Looks in the slides as they were set; an index out of range gives an invalid variant, which
  // QML sees as undefined.
  Q_INVOKABLE QVariant slideAt(int index) const;
  // The strip's own pointers and scroll notifications.
  Q_INVOKABLE void pointerDown(int pointer);
  Q_INVOKABLE void pointerUp(int pointer);
  Q_INVOKABLE void stripMovementStarted();
  // Ignored while an animation runs, which reports its own end.
  Q_INVOKABLE void stripMovementEnded();
  // A release of a drag (of the strip or forwarded from the overlay) snaps to one page.
  Q_INVOKABLE void stripReleased(qreal contentVelocity);
  // Handled as a release, so the Flickable's own flick is cancelled and a snap to a page takes its
  // place.
  Q_INVOKABLE void stripFlickStarted(qreal contentVelocity);
  // The overlay layer.
  Q_INVOKABLE void overlayPointerDown(int pointer);
  Q_INVOKABLE void overlayPointerUp(int pointer);
  Q_INVOKABLE void overlayDragStarted();
  // Takes the whole translation since the drag began, not the step since the last call.
  Q_INVOKABLE void overlayDragMoved(qreal translationX);
  // Takes the finger's velocity, which is the opposite of the content's: 500 to the right becomes
  // -500 and turns back a page.
  Q_INVOKABLE void overlayDragEnded(qreal fingerVelocityX);
  // Settles on the nearest page, as a release without speed does.
  Q_INVOKABLE void overlayDragCancelled();

 Q_SIGNALS:
  void inputsChanged();
  void layoutChanged();
  void stripChanged();
  void stateChanged();
  // Emitted for each change of the strip's contentX and after each relayout.
  void positionChanged();
  // The selection settled on another slide.
  void selectedSlide(const QString& id);
  void focusRequested();
  void lookAheadChanged();
  void pageLoadsChanged();

 private:
  // SlideshowStrip
  bool attached() const override;
  // Empty while the strip is missing or has no page width; otherwise contentX divided by the page
  // width, so 1000 with pages of 400 is 2.5.
  std::optional<double> page() const override;
  void jumpToPage(int page) override;
  // Calls done when the move finishes or is cut short; without a strip it returns and does not
  // call it.
  void animateToPage(int page, int milliseconds, std::function<void()> done) override;
  void afterFrame(std::function<void()> callback) override;
  void takeFocus() override { Q_EMIT focusRequested(); }
  void selectionClick() override {}  // no haptics on this platform
  // The signal also makes updatePageLoads run, so what pages build follows the selection.
  void changed() override { Q_EMIT stateChanged(); }

  SlideshowConfig config() const;
  void reconfigure();
  void relayout();
  void stopAnimation();
  void snapTo(int page);
  // Limited to the existing pages, and 0 when there are none.
  qreal pageOffset(int page) const;
  void updatePageLoads();

  QVariantList slides_;
  QVariant selectedId_;
  bool interactive_ = true;
  bool followCompletions_ = false;
  QVariant sourceKey_;
  qreal width_ = 0;
  qreal height_ = 0;
  qreal labelHeight_ = 0;
  // Not owned here; it turns null when the item is deleted, so uses test it first.
  QPointer<QQuickItem> strip_;
  QVariantList lookAhead_;
  bool networkChecked_ = false;
  bool aheadAllowed_ = false;
  // The list last told to QML, kept for comparing with the next one.
  QVariantList pageLoads_;
  SlideshowLayout layout_;
  std::unique_ptr<HorizontalSlideshowState> state_;
  QPropertyAnimation animation_;
  // Belongs to the running move and is emptied before it is called. Snaps leave it unset.
  std::function<void()> animationDone_;
  bool animationIsMove_ = false;
  // True while a release's snap runs. It makes the flick that follows a drag's end, and the
  // strip's movement signals, count for nothing.
  bool snapping_ = false;
  // Set when the state accepts an overlay press and cleared at its release, so a pointer that held
  // nothing does not cause a snap.
  bool overlayHold_ = false;
  // Lets moves and ends without a started drag be ignored, and keeps a pointer's release from
  // snapping ahead of the drag's end.
  bool overlayDragging_ = false;
  // The strip's contentX when the drag began. Translations of -50 and then -120 from 800 give 850
  // and 920.
  qreal overlayDragStart_ = 0;
};

}  // namespace korvel
