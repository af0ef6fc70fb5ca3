#pragma once
// The UI engine that hosts the App library in a window: it owns the QML engine and the
// channel messenger, hands out plug-in registrars, and starts the App's entry point on
// the first turn of the event loop (after the host has registered its plug-ins and
// installed its channels). Started without an account, the App shows the home built without an
// account session in place of the account gate.

#include "base/platform/platform_plugins.h"

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QQuickItem;
#include <QQuickWindow>

namespace korvel {

class ChannelMessenger;

class KorvelEngine final : public QObject, public PluginRegistry {
  Q_OBJECT
 public:
  explicit KorvelEngine(QQuickWindow* window, QObject* parent = nullptr, bool withoutAccount = false);
  ~KorvelEngine() override;

  ChannelMessenger* messenger() const { return messenger_; }
  QQmlEngine* qmlEngine() const { return qmlEngine_; }
  QQuickWindow* window() const { return window_; }
  // The App's root view once it runs, else null.
  QQuickItem* rootItem() const { return rootItem_; }
  bool started() const { return started_; }
  bool withoutAccount() const { return withoutAccount_; }

  PluginRegistrar registrarForPlugin(const QString& key) override;

  // Runs the entry point now if it has not run yet (the first event-loop turn does it otherwise).
  void start();

 Q_SIGNALS:
  void appStarted();

 private:
  friend void korvelAppMain(KorvelEngine& engine);
  void setRootItem(QQuickItem* item);

  QPointer<QQuickWindow> window_;
  QQmlEngine* qmlEngine_ = nullptr;
  ChannelMessenger* messenger_ = nullptr;
  QQuickItem* rootItem_ = nullptr;
  bool started_ = false;
  bool withoutAccount_ = false;
};

// The App library's entry point: registers the font licence and fonts, then shows the root view:
// the account gate, or without an account the home over the device library, with nothing of the
// account session restored.
void korvelAppMain(KorvelEngine& engine);

}  // namespace korvel
