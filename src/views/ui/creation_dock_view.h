#pragma once
// What the creation dock's QML binds to: the dock state's motion and pill as properties.

#include "views/creation_dock.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace korvel {

class CreationDockView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the page that owns the dock")
  Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY changed)
  Q_PROPERTY(double circleLeft READ circleLeft NOTIFY changed)
  Q_PROPERTY(double circleScale READ circleScale NOTIFY changed)
  Q_PROPERTY(bool circleEnabled READ circleEnabled NOTIFY changed)
  Q_PROPERTY(double actionsShift READ actionsShift NOTIFY changed)
  Q_PROPERTY(double actionsOpacity READ actionsOpacity NOTIFY changed)
  Q_PROPERTY(bool actionsInteractive READ actionsInteractive NOTIFY changed)
  Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
  Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY changed)
  Q_PROPERTY(double fan READ fan WRITE setFan NOTIFY changed)
  Q_PROPERTY(double pillWidth READ pillWidth NOTIFY changed)
  Q_PROPERTY(double pillLeft READ pillLeft NOTIFY changed)
  Q_PROPERTY(double pillBottom READ pillBottom NOTIFY changed)
  Q_PROPERTY(double pillCurrentWidth READ pillCurrentWidth NOTIFY changed)
  Q_PROPERTY(double scrimOpacity READ scrimOpacity NOTIFY changed)
  Q_PROPERTY(double closeRotation READ closeRotation NOTIFY changed)
  Q_PROPERTY(double slotsOpacity READ slotsOpacity NOTIFY changed)
  Q_PROPERTY(double slotsShift READ slotsShift NOTIFY changed)
  Q_PROPERTY(bool slotsShown READ slotsShown NOTIFY changed)
  // Told apart from `changed`, which the dock's motion sends each frame: a slot that read the
  // destinations at every frame made script text of their labels each time.
  Q_PROPERTY(QVariantList destinations READ destinations NOTIFY destinationsChanged)
  Q_PROPERTY(QString blockedReason READ blockedReason CONSTANT)

 public:
  CreationDockView(CreationNavigationPort* controller, bool reduceMotion, QObject* parent = nullptr);
  CreationDockState& state() { return *state_; }

  double availableWidth() const { return width_; }
  void setAvailableWidth(double w);
  double circleLeft() const { return motion().circleLeft; }
  double circleScale() const { return motion().circleScale; }
  bool circleEnabled() const { return motion().circleEnabled; }
  double actionsShift() const { return motion().actionsShift; }
  double actionsOpacity() const { return motion().actionsOpacity; }
  bool actionsInteractive() const { return motion().actionsInteractive; }
  bool blocked() const { return !state_->slotEnabled(); }
  bool menuOpen() const { return state_->menuOpen(); }
  double fan() const { return state_->fan(); }
  void setFan(double f);
  double pillWidth() const { return state_->pill().width; }
  double pillLeft() const { return state_->pill().left; }
  double pillBottom() const { return state_->pill().bottom; }
  double pillCurrentWidth() const { return pill().width; }
  double scrimOpacity() const { return pill().scrimOpacity; }
  double closeRotation() const { return pill().closeRotation; }
  double slotsOpacity() const { return pill().slotsOpacity; }
  double slotsShift() const { return pill().slotsShift; }
  bool slotsShown() const { return pill().slotsShown; }
  QVariantList destinations() const { return destinations_; }
  QString blockedReason() const { return QString::fromUtf8(kCreationDockBlockedReason); }

  Q_INVOKABLE void start() { state_->start(); }
  Q_INVOKABLE void setEntrance(double value, bool completed) { state_->setEntrance(value, completed); }
  Q_INVOKABLE void setActionsReveal(double value) { state_->setActionsReveal(value); }
  Q_INVOKABLE void toggle(double screenWidth, double screenHeight, QRectF circle);
  Q_INVOKABLE void close() { state_->close(); }
  Q_INVOKABLE void fanReversed() { state_->fanReversed(); }
  Q_INVOKABLE void tapDestination(int tab) { state_->tapDestination(tab); }
  Q_INVOKABLE void navigationChanged() { state_->navigationChanged(); }
  // What the dock draws now, for a picture of the page under it: `looksAs` tells whether the dock
  // draws that again (after its hand-over to a page over it and back).
  Q_INVOKABLE QString lookMark() const;
  Q_INVOKABLE bool looksAs(const QString& mark) const { return !mark.isEmpty() && mark == lookMark(); }

 Q_SIGNALS:
  void changed();
  void destinationsChanged();
  // What the dock itself draws changed (its circle, its actions' place and strength, the pill's
  // presence); `changed` also comes for every change of the navigation around it.
  void lookChanged();
  void runEntrance();
  void runActionsReveal();
  void runFanForward();
  void runFanReverse();

 private:
  QVariantList makeDestinations() const;
  void followDestinations();
  void followLook();
  DockMotion motion() const { return state_->motion(width_); }
  PillMotion pill() const { return pillMotion(state_->fan(), state_->pill().width); }
  std::unique_ptr<CreationDockState> state_;
  double width_ = 0;
  QVariantList destinations_;
  struct Look {
    DockMotion motion;
    bool blocked = false;
    bool menuOpen = false;
    bool operator==(const Look&) const = default;
  };
  Look look() const { return {motion(), blocked(), menuOpen()}; }
  Look look_;
};

}  // namespace korvel
