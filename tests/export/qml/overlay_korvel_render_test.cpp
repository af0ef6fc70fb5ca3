// The Text & Arrows screen over the demo's "Berry Protein Mix" loads without a QML warning and
// renders offscreen at 1180 × 850 and 420 × 600, in both layouts and in each of its moments; the
// PNGs in the test output show what a user sees.
#include "export/overlay_korvel.h"

#include "base/completer.h"
#include "demo/korvel_showcase_backend.h"
#include "overlay_tasks/overlay_task.h"
#include "support/async.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace korvel {
namespace {

QStringList* overlayMessages = nullptr;
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && overlayMessages) overlayMessages->append(message);
}

struct OverlayWarnings {
  QStringList warnings;
  QtMessageHandler previous;
  OverlayWarnings() {
    overlayMessages = &warnings;
    previous = qInstallMessageHandler(keepWarnings);
  }
  ~OverlayWarnings() {
    qInstallMessageHandler(previous);
    overlayMessages = nullptr;
  }
};

// A task service that only answers the task it is given.
class ShownTasks final : public OverlayKorvelTasks {
 public:
  std::shared_ptr<OverlayTask> current;
  bool cloud = true;
  std::shared_ptr<OverlayTask> taskFor(const std::string&) const override { return current; }
  Task<> start(std::string, std::vector<std::string>, std::optional<std::string>) override { co_return; }
  Task<> replan(std::string, std::vector<std::string>, std::optional<std::string>) override { co_return; }
  Task<> recover(std::string) override { co_return; }
  bool korvelCloud() const override { return cloud; }
  std::string imageCacheScope() const override { return "demo"; }
  Task<Json> patch(std::string, Json) override { co_return Json::object(); }
  std::function<void()> listen(std::function<void()>) override { return [] {}; }
};

class OverlayKorvelRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    for (Json* project : KorvelShowcaseBackend::instance().activeProjects()) {
      if (text(*project, "name") == "Berry Protein Mix") project_ = *project;
    }
    ASSERT_TRUE(project_.is_object()) << "the demo has no Berry Protein Mix";
    for (const Json& slide : arr(field(project_, "slides"))) {
      if (text(slide, "status") == "complete" && !text(slide, "asset").empty()) slides_.push_back(slide);
    }
    ASSERT_EQ(slides_.size(), 5u);
  }

  QString photoFile(const std::string& asset) {
    QString& file = files_[asset];
    if (file.isEmpty()) {
      QByteArray bytes = testing::runTask(KorvelShowcaseBackend::instance().assetBytes(asset));
      file = folder_.filePath(QString::number(files_.size()) + ".jpg");
      QFile out(file);
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(bytes);
    }
    return QUrl::fromLocalFile(file).toString();
  }

  std::unique_ptr<OverlayKorvel> make(bool productFirst, std::shared_ptr<OverlayTask> task = nullptr, Json slides = {},
                                      std::shared_ptr<Json> reloads = nullptr) {
    tasks_ = std::make_shared<ShownTasks>();
    tasks_->current = std::move(task);
    OverlayKorvelInputs inputs;
    inputs.slides = slides.is_array() ? slides : slides_;
    inputs.projectId = text(project_, "id");
    inputs.projectHomeLabel = "Started in Korvel account";
    inputs.photoBuilder = [this](const std::string& asset) { return photoFile(asset); };
    Json kept = inputs.slides;
    inputs.refreshSlides = [kept, reloads]() -> Task<Json> {
      Json copy = reloads ? *reloads : kept;
      co_return copy;
    };
    inputs.saveDrafts = [kept](Json) -> Task<Json> {
      Json copy = kept;
      co_return copy;
    };
    inputs.editPhoto = [](Json, Json) -> Task<> { co_return; };
    inputs.exportImages = []() -> Task<> { co_return; };
    inputs.openPostText = []() -> Task<> { co_return; };
    OverlayKorvelServices services;
    services.tasks = tasks_;
    services.productFirst = [productFirst] { return productFirst; };
    services.stepLabels = [](bool) {
      return QStringList{"Product", "Scene", "Shots", "Photos", "Review", "Text & arrows", "Export & post"};
    };
    services.placementEngine = [] { return 11; };
    services.fitRunning = [] { return false; };
    services.leaseActive = [] { return false; };
    services.canRepair = [](const Json&) { return true; };
    return std::make_unique<OverlayKorvel>(std::move(inputs), std::move(services));
  }

  void shoot(OverlayKorvel& screen, const std::string& name, int width = 1180, int height = 850) {
    OverlayWarnings capture;
    // The photo cards come the turn after the page, their callouts' pictures from a worker.
    QImage image = testing::renderQml("/qt/qml/Korvel/OverlayKorvelPage.qml", width, height,
                                      {{"model", QVariant::fromValue(static_cast<QObject*>(&screen))}},
                                      &capture.warnings, {}, 400);
    EXPECT_TRUE(capture.warnings.isEmpty()) << name << ": " << capture.warnings.join("\n").toStdString();
    ASSERT_FALSE(image.isNull());
    testing::savePng(image, QString::fromStdString("overlay-korvel-" + name + ".png"));
  }
  void both(OverlayKorvel& screen, const std::string& name) {
    shoot(screen, name + "-1180x850");
    shoot(screen, name + "-420x600", 420, 600);
  }

  QTemporaryDir folder_;
  Json project_;
  Json slides_ = Json::array();
  std::map<std::string, QString> files_;
  std::shared_ptr<ShownTasks> tasks_;
};

