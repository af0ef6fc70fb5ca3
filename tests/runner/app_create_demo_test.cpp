// The App started as the executable starts it, offscreen over in-memory platform services and the
// fake clock, walked through a new demo slideshow as a person would: "Explore offline demo", the
// create tab with the product-first layout on, a search for "tote", its card, "Configure Product",
// a variant, "Choose a scene", a scene, "Plan photos", "Create photo plan", "Demo project saved."
// and the review with its five photos. Each step is saved as a PNG at 1180 x 850 and 420 x 600.
#include "runner/main_window.h"

#include "demo_walk.h"

#include "api/korvel_api.h"
#include "base/canonical_json.h"
#include "base/json.h"
#include "base/text_units.h"
#include "creation/product_first_layout_setting.h"
#include "dashboard/dashboard_model.h"
#include "shell/connection_controller.h"
#include "shell/korvel_navigation.h"
#include "shell/korvel_toast.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"
#include "support/render.h"
#include "folder_dialog_steps.h"
#include "photos/own_photo_import_sheet.h"

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/qtestkeyboard.h>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

using testing::findVisible;

struct CreateWalk : testing::DemoWalk {
  CreateWalk() { prefix = QStringLiteral("create"); }

  // The step at the wide frame, then at the narrow one, then back.
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("%1-%2-%3-wide.png").arg(prefix).arg(++shot).arg(name));
    window->resize(420, 600);
    run(400);
    testing::savePng(testing::renderWindow(*window), QString("%1-%2-%3-narrow.png").arg(prefix).arg(shot).arg(name));
    window->resize(1180, 850);
    run(400);
  }
  // A screen this walk looks at closely: also at 1440 and 800 wide.
  void saveWidths(const char* name) {
    save(name);
    for (int width : {1440, 800}) {
      window->resize(width, 1000);
      run(500);
      testing::savePng(testing::renderWindow(*window), QString("create-%1-%2-%3.png").arg(shot).arg(name).arg(width));
    }
    window->resize(1180, 850);
    run(500);
  }
  const HomeState& state() const { return rootState()->home()->state(); }

  // From the start to the demo's home, with the product-first layout on.
  void enterDemo(bool shoot) {
    testing::processEvents();
    ASSERT_TRUE(window->engine()->started());
    ASSERT_TRUE(runUntil([&] { return !named("launchLayer"); }));
    ASSERT_TRUE(runUntil([&] { return labelled("Log in") != nullptr || rootState() != nullptr; }));
    if (!rootState()) {
      click(labelled("Log in"));
      ASSERT_TRUE(runUntil([&] { return named("enter-demo-showcase") != nullptr; }));
      if (shoot) save("log-in");
      click(named("enter-demo-showcase"));  // "Explore offline demo"
      ASSERT_TRUE(runUntil([&] { return rootState() != nullptr; }));
    }
    ASSERT_TRUE(runUntil([&] { return !named("startupOverlay"); }));
    ASSERT_TRUE(runUntil([&] { return rootState()->home() && !rootState()->home()->draftRestorePending(); }));
    testing::runTask(ProductFirstLayoutSetting::current()->choose(true));
    if (shoot) save("demo-home");
  }
  // A search for "tote", its card and "Configure Product", up to the product page.
  void chooseTote(bool shoot) {
    QQuickItem* search = named("searchField");
    ASSERT_TRUE(search);
    click(search);
    for (char c : std::string("tote")) QTest::keyClick(window.get(), c);
    run(100);
    click(named("submitSearch"));
    ASSERT_TRUE(runUntil([&] { return labelled("Everyday Canvas Tote") != nullptr; }));
    // The demo's products carry pictures: the result shows it.
    EXPECT_TRUE(runUntil([&] { return loadedPhoto(named(QStringLiteral("card-") + firstCardKey())); }))
        << "the result card shows no product picture";
    if (shoot) saveWidths("results");
    // Its card lies below the fold at this height: scrolled to, then pressed.
    ASSERT_TRUE(press(QStringLiteral("card-") + firstCardKey())) << "no result card";
    ASSERT_TRUE(runUntil([&] { return labelled("Configure Product") != nullptr; }));
    if (shoot) save("card-chosen");
    click(labelled("Configure Product"));
    ASSERT_TRUE(runUntil([&] { return state().stage == 2 && !state().busy; }));
    EXPECT_TRUE(runUntil([&] { return loadedPhoto(named("mainPhoto")); })) << "the product page shows no product picture";
    if (shoot) saveWidths("product");
  }
  // The last listed variant, as the field's list gives it.
  void chooseLastVariant() {
    QQuickItem* variant = findVisible(root(), [](QQuickItem* i) { return i->inherits("QQuickComboBox"); });
    ASSERT_TRUE(variant);
    const Json& options = arr(field(state().product, "variants"));
    ASSERT_FALSE(options.empty());
    ASSERT_TRUE(chooseOption(variant, qtext(text(options.back(), "name")))) << "the variant's list shows no last option";
    ASSERT_TRUE(runUntil([&] { return state().variant.has_value(); }));
  }
  // The first result card's key.
  QString firstCardKey() const {
    const QVariantList cards = rootState()->discoverPage()->property("cards").toList();
    return cards.isEmpty() ? QString() : cards[0].toMap().value("key").toString();
  }
  // A photo view inside `within` has its picture.
  static bool loadedPhoto(QQuickItem* within) {
    return findVisible(within, [](QQuickItem* i) {
      return i->objectName() == "photoViewImage" && i->property("status").toInt() == 1;
    }) != nullptr;
  }
  // The nearest scroll view around `item`.
  static QQuickItem* scrollerOf(QQuickItem* item) {
    for (QQuickItem* up = item ? item->parentItem() : nullptr; up; up = up->parentItem())
      if (up->inherits("QQuickFlickable")) return up;
    return nullptr;
  }
};

