// The Inbox tab rendered offscreen over the demo library, for looking at: the main view, a
// category, an expanded row, the empty views and one row's history sheet.
#include "dashboard_shots.h"

#include "dashboard/inbox_fakes.h"
#include "dashboard/korvel_inbox_state.h"
#include "demo/korvel_showcase_backend.h"

namespace korvel::testing {
namespace {

// Draws the Inbox tab from a demo library with two added milestones, and from an empty one.
// startDemo() loads the library, derives the milestones from its newest project and refreshes
// again so that the inbox is built from both. The tests then move the shared model between
// categories, while shoot() makes a new view for each size and checks it before drawing. The
// history sheet is rendered on its own QML file, with its own photo providers and preview store.
class InboxScreens : public DashboardShots {
 protected:
  // The member initialiser has already made the fake when this body runs, and the services get it
  // before a test calls start().
  InboxScreens() { services.milestones = milestones; }
  void shoot(const QString& name, const std::function<void(DashboardView&)>& check = {}) {
    shootSizes(QStringLiteral("inbox"), name, {{1180, 850}, {420, 600}}, [&](DashboardView& view) {
      // Lets the new view take in the model's state before the check reads it.
      processEvents();
      if (check) check(view);
    }, 900);
  }
  void startDemo() {
    installShowcaseBackend(*api);
    session->isDemo = true;
    services.demoSampleExports = [] { return KorvelShowcaseBackend::instance().sampleExports(); };
    start();
    // The first refresh brings in the demo projects, which the milestones below are made from.
    runTask(model->refresh());
    processEvents();
    // Milestones of the newest slideshow, an hour apart, ending at the clock's time.
    const Json first = *model->fields().projects->front();
    // The clock counts microseconds, so this is in seconds: 7200 and 3600 below lie two hours and
    // one hour before now.
    const double now = double(appClock().sinceEpoch().count()) / 1e6;
    milestones->events = {milestone(first, "photos", now - 7200), milestone(first, "plan", now - 3600)};
    milestones->events[0].title = "Photos ready to review";
    milestones->events[1].title = "Photo plan ready";
    // Serves the same projects back from the canned reply, with the first one's update time moved
    // to now, for the second refresh to read.
    reply = Json::array();
    for (const ProjectRef& p : *model->fields().projects) reply.push_back(*p);
    reply[0]["updated"] = now;  // a new list object
    runTask(model->refresh());
    model->selectTab(3);
    processEvents();
  }
  KorvelInboxState& inbox(DashboardView& view) { return *qobject_cast<KorvelInboxState*>(view.inbox()); }

  std::shared_ptr<FakeMilestones> milestones = std::make_shared<FakeMilestones>();
};

TEST_F(InboxScreens, DemoMainCategoryAndHistory) {
  startDemo();
  ASSERT_FALSE(model->inboxGroups().empty());
  shoot("main", [this](DashboardView& view) {
    KorvelInboxState& state = inbox(view);
    EXPECT_EQ(state.cards().size(), 6);
    EXPECT_GT(state.recentModel()->count(), 0);
    EXPECT_EQ(state.chips()[0].toMap().value("label"), "Main");
    EXPECT_GT(state.unread(), 0);
  });
  // Held as a copy, because the list it comes from may be rebuilt while the views are drawn.
  const std::string key = model->inboxGroups().front().key();
  shoot("expanded", [&](DashboardView& view) {
    // Both sizes toggle the same row and both expect it open, so an expansion must not carry over
    // from one view to the next; if it did, the second toggle would close it.
    runTask(inbox(view).toggleRow(key));
    EXPECT_EQ(inbox(view).expanded().toStdString(), key);
  });
  model->openInboxCategory(InboxCategory::all);
  shoot("category", [](DashboardView& view) {
    EXPECT_EQ(view.title(), "All activity");
  });
  model->openInboxCategory(InboxCategory::attention);
  shoot("attention");

  // The history sheet of the first row, as its route shows it.
  const KorvelInboxGroup group = model->inboxGroups().front();
  // A reference into the project that group holds, so group has to stay alive while it is used.
  const Json& cover = group.project()->at("slides").at(0);
  KorvelInboxHistory history(group,
                             {{"icon", "photo_library_outlined"},
                              {"projectId", QString::fromStdString(text(*group.project(), "id"))},
                              {"slide", QString::fromStdString(writeJson(cover))}},
                             QDateTime::fromMSecsSinceEpoch(appClock().sinceEpoch().count() / 1000));
  EXPECT_TRUE(history.showOpenSlideshow());
  QTemporaryDir folder;
  KorvelThumbnailCache::Environment environment;
  environment.cacheFolder = [&folder] { return folder.path(); };
  KorvelThumbnailCache previews(std::move(environment));
  KorvelThumbnailCache::overrideInstance(&previews);
  // Declared after previews and so destroyed before it: the global override is cleared while the
  // cache still exists, also when an ASSERT below leaves the test early.
  struct Restore {
    ~Restore() { KorvelThumbnailCache::overrideInstance(nullptr); }
  } restore;
  auto photos = [this](QQmlEngine& engine) {
    // The engine takes ownership of an image provider added to it, so these are made with new and
    // not deleted here.
    auto* provider = new KorvelPhotoProvider();
    provider->connections().add(api);
    engine.addImageProvider(QString::fromLatin1(kPhotoProviderId), provider);
    auto client = api;
    engine.addImageProvider(QString::fromLatin1(kPreviewProviderId),
                            new KorvelPreviewProvider([client](const std::string&) { return client; }));
  };
  for (auto [width, height] : {std::pair{1180, 850}, std::pair{420, 600}}) {
    QStringList warnings;
    const QImage image = renderQml("/qt/qml/Korvel/KorvelInboxHistorySheet.qml", width, height,
                                   {{"history", QVariant::fromValue<QObject*>(&history)},
                                    {"scope", QString::fromStdString(api->imageCacheScope())}},
                                   &warnings, photos, 900);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    ASSERT_FALSE(image.isNull());
    savePng(image, QStringLiteral("inbox-history-%1.png").arg(width));
  }
}

TEST_F(InboxScreens, Empty) {
  start();
  // The tab is chosen on the model, which the views for both sizes share.
  model->selectTab(3);
  processEvents();
  shoot("empty", [this](DashboardView& view) {
    EXPECT_EQ(inbox(view).empty().value("title"), "No updates yet");
  });
}

}  // namespace
}  // namespace korvel::testing
