// The library warm-up in the App: a no-account home over a device library of 30 imported
// slideshows, the preview store's renders answered fast and recorded in order. The warm-up
// starts 350 ms after the list shows, renders every cover at full level before any other photo,
// holds while the App is away from the foreground and goes on when it returns. The demo renders
// nothing ahead of time.
#include "no_account_home.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/platform/app_lifecycle.h"
#include "base/platform/platform_plugins.h"
#include "dashboard/dashboard_model.h"
#include "device_backend/device_state.h"
#include "photos/korvel_preview_preparer.h"
#include "photos/korvel_thumbnail_cache.h"
#include "runtime/work_budget.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::NoAccountHome;
using testing::runTask;

constexpr int kProjects = 30;
constexpr int kPhotos = 3;

QByteArray digestOf(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

QColor colourOf(int project, int photo) { return QColor(40 + project * 7, 50 + photo * 70, 210 - project * 5); }

// Which seeded photo a render was handed, by the bytes' digest.
struct SeededPhoto {
  int project = -1;
  int photo = -1;
};

// Imports `kProjects` slideshows of `kPhotos` photos each, every photo its own picture, through the
// device library's own routes, into the folder the home opens. Answers the photos by digest.
std::map<QByteArray, SeededPhoto> seedLibrary() {
  std::map<QByteArray, SeededPhoto> seeded;
  const QString folder = QDir(PlatformPlugins::instance().folders()->documents()).filePath(kDeviceKorvelFolder);
  auto library = runTask(MobileKorvel::open(folder, Json::object()));
  auto api = KorvelApi::create();
  api->localStore = library;
  runTask(api->post("/network/products", Json{{"product",
                                                 {{"id", "tote"},
                                                  {"title", testing::kRoadProductTitle},
                                                  {"url", "https://www.tiktok.com/view/product/1729"},
                                                  {"references", {"https://p16.tiktokcdn.com/tote-front.png"}},
                                                  {"variants", Json::array()}}}}));
  for (int p = 0; p < kProjects; ++p) {
    Json photos = Json::array();
    for (int s = 0; s < kPhotos; ++s) {
      QImage image(1080, 1920, QImage::Format_RGB32);
      image.fill(colourOf(p, s));
      const QByteArray png = testing::pngBytes(image);
      const std::string digest = digestOf(png).toHex().toStdString();
      const std::string path = "assets/network/" + digest + ".png";
      try {
        runTask(api->upload("/network/assets/" + digest, png));
      } catch (...) {
        runTask(library->storeAsset(path, png));
      }
      seeded[digestOf(png)] = {p, s};
      photos.push_back(Json{{"asset", path}, {"title", "Photo " + std::to_string(s + 1)}});
    }
    char id[16];
    std::snprintf(id, sizeof id, "warm-up-%02d", p);
    runTask(api->post("/projects/import-photos",
                      Json{{"request_id", id}, {"product_id", "tote"}, {"variant_id", ""}, {"scene", "Park bench"},
                           {"scene_constraints", ""}, {"style", "Bright"}, {"photos", std::move(photos)}}));
  }
  api->localStore.reset();
  return seeded;
}

// A small real JPEG in the photo's colour: fast, and the tiles still show something.
QByteArray jpegIn(QColor colour) {
  QImage image(54, 96, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "JPEG", 80);
  return bytes;
}

struct Render {
  SeededPhoto photo;
  bool grid = false;
  std::chrono::microseconds at{};
  std::int64_t warmUpGeneration = 0;
};

TEST(AppLibraryWarmUp, CoversFirstAfterTheListShowsAndHeldAwayFromTheForeground) {
  NoAccountHome app;
  app.prefix = "warm-up";
  const std::map<QByteArray, SeededPhoto> seeded = seedLibrary();
  ASSERT_EQ(seeded.size(), std::size_t(kProjects * kPhotos));

  KorvelThumbnailCache& cache = *app.previews;
  std::vector<Render> renders;
  cache.setRenderHook([&](bool grid, std::optional<std::vector<PhotoCallout>>, QByteArray bytes, int) -> Task<KorvelThumbnailCache::Bytes> {
    const auto found = seeded.find(digestOf(bytes));
    const SeededPhoto photo = found == seeded.end() ? SeededPhoto{} : found->second;
    renders.push_back({photo, grid, app.clock.monotonic(), cache.warmUpGeneration()});
    co_return jpegIn(photo.project < 0 ? QColor(Qt::gray) : colourOf(photo.project, photo.photo));
  });
  // The hook and the list's watch touch this test's locals: both go before the locals do.
  struct Unhook {
    KorvelThumbnailCache& cache;
    QMetaObject::Connection* watch;
    ~Unhook() {
      QObject::disconnect(*watch);
      cache.setRenderHook([](bool, std::optional<std::vector<PhotoCallout>>, QByteArray, int) -> Task<KorvelThumbnailCache::Bytes> {
        co_return std::nullopt;
      });
    }
  };
  QMetaObject::Connection watch;
  std::optional<std::chrono::microseconds> listShown;
  Unhook unhook{cache, &watch};
  const auto fullRenders = [&] {
    std::vector<Render> full;
    for (const Render& r : renders)
      if (!r.grid) full.push_back(r);
    return full;
  };

  // The moment the dashboard's list first holds the 30 projects, caught as its model announces it.
  QPointer<DashboardModel> watched;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    KorvelRootState* root = app.window ? app.rootState() : nullptr;
    DashboardModel* model = root ? root->dashboardModel() : nullptr;
    if (!model || model == watched) return;
    watched = model;
    const auto note = [&, model] {
      if (!listShown && model->fields().projects && model->fields().projects->size() == std::size_t(kProjects))
        listShown = app.clock.monotonic();
    };
    QObject::disconnect(watch);
    watch = QObject::connect(model, &DashboardModel::changed, model, note);
    note();
  });
  watcher.start(0);
  ASSERT_NO_FATAL_FAILURE(app.open());
  ASSERT_TRUE(app.runUntil([&] { return listShown.has_value(); }, 20000)) << "the home never listed the 30 projects";
  watcher.stop();
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model);

  // Every cover before any other photo the warm-up takes; the preparer's own extras (the next
  // photos of the first projects of the window) may come between.
  const std::vector<std::string> order = [&] {
    std::vector<std::string> ids;
    for (const auto& record : *model->fields().projects) ids.push_back(textForm(field(*record, "id")));
    return ids;
  }();
  ASSERT_EQ(order.size(), std::size_t(kProjects));
  std::map<int, int> positionOf;  // seeded project -> its place in the list
  for (int i = 0; i < kProjects; ++i) {
    const int seededIndex = std::stoi(order[std::size_t(i)].substr(8));
    positionOf[seededIndex] = i;
  }
  const auto preparerExtra = [&](const SeededPhoto& p) {
    const int place = positionOf[p.project];
    // 12 extras: the 2 further photos of each of the first 6 projects of the window.
    return p.photo > 0 && place < int(KorvelPreviewPreparer::kSlides - KorvelPreviewPreparer::kProjects) / (kPhotos - 1);
  };
  // 349 ms after the list shows, the warm-up has rendered nothing; the preparer may have started
  // on its window (12 covers, then the next photos of the first projects), 120 ms apart.
  ASSERT_TRUE(app.runUntil([&] { return app.clock.monotonic() >= *listShown + 349ms; }));
  for (const Render& r : renders) {
    if (r.grid || r.at > *listShown + 349ms) continue;
    EXPECT_EQ(r.warmUpGeneration, 0) << "the warm-up rendered within 349 ms of the list showing";
    EXPECT_TRUE(r.photo.photo == 0 ? positionOf[r.photo.project] < int(KorvelPreviewPreparer::kProjects)
                                   : preparerExtra(r.photo))
        << "photo " << r.photo.photo << " of project " << r.photo.project << " rendered within 349 ms";
  }
  const auto coversDone = [&] {
    std::set<int> covers;
    for (const Render& r : fullRenders())
      if (r.photo.photo == 0) covers.insert(r.photo.project);
    return covers.size();
  };
  ASSERT_TRUE(app.runUntil([&] { return coversDone() == std::size_t(kProjects); }, 40000))
      << coversDone() << " covers rendered";
  std::set<int> coversSoFar;
  for (const Render& r : fullRenders()) {
    ASSERT_GE(r.photo.project, 0) << "a render of bytes that are no seeded photo";
    if (r.photo.photo == 0) coversSoFar.insert(r.photo.project);
    else if (!preparerExtra(r.photo))
      EXPECT_EQ(coversSoFar.size(), std::size_t(kProjects))
          << "photo " << r.photo.photo << " of project " << r.photo.project << " before every cover";
  }
  const QString base = runTask(cache.baseDirectory());
  auto api = app.api();
  for (const auto& record : *model->fields().projects) {
    const Json& cover = arr(field(*record, "slides")).at(0);
    const std::string key = KorvelThumbnailCache::slideKey_(*api, textForm(field(*record, "id")),
                                                            KorvelThumbnailCache::textOf(cover["id"]),
                                                            KorvelThumbnailCache::slideSignature(cover));
    EXPECT_TRUE(app.runUntil([&] { return QFile::exists(base + "/" + QString::fromStdString(key)); }, 2000))
        << "no full-level cover file for " << textForm(field(*record, "id"));
  }
  app.shoot("home");
  ASSERT_LT(fullRenders().size(), std::size_t(kProjects * kPhotos)) << "the warm-up ended before it could be held";

  // Away from the foreground: the preparer pauses and no render happens while time runs.
  AppLifecycle::instance().setState(AppLifecycleState::hidden);
  app.run(50);
  EXPECT_TRUE(model->fields().previewPreparer && model->fields().previewPreparer->paused());
  EXPECT_FALSE(KorvelWorkBudget::instance().foreground());
  const std::size_t before = renders.size();
  app.run(2500);
  EXPECT_EQ(renders.size(), before) << "a render while the App was in the background";

  // Back: the preparer resumes and the warm-up renders the rest.
  AppLifecycle::instance().setState(AppLifecycleState::resumed);
  app.run(50);
  EXPECT_FALSE(model->fields().previewPreparer->paused());
  EXPECT_TRUE(KorvelWorkBudget::instance().foreground());
  EXPECT_TRUE(app.runUntil([&] {
    std::set<std::pair<int, int>> all;
    for (const Render& r : fullRenders()) all.insert({r.photo.project, r.photo.photo});
    return all.size() == std::size_t(kProjects * kPhotos);
  }, 60000)) << fullRenders().size() << " full-level renders after returning";
  EXPECT_GT(renders.size(), before);
}

