#include "views/ui/private_photo_view.h"

#include "api/korvel_api.h"
#include "views/deferred_preview.h"
#include "views/ui/korvel_photo_provider.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/render.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace korvel {
namespace {

using namespace std::chrono_literals;

QByteArray png(QColor colour) {
  QImage image(90, 160, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(image);
  return bytes;
}

// An API whose assets are answered from a table the test fills: a photo not on this device yet
// fails its read until the test puts its bytes there.
std::shared_ptr<KorvelApi> libraryApi(std::string base, std::shared_ptr<std::map<std::string, QByteArray>> files) {
  auto api = KorvelApi::create({.base = std::move(base), .token = {}, .fingerprint = std::nullopt, .diagnostics = nullptr});
  api->assetHook = [files](std::string path) -> Task<QByteArray> {
    auto it = files->find(path);
    const bool found = it != files->end();
    QByteArray bytes = found ? it->second : QByteArray();
    return [](bool found, QByteArray bytes) -> Task<QByteArray> {
      if (!found) throw std::runtime_error("not synced yet");
      co_return bytes;
    }(found, bytes);
  };
  return api;
}

struct PhotoScene {
  explicit PhotoScene(const QByteArray& qml, const QVariantMap& properties, QSize size,
                      const std::vector<std::shared_ptr<KorvelApi>>& apis) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings << e.toString();
    });
    auto* provider = new KorvelPhotoProvider();
    engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), provider);
    for (const auto& api : apis) provider->connections().add(api);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Korvel\n" + qml, QUrl("qrc:/private_photo_scene.qml"));
    root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    window.resize(size);
    window.setColor(Qt::white);
    if (root) root->setParentItem(window.contentItem());
    window.show();
  }
  ~PhotoScene() {
    root.reset();
    testing::releaseWindowContent(window);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  }
  KorvelPrivatePhoto* photo(const char* view) const {
    auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(view));
    return item ? item->findChild<KorvelPrivatePhoto*>() : nullptr;
  }
  // Runs events until `done` holds (decodes run on a worker).
  static bool until(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) testing::spin(10);
    return done();
  }

  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  QStringList warnings;
};

TEST(PrivatePhotoView, APhotoNotOnThisDeviceWaitsThenLoadsOnceItsFileArrives) {
  testing::FakeClock clock;
  testing::ScopedAppClock installed(clock);
  auto files = std::make_shared<std::map<std::string, QByteArray>>();
  auto paired = libraryApi("http://127.0.0.1:8787", files);
  auto nas = libraryApi("http://127.0.0.1:8788", files);
  nas->remoteWorkspace = true;
  const QByteArray qml = R"(
Row {
    id: root
    property string scope
    property string nasScope
    x: 12; y: 12
    spacing: 12
    KorvelPhotoView { objectName: "arrives"; width: 200; height: 320; scope: root.scope; path: "/assets/arrives" }
    KorvelPhotoView { objectName: "nas"; width: 200; height: 320; scope: root.nasScope; path: "/assets/on-nas" }
    KorvelPhotoView { objectName: "small"; width: 100; height: 100; scope: root.scope; path: "/assets/missing" }
}
)";
  PhotoScene scene(qml,
                   {{"scope", QString::fromStdString(paired->imageCacheScope())},
                    {"nasScope", QString::fromStdString(nas->imageCacheScope())}},
                   QSize(548, 344), {paired, nas});
  ASSERT_TRUE(scene.root);
  KorvelPrivatePhoto* arrives = scene.photo("arrives");
  KorvelPrivatePhoto* onNas = scene.photo("nas");
  KorvelPrivatePhoto* small = scene.photo("small");
  ASSERT_TRUE(arrives && onNas && small);
  // Each view found the client behind its scope.
  EXPECT_EQ(arrives->api(), paired);
  EXPECT_EQ(onNas->api(), nas);
  ASSERT_TRUE(PhotoScene::until([&] { return arrives->failed() && onNas->failed() && small->failed(); }));
  EXPECT_EQ(arrives->display(), QStringLiteral("message"));
  EXPECT_EQ(arrives->message(), QString::fromUtf8(private_photo_texts::kWaiting));
  EXPECT_EQ(small->display(), QStringLiteral("icon"));
  testing::spin(50);  // the icon draws on the next frame
  testing::savePng(testing::renderWindow(scene.window), QStringLiteral("private_photo_waiting.png"));

  // The file arrives; the first retry, a second later, shows it.
  (*files)["/assets/arrives"] = png(QColor(40, 150, 90));
  clock.advance(999ms);
  testing::processEvents();
  EXPECT_EQ(arrives->reloadGeneration(), 0);
  clock.advance(1ms);
  ASSERT_TRUE(PhotoScene::until([&] { return arrives->display() == QStringLiteral("photo"); }));
  EXPECT_EQ(arrives->attempts(), 0);

  // The photo on the NAS keeps failing: after the fifth retry the view says where it is.
  ASSERT_TRUE(PhotoScene::until([&] { return onNas->failed() && onNas->attempts() == 1; }));
  for (auto delay : {2s, 4s, 8s, 15s}) {
    const int attempts = onNas->attempts();
    clock.advance(delay);
    ASSERT_TRUE(PhotoScene::until([&] { return onNas->failed() && onNas->attempts() == attempts + 1; }));
  }
  EXPECT_EQ(onNas->attempts(), 5);
  EXPECT_EQ(onNas->message(), QString::fromUtf8(private_photo_texts::kOnNas));
  EXPECT_FALSE(onNas->retryPending());
  const QImage shot = testing::renderWindow(scene.window);
  testing::savePng(shot, QStringLiteral("private_photo_loaded_and_final.png"));
  // The arrived photo is drawn (fitted inside its 200 x 320 box).
  EXPECT_EQ(shot.pixelColor(12 + 100, 12 + 160), QColor(40, 150, 90));
}


