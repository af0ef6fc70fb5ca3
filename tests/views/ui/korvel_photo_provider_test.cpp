#include "views/ui/korvel_photo_provider.h"

#include "api/korvel_api.h"
#include "base/completer.h"

#include "support/async.h"
#include "support/render.h"

#include <QBuffer>
#include <QImageWriter>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>

namespace korvel {
namespace {

// The id Qt's pixmap reader hands an image provider for a URL.
QString idOf(const QUrl& url) { return url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1); }

TEST(KorvelPhotoUrl, ScopeAttemptAndPathSurviveQtsIdForm) {
  const std::string scope(64, 'a');
  const std::string paths[] = {
      "/assets/0a1b2c3d-aaaa-4bbb-8ccc-000000000001",
      "/assets/0a1b2c3d-aaaa-4bbb-8ccc-000000000001/view/0a1b2c3d-aaaa-4bbb-8ccc-000000000002/1080",
      "//other.example/x",
      "assets/a b/\xC3\xBC?x=1#frag",
      "/a%2Fb/100%",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const QUrl url = korvelPhotoUrl(scope, 2, path);
    EXPECT_EQ(url.scheme(), "image");
    EXPECT_EQ(url.host(), "korvelphoto");
    const auto address = parseKorvelPhotoId(idOf(url));
    ASSERT_TRUE(address);
    EXPECT_EQ(address->cacheScope, scope);
    EXPECT_EQ(address->attempt, 2);
    EXPECT_EQ(address->path, path);
  }
  // Equal photos are one cache entry, other attempts are others.
  const KorvelPhotoImage a(nullptr, paths[0], 0, scope), b(nullptr, paths[0], 0, scope), retry(nullptr, paths[0], 1, scope);
  EXPECT_EQ(korvelPhotoUrl(a), korvelPhotoUrl(b));
  EXPECT_NE(korvelPhotoUrl(a), korvelPhotoUrl(retry));
  for (const char* bad : {"", "scope", "scope/1", "scope/x/%2Fa", "scope/-1/%2Fa", "/1/%2Fa", "scope/1/"}) {
    EXPECT_FALSE(parseKorvelPhotoId(QString::fromLatin1(bad))) << bad;
  }
}

std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& qml) {
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Korvel\n" + qml, QUrl("qrc:/photo_scene.qml"));
  std::unique_ptr<QObject> root(component.create());
  EXPECT_TRUE(root) << component.errorString().toStdString();
  return root;
}

TEST(KorvelPhotoSource, OwnsItsPhotoWhileItExistsAndAcrossSourceChanges) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  const std::string scope(64, 'b');
  auto owners = [&](const char* path, int attempt = 0) {
    return KorvelPhotoImage::ownerCount(KorvelPhotoImage(nullptr, path, attempt, scope));
  };
  auto handle = create(engine, "KorvelPhotoSource { scope: '" + QByteArray::fromStdString(scope) + "'; path: '/a' }");
  ASSERT_TRUE(handle);
  EXPECT_EQ(owners("/a"), 1);
  EXPECT_EQ(handle->property("source").toUrl(), korvelPhotoUrl(scope, 0, "/a"));
  handle->setProperty("path", "/b");
  EXPECT_EQ(owners("/a"), 0);
  EXPECT_EQ(owners("/b"), 1);
  handle->setProperty("attempt", 1);
  EXPECT_EQ(owners("/b"), 0);
  EXPECT_EQ(owners("/b", 1), 1);
  EXPECT_EQ(handle->property("source").toUrl(), korvelPhotoUrl(scope, 1, "/b"));
  handle->setProperty("path", "");
  EXPECT_EQ(owners("/b", 1), 0);
  EXPECT_TRUE(handle->property("source").toUrl().isEmpty());
  handle->setProperty("path", "/c");
  EXPECT_EQ(owners("/c", 1), 1);
  handle.reset();
  EXPECT_EQ(owners("/c", 1), 0);
}

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(90);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes;
}

// A photo of one colour with a white band across its middle, so the band shows it is not stretched.
QImage fixture(QColor colour) {
  QImage image(90, 160, QImage::Format_RGB32);
  image.fill(colour);
  for (int y = 75; y < 85; ++y)
    for (int x = 0; x < 90; ++x) image.setPixelColor(x, y, Qt::white);
  return image;
}