TEST(AppCreate, DemoToteFromSearchToItsReview) {
  CreateWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo(true));

  // The create tab opens product search first.
  ASSERT_TRUE(app.pressTab(QStringLiteral("Create")));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().dashboard && app.state().stage == 1; }));
  // The discovery's note speaks of the results, not of whoever supplies them.
  ASSERT_TRUE(app.named("discoverFooter"));
  EXPECT_EQ(app.named("discoverFooter")->property("text").toString(),
            "Suggested searches are curated prompts; results do not represent the entire marketplace.");
  app.save("search");

  ASSERT_NO_FATAL_FAILURE(app.chooseTote(true));
  ASSERT_NO_FATAL_FAILURE(app.chooseLastVariant());
  app.save("variant");

  app.click(app.labelled("Choose a scene"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 0; }));
  app.click(app.named("scene-card-2"));
  // Each scene card draws its subject's icon, not the first letter of its name.
  for (const char* icon : {"scene-icon-0", "scene-icon-2", "scene-icon-7"}) {
    QQuickItem* drawn = app.named(icon);
    ASSERT_TRUE(drawn) << icon;
    EXPECT_FALSE(drawn->property("name").toString().isEmpty()) << icon;
  }
  app.save("scene");

  app.click(app.labelled("Plan photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 3; }));
  app.click(app.named("creationSectionHeader"));
  app.run(200);
  // Both sections open.
  QQuickItem* shots = app.named("sequence-shots");
  ASSERT_TRUE(shots);
  app.click(shots->findChild<QQuickItem*>("creationSectionHeader"));
  app.save("photo-plan");

  // The shot editor over the plan, closed without a change.
  app.click(app.named("edit-shot-0"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("shot-name") != nullptr; }));
  app.saveWidths("shot-editor");
  app.click(app.named("shot-cancel"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("shot-name") == nullptr; }));
  app.run(300);

  // Once more without a resize: the plan under the dialog stays as it was, the side rail stays
  // away, the "Shot plan" section open and the page where it was scrolled.
  QObject* host = app.rootState()->navigationHost();
  const bool railHidden = host->property("railHidden").toBool();
  ASSERT_TRUE(app.named("sequence-shots"));
  if (!app.named("sequence-shots")->property("open").toBool())
    app.click(app.named("sequence-shots")->findChild<QQuickItem*>("creationSectionHeader"));
  app.run(300);
  QQuickItem* page = app.scrollerOf(app.named("sequence-shots"));
  ASSERT_TRUE(page);
  // Scrolled so that the shot's edit button stands near the top of the page.
  const qreal below = app.named("edit-shot-0")->mapToItem(page, QPointF(0, 0)).y() - 120;
  const qreal most = std::max<qreal>(0, page->property("contentHeight").toReal() - page->height());
  page->setProperty("contentY", std::clamp<qreal>(page->property("contentY").toReal() + below, 0, most));
  app.run(200);
  const qreal scrolled = page->property("contentY").toReal();
  app.click(app.named("edit-shot-0"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("shot-name") != nullptr; }));
  app.run(300);
  EXPECT_EQ(host->property("railHidden").toBool(), railHidden) << "the dialog brought the side rail";
  app.click(app.named("shot-cancel"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("shot-name") == nullptr; }));
  app.run(400);
  ASSERT_TRUE(app.named("sequence-shots"));
  EXPECT_TRUE(app.named("sequence-shots")->property("open").toBool()) << "closing the shot editor closed the plan";
  EXPECT_EQ(app.scrollerOf(app.named("sequence-shots")), page);
  EXPECT_EQ(page->property("contentY").toReal(), scrolled) << "closing the shot editor scrolled the plan";

  // In batch mode the same button asks first; "Keep editing" leaves everything as it was.
  app.rootState()->home()->changeState([](HomeState& s) { s.creatingBatch = true; });
  app.click(app.labelled("Queue slideshow photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Queue photos") != nullptr; }));
  app.save("queue-dialog");
  app.click(app.labelled("Keep editing"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Queue photos") == nullptr && !app.state().submittingBatch; }));
  app.rootState()->home()->changeState([](HomeState& s) { s.creatingBatch = false; });
  app.run(200);

  app.click(app.labelled("Create photo plan"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 4 && !app.state().busy; }))
      << app.state().error.toStdString() << " busy " << app.state().busy;
  EXPECT_TRUE(app.runUntil([&] { return app.labelled("Demo project saved.") != nullptr; }, 2000));
  const Json& project = app.state().project;
  EXPECT_TRUE(truth(project, "demo"));
  EXPECT_EQ(text(field(project, "product"), "title"), "Everyday Canvas Tote");
  EXPECT_EQ(arr(field(project, "slides")).size(), 5u);
  app.saveWidths("review");

  // A click on the photo beside the selected one moves to it.
  {
    QQuickItem* strip = app.named("reviewSlideshow");
    ASSERT_TRUE(strip);
    QObject* model = strip->property("model").value<QObject*>();
    ASSERT_TRUE(model);
    const int before = model->property("selectedIndex").toInt();
    const std::string next = textForm(field(arr(field(project, "slides"))[std::size_t(before + 1)], "id"));
    QQuickItem* page = app.named(QString::fromStdString(next));
    ASSERT_TRUE(page) << "no page for the next photo";
    app.click(page);
    EXPECT_TRUE(app.runUntil([&] { return model->property("selectedIndex").toInt() == before + 1; }, 2000))
        << "a click on the next photo left photo " << model->property("selectedIndex").toInt() + 1 << " selected";
    app.save("review-next-photo");
  }

  // Back from the new slideshow goes to where the creation began, not to its last step.
  ASSERT_TRUE(app.press(QStringLiteral("korvel-history-back"))) << "no back arrow";
  EXPECT_TRUE(app.runUntil([&] { return app.state().dashboard && !app.state().busy; }))
      << "back from the new review went to stage " << app.state().stage;
  EXPECT_FALSE(app.labelled("Create photo plan"));
  app.save("back-from-review");

  auto api = app.rootState()->home()->connectionController()->api();
  const Json listed = testing::runTask(api->get("/projects"));
  ASSERT_TRUE(listed.is_array() && !listed.empty());
  EXPECT_EQ(text(field(listed[0], "product"), "title"), "Everyday Canvas Tote");
  EXPECT_EQ(textForm(field(field(listed[0], "variant"), "id")), utf8(*app.state().variant));
}