std::shared_ptr<OverlayTask> taskOf(const Json& slides, std::string status, bool remote = false) {
  std::vector<std::string> ids;
  for (const Json& slide : slides) ids.push_back(text(slide, "id"));
  OverlayTask::Options options;
  options.status = std::move(status);
  options.requestId = "req-1";
  options.runsRemotely = remote;
  options.executionTarget = remote ? "Studio NAS" : "Korvel Cloud";
  options.completed = 2;
  options.saved = 2;
  options.phase = OverlayPlanningPhase::fitting;
  auto task = std::make_shared<OverlayTask>("p", "w", ids, 1, std::nullopt, 4, "Berry Protein Mix", options);
  task->currentPhotoTitle = "Scoop";
  return task;
}

TEST_F(OverlayKorvelRender, TheDemoSlideshowInBothLayouts) {
  auto vertical = make(false);
  EXPECT_EQ(vertical->cards().size(), 5);
  both(*vertical, "vertical");
  auto horizontal = make(true);
  both(*horizontal, "horizontal");
}

TEST_F(OverlayKorvelRender, APlanRunningAndAPlanToRecover) {
  auto running = make(false, taskOf(slides_, "fitting"));
  EXPECT_FALSE(running->progressLine().isEmpty());
  both(*running, "plan-running");
  // Tall enough to show the task area under the cards: the progress line and the status sentence.
  shoot(*running, "plan-running-task-area-1180x2700", 1180, 2700);
  auto recover = make(true, taskOf(slides_, "waiting_connection", true));
  recover->managedTaskChanged();
  both(*recover, "plan-to-recover");
  auto recoverRows = make(false, taskOf(slides_, "waiting_connection", true));
  shoot(*recoverRows, "plan-to-recover-task-area-1180x2700", 1180, 2700);
}

