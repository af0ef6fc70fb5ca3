#include "shell/ui/korvel_engine.h"

#include "base/assets.h"
#include "base/korvel_regex.h"
#include "base/named_channel.h"
#include "cloud/account_gate.h"
#include "cloud/cloud_session.h"
#include "cloud/ui/velto_wall.h"
#include "linking/korvel_diagnostics.h"
#include "photos/ui/korvel_preview_provider.h"
#include "shell/ui/device_library_hooks.h"
#include "shell/ui/frame_incubation.h"
#include "shell/ui/idle_collector.h"
#include "views/ui/korvel_photo_provider.h"
#include "views/ui/korvel_web_photo.h"
#include "views/ui/raster_fills.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>

namespace korvel {

KorvelEngine::KorvelEngine(QQuickWindow* window, QObject* parent, bool withoutAccount)
    : QObject(parent),
      window_(window),
      qmlEngine_(new QQmlEngine(this)),
      messenger_(new ChannelMessenger(this)),
      withoutAccount_(withoutAccount) {
  qmlEngine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
  // What the App makes asynchronously is made over the window's turns, not whole in the turn that asks.
  if (window_) FrameIncubationController::install(qmlEngine_, this);
  // Stored project photos; whoever holds a KorvelApi adds it to the provider's connections.
  qmlEngine_->addImageProvider(QString::fromLatin1(kPhotoProviderId), new KorvelPhotoProvider());
  // Listing photos from the web.
  qmlEngine_->addImageProvider(QString::fromLatin1(kWebPhotoProviderId), new KorvelWebPhotoProvider());
  // The script's garbage is collected while the App rests, not in the user's next turn.
  KorvelIdleCollector::install(qmlEngine_, window);
  // The window's fills in software hand the pool few pieces at once.
  narrowRasterFillsFor(window);
  QMetaObject::invokeMethod(this, &KorvelEngine::start, Qt::QueuedConnection);
}

KorvelEngine::~KorvelEngine() {
  // The root view belongs to the QML engine's objects; drop it before the engine goes.
  delete rootItem_;
}

PluginRegistrar KorvelEngine::registrarForPlugin(const QString& key) {
  return PluginRegistrar{key, messenger_, &PlatformPlugins::instance()};
}

void KorvelEngine::start() {
  if (started_) return;
  started_ = true;
  korvelAppMain(*this);
  Q_EMIT appStarted();
}

void KorvelEngine::setRootItem(QQuickItem* item) {
  rootItem_ = item;
  if (!window_ || !item) return;
  item->setParentItem(window_->contentItem());
  auto fit = [item, window = window_] {
    if (window) item->setSize(QSizeF(window->width(), window->height()));
  };
  fit();
  connect(window_, &QWindow::widthChanged, item, fit);
  connect(window_, &QWindow::heightChanged, item, fit);
}

namespace {

// Holds the log while it saves: the account's cell lets go of it once the account moved.
Task<> flushDiagnostics(std::shared_ptr<KorvelDiagnostics> diagnostics) {
  try {
    co_await diagnostics->flush();
  } catch (const std::exception& error) {
    qWarning().noquote() << "Korvel could not save the connection diagnostics:" << error.what();
  }
}

}  // namespace

void korvelAppMain(KorvelEngine& engine) {
  // The patterns written in the program compile on a worker while the app starts, so that no first
  // use (a caption fit inside its time slice) pays for one.
  QThreadPool::globalInstance()->start([] { precompileRegexes(); });
  // Before any device library opens: every library takes these at construction or first use.
  installDeviceLibraryHooks();
  // The old account's diagnostics are saved before the session moves to another account.
  CloudSession::setBeforeAccountSwitch([] {
    try {
      flushDiagnostics(KorvelDiagnostics::current());
    } catch (const std::exception& error) {
      qWarning().noquote() << "Korvel could not save the connection diagnostics:" << error.what();
    }
  });
  CloudSession::instance().setMessenger(engine.messenger());
  installSlidePreviews(engine.qmlEngine());
  registerFontLicence();
  if (registerApplicationFonts().contains(kInterfaceFontFamily)) {
    QFont font(kInterfaceFontFamily);
    QGuiApplication::setFont(font);
  }
  // The account gate stands before the app: it restores the saved session and follows it. Without
  // an account there is no gate, so the saved session is neither restored nor changed.
  AccountGateState* gate = nullptr;
  QVariantMap initial{{QStringLiteral("withoutAccount"), true}};
  if (!engine.withoutAccount()) {
    auto* account = new CloudSessionAccount(&CloudSession::instance(), engine.messenger(), &engine);
    gate = new AccountGateState(account, veltoReducedMotion(), &engine);
    initial = {{QStringLiteral("gate"), QVariant::fromValue<QObject*>(gate)}};
  }
  QQmlComponent component(engine.qmlEngine(), QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Main.qml")));
  // A view that did not compile is told, not made: Qt's create of a component in error crashes.
  QObject* root = component.isError() ? nullptr : component.createWithInitialProperties(initial);
  if (!root) {
    qWarning().noquote() << "Korvel could not build its main view:" << component.errorString();
    return;
  }
  auto* item = qobject_cast<QQuickItem*>(root);
  if (!item) {
    delete root;
    qWarning() << "Korvel's main view is not a visual item.";
    return;
  }
  engine.setRootItem(item);
  if (gate) gate->start();
}

}  // namespace korvel