// Runs the event loop for a moment, deferred deletions included.
void settle() {
  QEventLoop loop;
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

TEST(KorvelPhotoProvider, ShowsPngJpegAndWebpAndFailsAScopeWithoutApi) {
  const QColor red(210, 40, 40), green(40, 170, 70), blue(40, 80, 210);
  const std::map<std::string, QByteArray> stored = {
      {"/assets/0a1b2c3d-aaaa-4bbb-8ccc-000000000001", encoded(fixture(red), "png")},
      {"/assets/0a1b2c3d-aaaa-4bbb-8ccc-000000000002", encoded(fixture(green), "jpeg")},
      {"/assets/0a1b2c3d-aaaa-4bbb-8ccc-000000000003", encoded(fixture(blue), "webp")},
  };
  auto api = KorvelApi::create();
  std::vector<std::string> reads;
  api->assetHook = [&](std::string path) -> Task<QByteArray> {
    reads.push_back(path);
    auto it = stored.find(path);
    return [](QByteArray bytes) -> Task<QByteArray> { co_return bytes; }(it == stored.end() ? QByteArray() : it->second);
  };

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QStringList warnings;
  QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
    for (const auto& e : list) warnings << e.toString();
  });
  auto* provider = new KorvelPhotoProvider();
  engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), provider);
  provider->connections().add(api);
  ASSERT_EQ(KorvelPhotoProvider::of(&engine), provider);

  const std::string scope = api->imageCacheScope();
  const QByteArray qml = R"(
Row {
    id: root
    property string scope
    property var paths: []
    spacing: 10
    Repeater {
        model: root.paths
        Image {
            id: photo
            required property string modelData
            width: 90; height: 160
            cache: false  // Qt's cache would keep the textures until after the test's last event loop
            source: handle.source
            KorvelPhotoSource { id: handle; scope: root.scope; path: photo.modelData }
        }
    }
    Image {
        objectName: "orphan"
        width: 90; height: 160
        source: orphanHandle.source
        KorvelPhotoSource { id: orphanHandle; scope: "0000000000000000000000000000000000000000000000000000000000000000"; path: "/assets/x" }
    }
}
)";
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Korvel\n" + qml, QUrl("qrc:/photo_scene.qml"));
  QStringList paths;
  for (const auto& [path, bytes] : stored) paths << QString::fromStdString(path);
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{"scope", QString::fromStdString(scope)}, {"paths", paths}})));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto window = std::make_unique<QQuickWindow>();
  window->resize(390, 160);
  window->setColor(Qt::black);
  root->setParentItem(window->contentItem());

  QList<QQuickItem*> images;
  for (auto* child : root->childItems())
    if (child->inherits("QQuickImage")) images << child;
  ASSERT_EQ(images.size(), 4);
  auto loading = [&] {
    for (auto* image : images)
      if (image->property("status").toInt() == 2) return true;  // Image.Loading
    return false;
  };
  window->show();
  for (int i = 0; i < 500 && loading(); ++i) testing::spin(10);
  ASSERT_FALSE(loading());

  for (const auto& [path, bytes] : stored) {
    EXPECT_EQ(KorvelPhotoImage::ownerCount(KorvelPhotoImage(nullptr, path, 0, scope)), 1) << path;
  }
  EXPECT_EQ(reads.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(images[i]->property("status").toInt(), 1) << i;  // Image.Ready
  QQuickItem* orphan = images[3];
  EXPECT_EQ(orphan->objectName(), "orphan");
  EXPECT_EQ(orphan->property("status").toInt(), 3);  // Image.Error

  const QImage shot = testing::renderWindow(*window);
  testing::savePng(shot, QStringLiteral("korvel_photo_provider.png"));
  const QColor colours[] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    const int left = i * 100;
    EXPECT_TRUE(near(shot.pixelColor(left + 45, 30), colours[i])) << i << " " << shot.pixelColor(left + 45, 30).name().toStdString();
    EXPECT_TRUE(near(shot.pixelColor(left + 45, 80), Qt::white)) << i;
  }
  EXPECT_TRUE(near(shot.pixelColor(345, 30), Qt::black));

  // The view goes while its window still holds the scene graph; Qt lets the textures of its images
  // go with deleteLater, which only a running event loop carries out.
  root.reset();
  window->releaseResources();
  settle();
  window.reset();
  settle();
  for (const auto& [path, bytes] : stored) {
    EXPECT_EQ(KorvelPhotoImage::ownerCount(KorvelPhotoImage(nullptr, path, 0, scope)), 0) << path;
  }
  // Qt reports the provider's failure text for the orphan.
  bool sawConnectionText = false;
  for (const auto& w : warnings) sawConnectionText |= w.contains(QString::fromUtf8(kPhotoConnectionChanged));
  EXPECT_TRUE(sawConnectionText) << warnings.join('\n').toStdString();
}