// The page makes its cards over the turns after its push: while its route still comes in it
// shows their outlines alone, and once it stands every card comes with its photo's content, the
// dock and the About section come, and cards that join the list later are made too.
TEST_F(OverlayKorvelRender, EveryCardIsMadeAlsoWhenTheListGrows) {
  auto reloads = std::make_shared<Json>(Json::array({slides_[0], slides_[1]}));
  auto screen = make(false, nullptr, *reloads, reloads);
  testing::QuickScene scene("OverlayKorvelPage {}", QSize(1180, 2700));
  scene.root->setProperty("routeProgress", 0.4);
  scene.root->setProperty("model", QVariant::fromValue(static_cast<QObject*>(screen.get())));
  const auto card = [&](const Json& slide) {
    return scene.item(QStringLiteral("overlay-photo-") + QString::fromStdString(text(slide, "id")));
  };
  ASSERT_TRUE(testing::spinUntil([&] { return scene.root->property("cardsDue").toBool(); }));
  // Turns enough for the block maker to have gone on.
  QElapsedTimer spun;
  spun.start();
  while (spun.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(scene.root->property("made").toInt(), 2);
  EXPECT_EQ(card(slides_[0]), nullptr) << "a card was made while the page came in";
  scene.root->setProperty("routeProgress", 1.0);
  EXPECT_TRUE(testing::spinUntil([&] {
    return card(slides_[0]) && card(slides_[1]) && scene.item(QStringLiteral("export-overlay-images")) &&
           scene.item(QStringLiteral("overlay-about"));
  })) << "the page was not made whole";

  *reloads = slides_;
  testing::runTask(screen->refreshSavedDrafts());
  ASSERT_EQ(screen->cards().size(), int(slides_.size()));
  EXPECT_TRUE(testing::spinUntil([&] {
    for (const Json& slide : slides_)
      if (!card(slide)) return false;
    return true;
  })) << "the cards that joined the list were not made";
  QQuickItem* last = card(slides_.back());
  ASSERT_NE(last, nullptr);
  EXPECT_GT(last->height(), last->width()) << "the last card shows no photo";
}

TEST_F(OverlayKorvelRender, TheSheetThePreviewAndTheQuestions) {
  auto screen = make(false);
  screen->openOptions();
  both(*screen, "options-sheet");
  screen->closeOptions();
  screen->zoomPhoto(QString::fromStdString(text(slides_[0], "id")));
  both(*screen, "zoom-preview");
  screen->closeZoom();

  // Approval: the demo's photos, one not yet approved.
  Json unapproved = slides_;
  for (Json& slide : unapproved) slide["approved"] = false;
  auto asking = make(false, nullptr, unapproved);
  testing::PendingTask<void> approval(asking->managedPlan());
  testing::processEvents();
  ASSERT_EQ(asking->question(), "approval");
  both(*asking, "approval-question");
  asking->answer(false);
  ASSERT_TRUE(approval.waitDone());

  auto replanning = make(false, taskOf(slides_, "completed"));
  testing::PendingTask<void> question(replanning->runNewPlan());
  testing::processEvents();
  ASSERT_EQ(replanning->question(), "newPlan");
  both(*replanning, "new-plan-question");
  replanning->answer(false);
  ASSERT_TRUE(question.waitDone());

  // The chooser: 24 finished photos.
  Json many = Json::array();
  for (int i = 0; i < 24; ++i) {
    Json slide = slides_[std::size_t(i) % slides_.size()];
    slide["id"] = "c" + std::to_string(i + 1);
    many.push_back(slide);
  }
  auto choosing = make(false, nullptr, many);
  testing::PendingTask<void> chooser(choosing->managedPlan());
  testing::processEvents();
  ASSERT_EQ(choosing->question(), "chooser");
  both(*choosing, "chooser");
  choosing->answer(false);
  ASSERT_TRUE(chooser.waitDone());
}

// A screen of one colour under the backdrop, with a mark near its top left.
const QByteArray kBackdropScene = R"(
Item {
    property alias progress: backdrop.progress
    property alias active: backdrop.active
    property alias current: backdrop.pictureCurrent
    property alias leaving: backdrop.leaving
    property alias pictured: backdrop.pictured
    property alias fill: content.color
    property alias mark: mark.color
    property alias seamMark: seamMark.color
    // Set, the mark turns green and the change is told once the picture's upper half is drawn.
    property bool changeBetweenHalves: false
    property alias halvesDue: backdrop.halvesDue
    onHalvesDueChanged: if (changeBetweenHalves && halvesDue === 1) {
        changeBetweenHalves = false
        seamMark.color = "green"
        backdrop.forget()
    }
    property alias tellsChanges: backdrop.tellsChanges
    property alias away: backdrop.away
    function tell() { backdrop.retake() }
    function scrolled() { backdrop.forget() }
    function toldUnder() { backdrop.forgetUnder() }
    ReviewPhotoEditorBackdrop {
        id: backdrop
        anchors.fill: parent
        Rectangle {
            id: content
            anchors.fill: parent
            color: "red"
            Rectangle { id: mark; x: 10; y: 8; width: 40; height: 20; color: "white" }
            // Across the middle, where the picture's halves meet.
            Rectangle { id: seamMark; x: 100; y: 30; width: 40; height: 20; color: "white" }
        }
    }
}
)";