// "Batch Korvel" on the home, the create button, the tote with a variant, "Plan photos", "Queue
// slideshow photos" and "Queue photos": the queue sends the setup to the demo back end, which makes
// the project under the setup's request id, and the next library refresh clears the saved queue.
TEST(AppCreate, DemoToteQueuedAsABatch) {
  CreateWalk app;
  app.prefix = "batch";
  ASSERT_NO_FATAL_FAILURE(app.enterDemo(false));
  app.click(app.labelled("Batch Korvel"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().dashboard; }));
  app.save("batch-section");

  ASSERT_TRUE(app.pressTab(QStringLiteral("Create")));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().dashboard && app.state().creatingBatch; }));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 1; }));
  ASSERT_NO_FATAL_FAILURE(app.chooseTote(false));
  ASSERT_NO_FATAL_FAILURE(app.chooseLastVariant());
  if (!app.labelled("Plan photos")) {
    app.click(app.labelled("Choose a scene"));
    ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 0; }));
    app.click(app.named("scene-card-2"));
  }
  app.click(app.labelled("Plan photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 3; }));
  const QString requestId = app.state().createId;
  ASSERT_FALSE(requestId.isEmpty());

  app.click(app.labelled("Queue slideshow photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Queue photos") != nullptr; }));
  app.save("queue-dialog");
  app.click(app.labelled("Queue photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().dashboard && !app.state().submittingBatch; }))
      << app.state().error.toStdString();

  // The demo back end holds the project under the request id, its photos complete.
  auto api = app.rootState()->home()->connectionController()->api();
  Json made;
  ASSERT_TRUE(app.runUntil([&] {
    const Json listed = testing::runTask(api->get("/projects"));
    for (const Json& p : arr(listed))
      if (text(p, "id") == utf8(requestId)) made = p;
    return made.is_object();
  }));
  EXPECT_TRUE(truth(made, "batch_mode"));
  EXPECT_EQ(text(field(made, "product"), "title"), "Everyday Canvas Tote");
  ASSERT_FALSE(arr(field(made, "slides")).empty());
  for (const Json& slide : arr(field(made, "slides"))) EXPECT_EQ(text(slide, "status"), "complete");

  // The next refresh shows it, and the queue forgets the submitted entry.
  // The queue's preference, under whichever account the home keeps it.
  auto saved = [&]() -> std::optional<Json> {
    for (const QString& key : app.platform->preferences->getKeys())
      if (key.endsWith(QStringLiteral("batch_submissions_v1")))
        return parseJson(utf8(app.platform->preferences->getString(key).value_or(QString())));
    return std::nullopt;
  };
  ASSERT_TRUE(saved().has_value());
  DashboardModel* dashboard = app.rootState()->dashboardModel();
  ASSERT_TRUE(dashboard);
  testing::PendingTask<void> refreshing(dashboard->refresh());
  EXPECT_TRUE(app.runUntil([&] { return saved() == Json::array(); })) << orderedJsonText(saved().value_or(Json()));
  ASSERT_TRUE(app.pressTab(QStringLiteral("Home")));
  app.run(300);
  app.save("home-listing");
}


// The demo has four sample products: words that match none of them still show the four, and the
// results say that they stand in for the search.
TEST(AppCreate, DemoSearchThatMatchesNothingSaysItShowsTheSamples) {
  CreateWalk app;
  app.prefix = "demo-search-nothing";
  ASSERT_NO_FATAL_FAILURE(app.enterDemo(false));
  ASSERT_TRUE(app.pressTab(QStringLiteral("Create")));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().dashboard && app.state().stage == 1; }));
  app.click(app.named("searchField"));
  for (char c : std::string("@@@###")) QTest::keyClick(app.window.get(), c);
  app.run(100);
  app.click(app.named("submitSearch"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().discoverResults.size() == 4; })) << "no sample products";
  // The toast's first line is the first sentence.
  const QString said = QStringLiteral("No sample product matches \u201c@@@###\u201d");
  EXPECT_TRUE(app.runUntil([&] {
    return findVisible(app.root(), [&](QQuickItem* i) { return i->property("text").toString().startsWith(said); }) != nullptr;
  })) << "the samples stand in for the search without a word";
  app.run(100);
  testing::savePng(testing::renderWindow(*app.window), "demo-search-nothing-said.png");
  app.save("results");
}

