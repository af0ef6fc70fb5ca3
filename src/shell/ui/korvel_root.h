#pragma once
// What the root view binds to: the one route stack, the account's home and the routes above the
// home page for QML to render. The gate builds a root view per (account, generation); each builds
// its home once, in the process's one home slot, so a new key disposes the old home and every
// service it owns before the new home is inserted, even while the old view awaits deletion.

#include "shell/korvel_home.h"
#include "shell/route_stack.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace korvel {

class AccountGateState;

class KorvelRootState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QObject* gate READ gate WRITE setGate NOTIFY gateChanged)
  Q_PROPERTY(QObject* routeStack READ routeStack CONSTANT)
  // The routes above the home page, bottom first: [{route, kind, content}].
  Q_PROPERTY(QVariantList routes READ routes NOTIFY routesChanged)
  Q_PROPERTY(bool hasHome READ hasHome NOTIFY homeChanged)
  Q_PROPERTY(bool homeLoaded READ homeLoaded NOTIFY homeChanged)
  Q_PROPERTY(QString homeError READ homeError NOTIFY homeChanged)
  Q_PROPERTY(QString accountName READ accountName NOTIFY homeChanged)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString locale READ locale CONSTANT)

 public:
  // The home's context for a session; the App's default uses the inert neighbours.
  using ContextMaker = std::function<HomeContext(const HomeSession&)>;
  static void setContextMaker(ContextMaker maker);

  explicit KorvelRootState(QObject* parent = nullptr);
  ~KorvelRootState() override;

  QObject* gate() const;
  void setGate(QObject* gate);
  QObject* routeStack() const { return routeStack_.get(); }
  KorvelRouteStack& stack() const { return *routeStack_; }
  QVariantList routes() const;
  bool hasHome() const { return home_ != nullptr; }
  bool homeLoaded() const { return loaded_; }
  QString homeError() const { return home_ ? home_->state().error : QString(); }
  QString accountName() const;
  KorvelHome* home() const { return home_; }
  // The process's one home slot.
  static HomeSlot& homeSlot();
  QString title() const { return QStringLiteral("Korvel"); }
  // The one locale offered, whatever the system's languages.
  QString locale() const { return QStringLiteral("en_US"); }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void gateChanged();
  void routesChanged();
  void homeChanged();

 private:
  void showHome();
  static Task<> followLoad(QPointer<KorvelRootState> self, KorvelHome* home, Completer<bool> restored);

  QPointer<AccountGateState> gate_;
  std::unique_ptr<KorvelRouteStack> routeStack_;
  QPointer<KorvelHome> home_;  // this view's home while the slot holds it
  bool complete_ = false;
  bool loaded_ = false;
};

// The session the gate admitted, as the home sees it.
HomeSession homeSessionOf(const AccountGateState& gate);

}  // namespace korvel