struct BackdropScene {
  testing::QuickScene scene{kBackdropScene, QSize(160, 80)};
  // A page over the screen at `progress` of its way, for two frames.
  void at(double progress) {
    scene.root->setProperty("progress", progress);
    scene.frames(2);
  }
};

// The screen under a page that fades in or out over it shows as a picture while the page moves. The
// picture taken as the page came is kept for its way out, unless the screen told a change or took
// another size meanwhile; once the page has gone, the next one shows the screen as it stands then.
TEST(OverlayKorvelBackdrop, ThePictureUnderAFadingPageShowsTheScreenAsItStands) {
  struct Case {
    const char* name;
    bool pageStandsBetween;  // the change comes under the standing page, else once it has gone
    bool told;
    QSize resized;
  } const cases[] = {
      {"changed once the page had gone", false, false, {}},
      {"changed under the standing page and told", true, true, {}},
      {"resized under the standing page", true, false, {240, 120}},
  };
  for (const Case& c : cases) {
    BackdropScene b;
    ASSERT_TRUE(b.scene.root) << c.name;
    b.at(0.5);  // a page comes over the screen: its picture is taken
    b.at(1);
    if (!c.pageStandsBetween) {
      b.at(0.5);
      b.at(0);
    }
    b.scene.root->setProperty("fill", QColor("blue"));
    if (c.told) QMetaObject::invokeMethod(b.scene.root.get(), "tell");
    if (c.resized.isValid()) {
      b.scene.window.resize(c.resized);
      b.scene.root->setSize(QSizeF(c.resized));
    }
    b.at(0.5);  // the page goes, or the next one comes
    const QImage frame = testing::renderWindow(b.scene.window);
    const QSize size = c.resized.isValid() ? c.resized : QSize(160, 80);
    EXPECT_EQ(frame.pixelColor(size.width() / 2, size.height() / 2), QColor("blue")) << c.name;
    EXPECT_EQ(frame.pixelColor(size.width() - 4, size.height() - 4), QColor("blue")) << c.name;
  }
}