// The drink mix made in its second variant: the slideshow is named for the product, never for its
// other variant, and none of its photos is the other variant's own.
TEST(AppCreate, DemoDrinkInItsSecondVariantIsLabelledWithIt) {
  CreateWalk app;
  app.prefix = "demo-drink-variant";
  ASSERT_NO_FATAL_FAILURE(app.enterDemo(false));
  ASSERT_TRUE(app.pressTab(QStringLiteral("Create")));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().dashboard && app.state().stage == 1; }));
  app.click(app.named("searchField"));
  for (char c : std::string("protein")) QTest::keyClick(app.window.get(), c);
  app.run(100);
  app.click(app.named("submitSearch"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().discoverResults.size() == 1; })) << "the drink mix was not found";
  ASSERT_TRUE(app.press(QStringLiteral("card-") + app.firstCardKey())) << "no result card";
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Configure Product") != nullptr; }));
  app.click(app.labelled("Configure Product"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 2 && !app.state().busy; }));
  ASSERT_NO_FATAL_FAILURE(app.chooseLastVariant());
  const Json& options = arr(field(app.state().product, "variants"));
  const std::string chosen = text(options.back(), "name");
  ASSERT_EQ(options.size(), 2u);
  const std::string other = text(options.front(), "name");
  app.save("variant");
  app.click(app.labelled("Choose a scene"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 0; }));
  app.click(app.named("scene-card-2"));
  app.click(app.labelled("Plan photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 3; }));
  app.click(app.labelled("Create photo plan"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 4 && !app.state().busy; }));
  const Json& project = app.state().project;
  EXPECT_EQ(text(field(project, "variant"), "name"), chosen);
  EXPECT_EQ(text(project, "name").find(other), std::string::npos)
      << "the " << chosen << " slideshow is named " << text(project, "name");
  // Its photos show no label of the other option (the demo's photo of it is that option's own).
  const Json& others = field(options.front(), "image");
  for (const Json& slide : arr(field(project, "slides"))) EXPECT_NE(field(slide, "asset"), others);
  app.saveWidths("review");
}

