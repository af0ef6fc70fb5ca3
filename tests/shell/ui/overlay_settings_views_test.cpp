// The Text & Arrows rows with their choice sheets, the placement notes dialog and the planning
// progress notice in a window: taps reach the settings through the views, and each is rendered.
#include "shell/ui/overlay_settings_view.h"

#include "shell/korvel_toast.h"
#include "shell/overlay_settings_adapters.h"
#include "shell/ui/pill_views.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::QuickScene;
using testing::runTask;

// The toast layer comes after the rows because later siblings are painted on top, which keeps a
// toast above them.
const QByteArray kRowsScene = R"(
Rectangle {
    color: KorvelTheme.pageBackground
    Text { x: 24; y: 28; text: "Settings"; font.family: KorvelTheme.fontFamily; font.pixelSize: 22; font.weight: Font.Bold; color: KorvelTheme.onSurface }
    KorvelOverlaySettingsRows { objectName: "rows"; x: 16; y: 76; width: parent.width - 32 }
    KorvelToastLayer {
        id: layer
        KorvelToastView { anchors.fill: parent; toast: layer.toast }
    }
}
)";

// Real settings objects over an in-memory store, driven by mouse clicks. The store, the setting
// and the state are declared before the scene that uses them. A test calls open() itself, so it
// can fill the store beforehand.
struct OverlayRowsScene : ::testing::Test {
  FakeClock clock;
  testing::ScopedAppClock appClockScope{clock};
  ToastCenter center{clock};
  std::shared_ptr<testing::MemoryPreferenceStore> store = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<OverlayModelSetting> setting =
      std::make_shared<OverlayModelSetting>([this] { return std::static_pointer_cast<PreferenceStore>(store); });
  // Signed in; the cloud enables no OpenAI model.
  OverlayModelSession session{true, "acct-1", Json::object()};
  std::unique_ptr<KorvelOverlaySettingsState> state;
  std::unique_ptr<QuickScene> scene;

  void open() {
    // Makes the fixture's center the shared one, so a toast raised by a tile can be read back
    // through center.current().
    ToastCenter::setInstance(&center);
    center.setReducedMotion(true);
    setting->load();
    auto current = [this] { return setting; };
    state = std::make_unique<KorvelOverlaySettingsState>(
        std::make_unique<OverlayModelSettingTile>(current, [this] { return session; }, overlaySettingsToastPort()),
        std::make_unique<OverlayEngineSettingTile>(current, overlaySettingsToastPort()), current);
    scene = std::make_unique<QuickScene>(kRowsScene, QSize(430, 760));
    scene->window.setColor(Qt::white);
    scene->item("rows")->setProperty("settings", QVariant::fromValue<QObject*>(state.get()));
    scene->frames();
  }
  ~OverlayRowsScene() override {
    // The views go first, while the toast center is still installed. The instance is then cleared
    // because the center is a member of this fixture and is about to be destroyed.
    scene.reset();
    ToastCenter::setInstance(nullptr);
  }
  // Clicks the item's middle in scene coordinates, so the click reaches whatever lies on top
  // there, as a user's would. A failed ASSERT leaves only this helper, and the calling test goes
  // on. The wait is in real time and does not move the fake clock.
  void tap(const QString& name) {
    QQuickItem* item = scene->item(name);
    ASSERT_TRUE(item) << name.toStdString();
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(&scene->window, Qt::LeftButton, {}, at);
    QTest::qWait(300);  // the sheet's transitions
    scene->frames();
  }
  // Returns the first text below the row that contains the spaced middle dot, such as "1.0 ·
  // Applies to new plans", and an empty string if there is none. A title without the dot is passed
  // over, but one that gained it could be returned instead.
  QString rowSubtitle(const char* row) const {
    for (QObject* text : scene->item(row)->findChildren<QObject*>())
      if (text->property("text").toString().contains(" · ")) return text->property("text").toString();
    return {};
  }
  void save(const char* name) { testing::savePng(testing::renderWindow(scene->window), name); }
};