// The editor goes back over a screen that tells its changes: told none, or moved away and back
// where the picture has it (the list's jump back to the edited card), the picture taken before the
// editor still holds and is kept as the fade ends, not taken again; a change told under the editor
// or on its way back, a screen left away from its picture, or a change made untold on a screen that
// does not tell, is taken again once the editor has gone, and the next fade shows it.
TEST(OverlayKorvelBackdrop, BackFromTheEditorThePictureIsTakenAgainOnlyAfterAChange) {
  enum class Change { None, AwayAndBack, ToldUnder, ToldOnTheWayBack, LeftAway, Untold };
  struct Case {
    const char* name;
    bool tells;
    Change change;
  } const cases[] = {
      {"nothing changed", true, Change::None},
      {"moved away and back on the editor's way back", true, Change::AwayAndBack},
      {"changed under the editor and told", true, Change::ToldUnder},
      {"changed on the editor's way back and told", true, Change::ToldOnTheWayBack},
      {"left away on the editor's way back", true, Change::LeftAway},
      {"changed untold on a screen that does not tell", false, Change::Untold},
  };
  for (const Case& c : cases) {
    BackdropScene b;
    ASSERT_TRUE(b.scene.root) << c.name;
    QQuickItem* root = b.scene.root.get();
    root->setProperty("tellsChanges", c.tells);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("current").toBool(); }, 5000)) << c.name;
    root->setProperty("active", true);  // the editor's press
    b.at(0.5);
    b.at(1);
    const bool kept = c.change == Change::None || c.change == Change::AwayAndBack;
    if (c.change == Change::ToldUnder || c.change == Change::Untold) root->setProperty("fill", QColor("blue"));
    if (c.change == Change::ToldUnder) QMetaObject::invokeMethod(root, "toldUnder");
    b.at(0.5);  // on its way back
    if (c.change == Change::ToldOnTheWayBack) {
      root->setProperty("fill", QColor("blue"));
      QMetaObject::invokeMethod(root, "tell");
    }
    if (c.change == Change::AwayAndBack || c.change == Change::LeftAway) {
      root->setProperty("away", true);
      b.scene.frames(1);
    }
    if (c.change == Change::AwayAndBack) root->setProperty("away", false);
    if (c.change == Change::LeftAway) root->setProperty("fill", QColor("blue"));
    root->setProperty("active", false);
    b.at(0);
    if (c.change == Change::LeftAway) root->setProperty("away", false);  // the new picture stands there
    if (kept) {
      EXPECT_TRUE(root->property("current").toBool()) << c.name << ": the picture was let go";
      QTest::qWait(400);
      EXPECT_TRUE(root->property("current").toBool()) << c.name << ": the picture was taken again";
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("current").toBool(); }, 5000)) << c.name;
    }
    b.scene.frames(2);
    root->setProperty("active", true);  // the next editor, early in its fade
    b.at(0.1);
    const QColor shown = testing::renderWindow(b.scene.window).pixelColor(80, 60);
    if (kept)
      EXPECT_GT(shown.red(), shown.blue()) << c.name;
    else
      EXPECT_GT(shown.blue(), shown.red()) << c.name << ": the next fade showed the screen before its change";
  }
}