// The demo's photos come from the demo back end, not from this device: nothing is rendered ahead
// of time, only what a view on screen asks for.
TEST(AppLibraryWarmUp, TheDemoRendersNothingAheadOfTime) {
  testing::DrivenApp app;
  KorvelThumbnailCache& cache = *app.previews;
  std::vector<bool> renders;  // grid or full level, in order
  struct Unhook {
    KorvelThumbnailCache& cache;
    ~Unhook() {
      cache.setRenderHook([](bool, std::optional<std::vector<PhotoCallout>>, QByteArray, int) -> Task<KorvelThumbnailCache::Bytes> {
        co_return std::nullopt;
      });
    }
  } unhook{cache};
  // A small copy of the photo itself, so the home's tiles still show their covers.
  cache.setRenderHook([&](bool grid, std::optional<std::vector<PhotoCallout>>, QByteArray bytes, int) -> Task<KorvelThumbnailCache::Bytes> {
    renders.push_back(grid);
    const QImage photo = QImage::fromData(bytes).scaledToWidth(160);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    photo.save(&out, "JPEG", 80);
    co_return jpeg;
  });
  const auto named = [&](const char* name) {
    return testing::findVisible(app.root(), [&](QQuickItem* i) { return i->objectName() == QLatin1String(name); });
  };
  const auto rootState = [&] {
    KorvelRootState* found = nullptr;
    testing::findVisible(app.root(), [&](QQuickItem* i) {
      if (!found) found = i->findChild<KorvelRootState*>("rootState", Qt::FindDirectChildrenOnly);
      return found != nullptr;
    });
    return found;
  };
  testing::processEvents();
  ASSERT_TRUE(app.runUntil([&] { return !named("launchLayer"); }));
  ASSERT_TRUE(app.runUntil([&] {
    return rootState() != nullptr || testing::findVisible(app.root(), [](QQuickItem* i) {
             return i->isEnabled() && i->property("text").toString().trimmed() == QStringLiteral("Log in");
           });
  }));
  if (!rootState()) {
    app.click(testing::findVisible(app.root(), [](QQuickItem* i) {
      return i->isEnabled() && i->property("text").toString().trimmed() == QStringLiteral("Log in");
    }));
    ASSERT_TRUE(app.runUntil([&] { return named("enter-demo-showcase") != nullptr; }));
    app.click(named("enter-demo-showcase"));  // "Explore offline demo"
  }
  ASSERT_TRUE(app.runUntil([&] { return rootState() && rootState()->home() && rootState()->dashboardModel(); }));
  ASSERT_TRUE(app.runUntil([&] { return !named("startupOverlay"); }));
  DashboardModel* model = rootState()->dashboardModel();
  ASSERT_TRUE(app.runUntil([&] { return model->fields().projects && !model->fields().projects->empty(); }))
      << "the demo's home listed no slideshows";
  app.run(3000);
  testing::savePng(testing::renderWindow(*app.window), QStringLiteral("warm-up-demo-home.png"));
  EXPECT_EQ(cache.warmUpGeneration(), 0) << "the demo's list was warmed";
  ASSERT_TRUE(model->fields().previewPreparer);
  EXPECT_TRUE(model->fields().previewPreparer->pendingKeys().empty());
  EXPECT_TRUE(model->fields().previewPreparer->done().empty()) << "the preparer rendered demo photos";
  EXPECT_EQ(std::count(renders.begin(), renders.end(), false), 0) << "a full-level render in the demo";
}

}  // namespace
}  // namespace korvel