TEST_F(OverlayRowsScene, ARefusedModelChoiceKeepsTheRowAndToastsWhy) {
  open();
  EXPECT_EQ(rowSubtitle("overlayModelRow"), "Gemini 3.8 Flash · Low reasoning");
  EXPECT_EQ(rowSubtitle("overlayEngineRow"), "1.0 · Applies to new plans");
  save("overlay-rows.png");

  tap("overlayModelRow");
  ASSERT_TRUE(scene->item("choice_gemini-4-hydrogen"));
  save("overlay-model-sheet.png");
  // An OpenAI model the cloud does not enable cannot be picked: the sheet stays open.
  tap("choice_gpt-6.2-sol");
  EXPECT_TRUE(scene->item("choice_gpt-6.2-sol") && scene->item("choice_gpt-6.2-sol")->isVisible());
  // The refused tap must not write anything: the key is still missing from the store.
  EXPECT_TRUE(store->get(QString::fromLatin1(kOverlayModelKey)).isNull());

  // Writes fail only from here on, after loading and after the refused tap, so the toast below
  // belongs to the failed save. The sheet is still open, and the next choice is tapped without
  // opening it again.
  store->failWrites = true;
  tap("choice_gemini-4-hydrogen");
  QTest::qWait(50);
  scene->frames();
  ToastView* toast = center.current();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title(), "Could not save model");
  EXPECT_EQ(toast->detail(), "Click to read troubleshooting steps");
  EXPECT_EQ(toast->note(),
            "Could not save your overlay model preference (gemini-4-hydrogen). Keep your connection active and try "
            "selecting again.");
  EXPECT_EQ(toast->icon(), toastLook(KorvelToastType::error).icon);
  // A failed save leaves the earlier model selected, in the setting as well as in the row's text.
  EXPECT_EQ(setting->selected(), "gemini-3.8-flash");
  EXPECT_EQ(rowSubtitle("overlayModelRow"), "Gemini 3.8 Flash · Low reasoning");
  save("overlay-model-refused.png");
  // Shown for 3 s.
  clock.advance(2900ms);
  // At 2900 ms the dismissal is still pending, and the next 100 ms complete the 3000. The real
  // waits above don't count towards it, or it would already have fired.
  EXPECT_TRUE(center.dismissPending());
  clock.advance(100ms);
  EXPECT_FALSE(center.dismissPending());
}

TEST_F(OverlayRowsScene, AnEngineChoiceIsStoredAndTheRowsFollowIt) {
  // Stored before open(), because open() loads the setting. The row shows this saved model
  // although the session enables no OpenAI model.
  runTask(store->setString(kOverlayModelKey, "gpt-6.2-sol"));
  open();
  EXPECT_EQ(rowSubtitle("overlayModelRow"), "GPT-6.2 Sol · Medium reasoning");
  tap("overlayEngineRow");
  ASSERT_TRUE(scene->item("choice_4"));
  save("overlay-engine-sheet.png");
  tap("choice_4");
  QTest::qWait(50);
  scene->frames();
  // The stored value is the engine's id, "4", while the row shows its label, 2.0. The two must not
  // be mixed up.
  EXPECT_EQ(store->get(QString::fromLatin1(kOverlayEngineKey)).toString(), "4");
  EXPECT_EQ(rowSubtitle("overlayEngineRow"), "2.0 · Applies to new plans");
  // The landmark engine plans with the default Gemini model; the sheet says why.
  EXPECT_EQ(rowSubtitle("overlayModelRow"), "Gemini 3.8 Flash · Low reasoning");
  tap("overlayModelRow");
  // With this engine the model is left out of the sheet altogether, whereas in the test above it
  // is listed but cannot be picked.
  EXPECT_FALSE(scene->item("choice_gpt-6.2-sol"));
  save("overlay-model-sheet-landmarks.png");
}