// A view let go of by its repeater waits a turn for its deletion, its bindings' context already
// gone: a retry falling due meanwhile reads nothing and tells the view nothing (a change signalled
// there would run the view's variant bindings on the lost context, as once crashed the App).
TEST(PrivatePhotoView, AViewLetGoOfWhileItsPhotoWaitsForARetryReadsAndSignalsNothing) {
  testing::FakeClock clock;
  testing::ScopedAppClock installed(clock);
  auto files = std::make_shared<std::map<std::string, QByteArray>>();
  auto api = libraryApi("http://127.0.0.1:8790", files);
  int reads = 0;
  auto hook = api->assetHook;
  api->assetHook = [&reads, hook](std::string path) {
    ++reads;
    return hook(std::move(path));
  };
  const QByteArray qml = R"(
Column {
    id: root
    property string scope
    Repeater {
        objectName: "views"
        model: 3
        KorvelPhotoView {
            required property int index
            width: 120; height: 160
            scope: root.scope
            path: "/assets/r" + index
        }
    }
}
)";
  PhotoScene scene(qml, {{"scope", QString::fromStdString(api->imageCacheScope())}}, QSize(120, 480), {api});
  ASSERT_TRUE(scene.root);
  std::vector<QPointer<KorvelPrivatePhoto>> photos;
  for (QQuickItem* view : scene.root->childItems())
    if (view->objectName() != QLatin1String("views"))
      if (auto* photo = view->findChild<KorvelPrivatePhoto*>()) photos.emplace_back(photo);
  ASSERT_EQ(photos.size(), 3u);
  ASSERT_TRUE(PhotoScene::until([&] {
    return std::all_of(photos.begin(), photos.end(), [](const auto& p) { return p->failed() && p->retryPending(); });
  })) << "each photo's first read fails and waits for its retry";
  for (int i = 0; i < 3; ++i) (*files)["/assets/r" + std::to_string(i)] = png(QColor(40, 150, 90));
  std::vector<std::unique_ptr<QSignalSpy>> heard;
  for (const auto& photo : photos) heard.push_back(std::make_unique<QSignalSpy>(photo.data(), &PrivatePhotoState::changed));
  const int readsBefore = reads;

  // Let go of from the test's own turn, the views wait for their deletion as long as the test spins.
  scene.root->findChild<QQuickItem*>(QStringLiteral("views"))->setProperty("model", 0);
  clock.advance(1s);
  testing::spin(300);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    ASSERT_TRUE(photos[i]) << "the view was deleted before the test looked";
    EXPECT_EQ(heard[i]->count(), 0) << "view " << i << " was told of its retry";
  }
  EXPECT_EQ(reads, readsBefore) << "a view let go of read its photo again";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A flung grid of stored photos decodes none of those it passes at speed: a photo reads its file