TEST(KorvelPhotoSource, AnAddressOwnsItsPhotoOrPassesAnotherUrlThrough) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  const std::string scope(64, 'c');
  const QUrl url = korvelPhotoUrl(scope, 1, "/assets/a b");
  const struct {
    QString address;
    QUrl source;
    int owners;
  } cases[] = {
      {url.toString(), url, 1},
      {QStringLiteral("qrc:/qt/qml/Korvel/empty.png"), QUrl(QStringLiteral("qrc:/qt/qml/Korvel/empty.png")), 0},
      {QString(), QUrl(), 0},
  };
  for (const auto& c : cases) {
    auto handle = create(engine, "KorvelPhotoSource {}");
    ASSERT_TRUE(handle);
    handle->setProperty("address", c.address);
    EXPECT_EQ(handle->property("source").toUrl(), c.source) << c.address.toStdString();
    EXPECT_EQ(KorvelPhotoImage::ownerCount(KorvelPhotoImage(nullptr, "/assets/a b", 1, scope)), c.owners)
        << c.address.toStdString();
    handle.reset();
    EXPECT_EQ(KorvelPhotoImage::ownerCount(KorvelPhotoImage(nullptr, "/assets/a b", 1, scope)), 0);
  }
}

// Two views of one photo: the one that leaves while the read is under way must not take the
// other's load with it (a view that showed the URL without owning it got an error and no photo).
TEST(KorvelPhotoSource, AViewOwningItsPhotoByAddressKeepsItsLoadWhenAnotherViewLeaves) {
  auto api = KorvelApi::create();
  std::vector<Completer<QByteArray>> reads;
  api->assetHook = [&](std::string) {
    reads.emplace_back();
    return reads.back().wait();
  };
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  auto* provider = new KorvelPhotoProvider();
  engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), provider);
  provider->connections().add(api);
  const QByteArray qml = R"(
Item {
    id: root
    property string scope
    property string address
    Loader {
        objectName: "leaving"
        sourceComponent: Image {
            cache: false
            source: leaving.source
            KorvelPhotoSource { id: leaving; scope: root.scope; path: "/assets/0a1b2c3d-aaaa-4bbb-8ccc-000000000009" }
        }
    }
    Image {
        objectName: "kept"
        width: 90; height: 160
        cache: false
        source: kept.source
        KorvelPhotoSource { id: kept; address: root.address }
    }
}
)";
  const std::string path = "/assets/0a1b2c3d-aaaa-4bbb-8ccc-000000000009";
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Korvel\n" + qml, QUrl("qrc:/photo_scene.qml"));
  const QString scope = QString::fromStdString(api->imageCacheScope());
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{"scope", scope}, {"address", korvelPhotoUrl(api->imageCacheScope(), 0, path).toString()}})));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto window = std::make_unique<QQuickWindow>();
  window->resize(90, 160);
  root->setParentItem(window->contentItem());
  window->show();
  QQuickItem* kept = root->findChild<QQuickItem*>("kept");
  ASSERT_TRUE(kept);
  for (int i = 0; i < 500 && reads.empty(); ++i) testing::spin(10);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(KorvelPhotoImage::ownerCount(KorvelPhotoImage(nullptr, path, 0, api->imageCacheScope())), 2);

  root->findChild<QObject*>("leaving")->setProperty("active", false);
  settle();
  EXPECT_EQ(KorvelPhotoImage::ownerCount(KorvelPhotoImage(nullptr, path, 0, api->imageCacheScope())), 1);
  for (auto& read : reads) read.complete(encoded(fixture(QColor(210, 40, 40)), "png"));
  for (int i = 0; i < 500 && kept->property("status").toInt() == 2; ++i) testing::spin(10);
  EXPECT_EQ(kept->property("status").toInt(), 1);  // Image.Ready

  root.reset();
  window->releaseResources();
  settle();
  window.reset();
  settle();
}

}  // namespace
}  // namespace korvel