// The dialog pointer belongs to the scene and is valid only as long as the scene lives. The photo
// count is written into the QML source, so each test opens the dialog with its own number.
struct NotesDialogScene : ::testing::Test {
  std::unique_ptr<QuickScene> scene;
  QObject* dialog = nullptr;
  void open(int photos) {
    scene = std::make_unique<QuickScene>(
        "Rectangle { color: KorvelTheme.pageBackground\n KorvelPlacementNotesDialog { objectName: \"notes\"; engine: 12; "
        "photoCount: " +
            QByteArray::number(photos) + " } }",
        QSize(560, 520));
    scene->window.setColor(Qt::white);
    dialog = scene->child("notes");
    ASSERT_TRUE(dialog);
    // The dialog is not shown by being created; ask opens it, and a test can call it again after
    // the dialog has closed.
    QMetaObject::invokeMethod(dialog, "ask");
    QTest::qWait(300);
    scene->frames();
  }
  QString text(const char* name) const { return scene->item(name)->property("text").toString(); }
  void click(const char* name) {
    QQuickItem* item = scene->item(name);
    ASSERT_TRUE(item);
    QTest::mouseClick(&scene->window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    QTest::qWait(300);
  }
};

TEST_F(NotesDialogScene, PlansWithTrimmedNotesHeldTo650CodePoints) {
  open(1);
  // Engine 12 is titled 1.2, yet engine 4 is labelled 2.0 in the rows test, so a label cannot be
  // worked out from the id by dividing.
  EXPECT_EQ(dialog->property("title").toString(), "Text & Arrows 1.2");
  EXPECT_EQ(text("planLine"), "Plan 1 photo for 1 Korvel credit.");
  QQuickItem* field = scene->item("placementNotes");
  ASSERT_TRUE(field);
  // 649 letters and two emoji: the first emoji is the 650th code point, the second is cut.
  field->setProperty("text", "  " + QString(647, 'a') + QString::fromUtf8("😀😀"));
  // The two leading spaces count towards the limit: 2 + 647 is 649, and the first emoji makes 650.
  // An emoji takes two QChars, so the kept text has a size() of 651, and a cut at 650 QChars would
  // split the emoji in half.
  EXPECT_EQ(field->property("text").toString(), "  " + QString(647, 'a') + QString::fromUtf8("😀"));
  EXPECT_EQ(text("notesCounter"), "650/650");
  field->setProperty("text", "  Point at the lid  ");
  scene->frames();
  testing::savePng(testing::renderWindow(scene->window), "placement-notes.png");
  // The spies use the SIGNAL() string form because a signal declared in QML has no C++ member
  // pointer to connect to. They are made before the click, since a spy records only what is
  // emitted after its creation.
  QSignalSpy planned(dialog, SIGNAL(planned(QString)));
  QSignalSpy cancelled(dialog, SIGNAL(cancelled()));
  click("planButton");
  ASSERT_EQ(planned.count(), 1);
  // The outer spaces are removed when the notes are handed over. The field itself accepts them, as
  // the counter check above shows.
  EXPECT_EQ(planned[0][0].toString(), "Point at the lid");
  EXPECT_EQ(cancelled.count(), 0);
}

TEST_F(NotesDialogScene, CancelAndEscapeGiveNoNotes) {
  open(3);
  // The price stays at 1 credit for three photos as for one; only the photo count and its plural
  // change.
  EXPECT_EQ(text("planLine"), "Plan 3 photos for 1 Korvel credit.");
  EXPECT_EQ(text("placementNotes"), "");
  QSignalSpy planned(dialog, SIGNAL(planned(QString)));
  QSignalSpy cancelled(dialog, SIGNAL(cancelled()));
  click("cancelButton");
  EXPECT_EQ(cancelled.count(), 1);
  QMetaObject::invokeMethod(dialog, "ask");
  QTest::qWait(300);
  QTest::keyClick(&scene->window, Qt::Key_Escape);
  QTest::qWait(300);
  // The spy lives across both openings, so 2 means one signal for the button and one for Escape.
  // No planned signal may come from either.
  EXPECT_EQ(cancelled.count(), 2);
  EXPECT_EQ(planned.count(), 0);
}

TEST(PlanningProgressScene, TheLineIsTheNoticesBusyLabel) {
  OverlayPlanningFeedback feedback;
  feedback.phase = OverlayPlanningPhase::fitting;
  feedback.total = 5;
  // Two photos are checked, so the line names the next one, photo 3 of 5. The drafts figure is
  // taken from saved, which is also 2 here.
  feedback.checked = 2;
  feedback.saved = 2;
  feedback.currentPhotoTitle = "Citrus soda";
  const QString line = QString::fromStdString(feedback.line());
  // The line is pasted into a QML string literal, so a test title holding a double quote or a
  // backslash would change the source. This one has neither.
  QuickScene scene("Rectangle { color: KorvelTheme.pageBackground\n KorvelPlanningProgressNotice { line: \"" +
                       line.toUtf8() + "\" } }",
                   QSize(430, 300));
  scene.window.setColor(Qt::white);
  QTest::qWait(520);
  scene.frames();
  // The notice carries its fixed key.
  QObject* notice = scene.child(kPlanningProgressNoticeKey);
  ASSERT_TRUE(notice);
  // The constant is in seconds and the notice's duration in milliseconds, hence the factor of
  // 1000.
  EXPECT_EQ(notice->property("duration").toInt(), kPlanningProgressNoticeSeconds * 1000);
  QQuickItem* label = scene.item("loadingLabel");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->property("text").toString(), "Fitting photo 3 of 5 · 2 drafts saved · Citrus soda");
  testing::savePng(testing::renderWindow(scene.window), "planning-progress.png");
}

}  // namespace
}  // namespace korvel