// only once its placeholder was seen and the list moves slowly enough, and once the list rests
// every photo on screen shows and no other reads.
TEST(PrivatePhotoView, AFastScrollHoldsBackTheDecodesOfThePhotosItPasses) {
  auto files = std::make_shared<std::map<std::string, QByteArray>>();
  constexpr int kPhotos = 60;
  for (int i = 0; i < kPhotos; ++i) (*files)["/assets/p" + std::to_string(i)] = png(QColor(40, 150, 90));
  auto api = libraryApi("http://127.0.0.1:8789", files);
  QQuickItem* list = nullptr;
  std::set<std::string> read;
  bool readWhileFast = false;
  auto hook = api->assetHook;
  api->assetHook = [&, hook](std::string path) {
    read.insert(path);
    if (list && std::abs(list->property("verticalVelocity").toReal()) > kPreviewDeferVelocity) readWhileFast = true;
    return hook(path);
  };
  const QByteArray qml = R"(
Flickable {
    id: root
    property string scope
    objectName: "list"
    clip: true
    width: 220; height: 400
    contentHeight: column.height
    maximumFlickVelocity: 12000
    flickDeceleration: 1500
    Column {
        id: column
        Repeater {
            model: 60
            KorvelPhotoView {
                required property int index
                objectName: "photo" + index
                width: 200; height: 180
                scope: root.scope
                path: "/assets/p" + index
            }
        }
    }
}
)";
  PhotoScene scene(qml, {{"scope", QString::fromStdString(api->imageCacheScope())}}, QSize(220, 400), {api});
  ASSERT_TRUE(scene.root);
  list = scene.root.get();
  // Repeated views are the column's items, not its QObject children.
  QQuickItem* column = list->property("contentItem").value<QQuickItem*>()->childItems().value(0);
  ASSERT_TRUE(column);
  auto shows = [&](int i) {
    QQuickItem* view = column->childItems().value(i);
    auto* photo = view ? view->findChild<KorvelPrivatePhoto*>() : nullptr;
    return photo && photo->display() == QStringLiteral("photo");
  };
  ASSERT_TRUE(PhotoScene::until([&] { return shows(0) && shows(1) && shows(2); }));
  testing::spin(100);
  EXPECT_EQ(read, (std::set<std::string>{"/assets/p0", "/assets/p1", "/assets/p2"})) << "only the photos on screen read";

  QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -12000));
  ASSERT_TRUE(PhotoScene::until([&] { return !list->property("moving").toBool(); }));
  EXPECT_FALSE(readWhileFast) << "a photo decoded while the list moved fast";
  const double top = list->property("contentY").toDouble();
  ASSERT_GT(top, 180.0 * 20) << "the fling passed many photos";
  EXPECT_LT(read.size(), std::size_t(kPhotos / 2));
  // At rest, every photo on screen shows.
  const int first = int(top / 180), last = std::min(kPhotos - 1, int((top + 399) / 180));
  ASSERT_TRUE(PhotoScene::until([&] {
    for (int i = first; i <= last; ++i)
      if (!shows(i)) return false;
    return true;
  }));
  // Nor does a photo the fling passed read once it stops: each one seen while passed at speed
  // once read as the list came to rest, off screen.
  testing::spin(300);
  std::set<std::string> seen{"/assets/p0", "/assets/p1", "/assets/p2"};
  for (int i = first; i <= last; ++i) seen.insert("/assets/p" + std::to_string(i));
  EXPECT_EQ(read, seen) << "photos out of sight read after the fling";
  testing::savePng(testing::renderWindow(scene.window), QStringLiteral("private_photo_after_fling.png"));
}

}  // namespace
}  // namespace korvel