// The first frame of a fade shows the screen as it stands, drawn the right way up: a change the
// screen told once a page had come over it and gone (a scroll after the export's chooser closed),
// or told as the fade starts (the editor's press), is in the very frame that starts the next fade.
// The screen's own page going back shows it as a picture too, from the first frame of its way.
TEST(OverlayKorvelBackdrop, TheFadesFirstFrameShowsTheScreenAsItStands) {
  enum class Fade { Editor, Page, Leaving };
  struct Case {
    const char* name;
    Fade fade;
    bool toldAtStart;  // the change is told in the turn the fade starts, else a while before
  } const cases[] = {
      {"the editor's fade", Fade::Editor, false},
      {"a page's fade", Fade::Page, false},
      {"the editor's fade, told as it starts", Fade::Editor, true},
      {"the screen's own way out", Fade::Leaving, false},
      {"the screen's own way out, told as it starts", Fade::Leaving, true},
  };
  for (const Case& c : cases) {
    BackdropScene b;
    ASSERT_TRUE(b.scene.root) << c.name;
    // The chooser comes over the screen and goes.
    b.at(0.5);
    b.at(1);
    b.at(0.5);
    b.at(0);
    if (!c.toldAtStart) {
      b.scene.root->setProperty("mark", QColor("blue"));
      QMetaObject::invokeMethod(b.scene.root.get(), "scrolled");
      b.scene.frames(2);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.scene.root->property("current").toBool(); }, 5000))
        << c.name << ": no picture was taken while the screen stood";
    b.scene.frames(2);

    if (c.toldAtStart) {
      b.scene.root->setProperty("mark", QColor("blue"));
      QMetaObject::invokeMethod(b.scene.root.get(), "tell");
    }
    if (c.fade == Fade::Editor) b.scene.root->setProperty("active", true);
    if (c.fade == Fade::Leaving)
      b.scene.root->setProperty("leaving", true);
    else
      b.scene.root->setProperty("progress", 0.1);
    const QImage first = testing::renderWindow(b.scene.window);
    const QColor mark = first.pixelColor(30, 18);
    EXPECT_GT(mark.blue(), 2 * mark.red()) << c.name << ": the first frame showed the screen before its change";
    // The mark is near the top: a picture drawn upside down shows the ground there, and the mark below.
    const QColor below = first.pixelColor(30, 80 - 18);
    EXPECT_GT(below.red(), below.blue()) << c.name << ": the picture was drawn upside down";
    if (c.fade == Fade::Leaving) {
      b.scene.frames(2);
      EXPECT_TRUE(b.scene.root->property("pictured").toBool()) << c.name << ": the page went drawn live";
      const QImage later = testing::renderWindow(b.scene.window);
      EXPECT_GT(later.pixelColor(30, 18).blue(), 2 * later.pixelColor(30, 18).red()) << c.name;
      EXPECT_GT(later.pixelColor(30, 80 - 18).red(), later.pixelColor(30, 80 - 18).blue()) << c.name << ": upside down";
    }
    if (c.fade == Fade::Editor) {
      const QColor next = testing::renderWindow(b.scene.window).pixelColor(30, 18);
      EXPECT_LT(next.blue(), 255) << c.name << ": the fade did not go on";
      EXPECT_GT(next.blue(), 2 * next.red()) << c.name << ": the fade went on with the screen before its change";
    }
  }
}

// The picture taken while the screen stands is drawn in two halves, a frame apart: they meet
// where the screen's rows do, the right way up, each with what the screen showed; a change told
// once the upper half was drawn is in both halves of the next fade's first frame.
TEST(OverlayKorvelBackdrop, ThePictureTakenAheadInHalvesShowsTheScreenWhole) {
  for (const bool toldBetween : {false, true}) {
    const char* name = toldBetween ? "a change told between the halves" : "no change between them";
    BackdropScene b;
    ASSERT_TRUE(b.scene.root) << name;
    const auto current = [&] { return b.scene.root->property("current").toBool(); };
    ASSERT_TRUE(QTest::qWaitFor(current, 5000)) << name << ": no picture was taken while the screen stood";
    b.scene.root->setProperty("seamMark", QColor("blue"));
    b.scene.root->setProperty("changeBetweenHalves", toldBetween);
    QMetaObject::invokeMethod(b.scene.root.get(), "scrolled");
    ASSERT_TRUE(QTest::qWaitFor(current, 5000)) << name << ": the picture was not taken again";
    b.scene.frames(2);
    b.scene.root->setProperty("progress", 0.1);
    const QImage first = testing::renderWindow(b.scene.window);
    const QColor expected = toldBetween ? QColor("green") : QColor("blue");
    // The middle is at row 40: the mark's rows on either side of it, and the ground above and below it.
    for (const int y : {31, 39, 40, 48}) {
      const QColor seen = first.pixelColor(120, y);
      EXPECT_EQ(seen, expected) << name << ": row " << y << " shows " << seen.name().toStdString();
    }
    for (const int y : {27, 52}) EXPECT_EQ(first.pixelColor(120, y), QColor("red")) << name << ": row " << y;
    EXPECT_EQ(first.pixelColor(30, 18), QColor("white")) << name << ": the upper half's own mark";
    EXPECT_EQ(first.pixelColor(30, 70), QColor("red")) << name << ": the lower half's ground";
  }
}

}  // namespace
}  // namespace korvel
