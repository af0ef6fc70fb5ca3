#pragma once
// The UI engine that hosts the App library in a window: it owns the QML engine and the
// channel messenger, hands out plug-in registrars, and starts the App's entry point on
// the first turn of the event loop (after the host has registered its plug-ins and
// installed its channels).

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
  explicit KorvelEngine(QQuickWindow* window, QObject* parent = nullptr);
  ~KorvelEngine() override;

  ChannelMessenger* messenger() const { return messenger_; }
  QQmlEngine* qmlEngine() const { return qmlEngine_; }
  QQuickWindow* window() const { return window_; }
  // The App's root view once it runs, else null.
  QQuickItem* rootItem() const { return rootItem_; }
  bool started() const { return started_; }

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
};

// The App library's entry point: registers the font licence and fonts, then shows the root view.
void korvelAppMain(KorvelEngine& engine);

}  // namespace korvel