// "Use my own photos" on the tote's photo plan opens the import sheet; "Select photos" opens the
// App's own photo dialog, where three photos of a folder are clicked in order and added; each
// shows as a card, in that order. The demo's library takes no import: "Use 3 photos" says so and
// keeps the selection open to edit ("Remove photo" leaves "Use 2 photos").
TEST(AppCreate, DemoOwnPhotosShowAsCards) {
  CreateWalk app;
  app.prefix = "own-photos";
  ASSERT_NO_FATAL_FAILURE(app.enterDemo(false));
  ASSERT_TRUE(app.pressTab(QStringLiteral("Create")));
  ASSERT_TRUE(app.runUntil([&] { return !app.state().dashboard && app.state().stage == 1; }));
  ASSERT_NO_FATAL_FAILURE(app.chooseTote(false));
  ASSERT_NO_FATAL_FAILURE(app.chooseLastVariant());
  if (!app.labelled("Plan photos")) {
    app.click(app.labelled("Choose a scene"));
    ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 0; }));
    app.click(app.named("scene-card-2"));
  }
  app.click(app.labelled("Plan photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.state().stage == 3; }));

  QTemporaryDir folder;
  const QStringList names{"kitchen.jpg", "desk.png", "garden.jpg", "notes.txt"};
  for (int i = 0; i < 3; ++i) {
    QImage photo(i == 1 ? 1600 : 900, i == 1 ? 900 : 1600, QImage::Format_RGB32);
    photo.fill(QColor::fromHsv(40 + i * 110, 150, 220));
    ASSERT_TRUE(photo.save(folder.filePath(names[i])));
  }
  QFile notes(folder.filePath(names[3]));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a photo");
  notes.close();
  app.click(app.named("use-own-photos"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("selectPhotos") != nullptr; })) << "no import sheet opened";
  app.save("sheet");

  app.click(app.named("selectPhotos"));
  ASSERT_TRUE(testing::answerPhotoDialog(app, folder.path(), {"garden.jpg", "kitchen.jpg", "desk.png"},
                                         [&] { app.save("chooser"); }));
  EXPECT_FALSE(app.named("photoChooserPhoto-notes.txt")) << "a text file offered as a photo";
  ASSERT_TRUE(app.runUntil([&] { return app.named("ownPhotoCard2") != nullptr && !app.named("ownPhotosProgress"); }, 30000));
  EXPECT_FALSE(app.named("ownPhotoCard3"));
  EXPECT_FALSE(app.named("photoChooser")) << "the dialog stayed open";
  EXPECT_TRUE(app.labelled("Use 3 photos"));
  app.save("cards");

  app.click(app.labelled("Use 3 photos"));
  app.run(50);
  EXPECT_EQ(app.state().stage, 3) << "the press reached the page under the sheet";
  QQuickItem* error = app.named("ownPhotosError");
  ASSERT_TRUE(app.runUntil([&] { return (error = app.named("ownPhotosError")) != nullptr; }));
  EXPECT_EQ(error->property("text").toString(), own_photo_sheet_text::kDemoRefusal);
  EXPECT_FALSE(app.labelled("Retry saved import")) << "the demo locked a selection it cannot import";
  app.save("demo-refusal");
  app.click(app.named("removePhoto2"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Use 2 photos") != nullptr; }));
  app.click(app.named("ownPhotosClose"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("ownPhotoImportSheet") == nullptr; }));
  EXPECT_EQ(app.state().stage, 3);
  EXPECT_TRUE(app.state().project.is_null());
}

}  // namespace
}  // namespace korvel
