// The keyboard on the demo home: Esc closes whatever lies over the page and goes back from the
// review (so does Alt+Left), Tab stays inside a sheet and leaves a text box, a dialog's first
// field has the keys and Enter confirms it. Each step is a PNG.
#include "demo_walk.h"

#include "base/json.h"
#include "dashboard/dashboard_model.h"
#include "export/ui/folder_dialog_chooser.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::DemoWalk;
using testing::findVisible;

// An environment variable set for a test's time.
struct ScopedEnv {
  QByteArray name, saved;
  bool had;
  ScopedEnv(const char* n, const QString& value) : name(n), saved(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
    qputenv(n, QFile::encodeName(value));
  }
  ~ScopedEnv() {
    if (had) qputenv(name.constData(), saved);
    else qunsetenv(name.constData());
  }
};

struct KeyWalk : DemoWalk {
  KeyWalk() { prefix = QStringLiteral("keys"); }

  bool shown(const QString& name) const { return named(name) != nullptr; }
  // An enabled item whose text is `words`, or starts with them (buttons add arrows after their labels).
  static std::function<bool(QQuickItem*)> byLabel(const QString& words) {
    return [words](QQuickItem* i) {
      const QString shown = i->property("text").toString().trimmed();
      return i->isEnabled() && (shown == words || shown.endsWith(QStringLiteral("  ") + words) || shown.startsWith(words + QStringLiteral("  ")));
    };
  }
  QQuickItem* labelled(const QString& words) const { return findVisible(root(), byLabel(words)); }
};

// Esc closes, one layer at a time: the review (back to the home), the floating navigation,
// "More options" (Tab walks its rows, never the page behind), "Enlarge", and the Text & Arrows
// model sheet; Alt+Left goes back from the review too.
TEST(KeyboardWalk, EscClosesEachLayerAndGoesBackFromTheReview) {
  KeyWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  KorvelRootState* root = app.rootState();

  ASSERT_NO_FATAL_FAILURE(app.openReview(QStringLiteral("Berry Protein Mix")));
  app.save("review");
  app.key(Qt::Key_Escape);
  EXPECT_TRUE(app.runUntil([&] { return !root->reviewShown() && app.shown("homePage"); })) << "Esc left the review";
  ASSERT_NO_FATAL_FAILURE(app.openReview(QStringLiteral("Berry Protein Mix")));
  app.key(Qt::Key_Left, Qt::AltModifier);
  EXPECT_TRUE(app.runUntil([&] { return !root->reviewShown() && app.shown("homePage"); })) << "Alt+Left left the review";

  ASSERT_NO_FATAL_FAILURE(app.openTextArrows(QStringLiteral("Berry Protein Mix")));
  app.save("text-arrows");

  // The floating navigation.
  ASSERT_TRUE(app.named("creationNavigationCircle"));
  app.click(app.named("creationNavigationCircle"));
  ASSERT_TRUE(app.runUntil([&] { return app.shown("creationPillClose"); })) << "the navigation did not open";
  app.save("navigation");
  app.key(Qt::Key_Escape, Qt::NoModifier, 600);
  EXPECT_TRUE(app.runUntil([&] { return !app.shown("creationPillClose"); })) << "Esc left the navigation open";

  // "More options": Tab walks its rows only; Esc closes it.
  app.reveal(app.named("overlay-more-options"));
  app.click(app.named("overlay-more-options"));
  ASSERT_TRUE(app.runUntil([&] { return app.shown("reviewOptionsBody"); })) << "no More options";
  app.run(400);
  app.save("more-options");
  for (int i = 0; i < 8; ++i) {
    app.key(Qt::Key_Tab, Qt::NoModifier, 30);
    EXPECT_TRUE(app.focusIn(DemoWalk::byName("reviewOptionsBody")))
        << "Tab " << i + 1 << " walked to the page behind the sheet";
  }
  app.key(Qt::Key_Escape, Qt::NoModifier, 600);
  EXPECT_TRUE(app.runUntil([&] { return !app.shown("reviewOptionsBody"); })) << "Esc left More options open";

  // "Enlarge".
  QQuickItem* enlarge = findVisible(app.root(), [](QQuickItem* i) {
    return i->objectName().startsWith(QStringLiteral("zoom-overlay-")) && i->isEnabled();
  });
  ASSERT_TRUE(enlarge) << "no Enlarge";
  app.reveal(enlarge);
  app.click(enlarge);
  ASSERT_TRUE(app.runUntil([&] { return app.shown("overlay-zoom-close"); })) << "Enlarge showed nothing";
  app.run(400);
  app.save("enlarge");
  app.key(Qt::Key_Escape, Qt::NoModifier, 600);
  EXPECT_TRUE(app.runUntil([&] { return !app.shown("overlay-zoom-close"); })) << "Esc left the enlarged photo";

  // The Text & Arrows model sheet of the profile's settings.
  app.click(app.named("overlay-back"));
  ASSERT_TRUE(app.runUntil([&] { return root->stack().count() == 1; })) << "Back left the Text & Arrows step";
  app.save("back-from-text-arrows");
  ASSERT_NO_FATAL_FAILURE(app.go(app.tab(0), "homePage"));
  ASSERT_NO_FATAL_FAILURE(app.go(app.tab(4), "profilePage"));
  ASSERT_NO_FATAL_FAILURE(app.go(app.named("profile-tab-settings"), "overlayModelRow"));
  app.reveal(app.named("overlayModelRow"));
  app.click(app.named("overlayModelRow"));
  const bool opened = app.runUntil([&] { return app.popupOpen("approvalSheet"); });
  app.save("model-sheet");
  ASSERT_TRUE(opened) << "the model sheet did not open";
  app.run(600);
  app.key(Qt::Key_Escape, Qt::NoModifier, 600);
  EXPECT_TRUE(app.runUntil([&] { return !app.popupOpen("approvalSheet"); })) << "Esc left the model sheet open";
  app.save("model-sheet-closed");
}

// A slideshow made and exported by the keyboard alone, as a person without a mouse makes one:
// Tab to a control and Space (a button) or Return (a field) presses it. From the home's
// "Create slideshow", the scene's free text (which Tab leaves), "Find a product", a search for "tote", its card, "Configure Product", "Plan photos", "Create
// photo plan", the review's "Export images", "Save to folder" and the folder dialog, up to
// "Ready to post" with the photos on disk.
// The review left by Esc stays in the window, hidden and out of the keys' reach, until the frame
// that shows the home is drawn, and lets its content go in turns after it; it opens again whole.
TEST(KeyboardWalk, TheReviewLeftStaysHiddenUntilTheHomesFrameAndOpensAgainWhole) {
  KeyWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  KorvelRootState* root = app.rootState();
  ASSERT_NO_FATAL_FAILURE(app.openReview(QStringLiteral("Berry Protein Mix")));
  QPointer<QQuickItem> stage = app.named(QStringLiteral("reviewStage"));
  ASSERT_TRUE(stage) << "the review shows no stage";

  const auto within = [&](QQuickItem* item) {
    for (; item != nullptr; item = item->parentItem())
      if (item == stage.data()) return true;
    return false;
  };
  struct AtBack {
    bool seen = false, inWindow = false, visible = true, hasKeys = true;
  } atBack;
  int framesWithStage = 0, framesReachable = 0;
  QMetaObject::Connection paged = QObject::connect(root, &KorvelRootState::pageChanged, [&] {
    if (atBack.seen || root->page() != QLatin1String("dashboard") || !stage) return;
    atBack = {true, stage->window() == app.window.get(), stage->isVisible(), within(app.window->activeFocusItem())};
  });
  QMetaObject::Connection framed = QObject::connect(app.window.get(), &QQuickWindow::frameSwapped, [&] {
    if (!atBack.seen || !stage || stage->window() == nullptr) return;
    ++framesWithStage;
    // While it lets its content go a part a turn, nothing of it shows or holds the keys.
    if (stage->isVisible() || within(app.window->activeFocusItem())) ++framesReachable;
  });
  app.key(Qt::Key_Escape, Qt::NoModifier, 0);
  EXPECT_TRUE(app.runUntil([&] { return stage.isNull() && app.shown("homePage"); })) << "the review's stage stayed";
  QObject::disconnect(paged);
  QObject::disconnect(framed);
  ASSERT_TRUE(atBack.seen) << "the back never reached the home";
  EXPECT_TRUE(atBack.inWindow) << "the back's turn took the review out of the window";
  EXPECT_FALSE(atBack.visible) << "the review left showed over the home";
  EXPECT_FALSE(atBack.hasKeys) << "the review left kept the keys";
  EXPECT_GE(framesWithStage, 1) << "the review went before the home's frame was drawn";
  EXPECT_EQ(framesReachable, 0) << "the review leaving showed or held the keys in a frame";
  app.key(Qt::Key_Tab);
  EXPECT_FALSE(root->reviewShown());

  ASSERT_NO_FATAL_FAILURE(app.openReview(QStringLiteral("Berry Protein Mix")));
  const QString button = QStringLiteral("workflow-button-Text & arrows");
  EXPECT_TRUE(app.runUntil([&] { return app.named(button) && app.named(button)->isEnabled(); }, 20000));
  EXPECT_TRUE(app.named(QStringLiteral("reviewStage"))) << "the review opened again without its stage";
  app.save("review-again");
}

TEST(KeyboardWalk, ASlideshowMadeAndExportedByKeysAlone) {
  // A home of the test's own, whose Pictures the export's folder dialog opens in.
  QTemporaryDir home;
  const QString pictures = home.filePath(QStringLiteral("Pictures"));
  ASSERT_TRUE(QDir().mkpath(pictures));
  const ScopedEnv homeEnv("HOME", home.path());
  const ScopedEnv configEnv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")));
  KeyWalk app;
  app.prefix = QStringLiteral("keys-road");
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  KorvelRootState* root = app.rootState();
  const auto& state = [&]() -> const HomeState& { return root->home()->state(); };
  app.run(600);
  app.save("home");

  // Tab to `matches`, then press it with `key`.
  auto press = [&](const std::function<bool(QQuickItem*)>& matches, const QString& what, Qt::Key key = Qt::Key_Space) {
    const bool reached = app.tabTo(matches);
    if (!reached) app.save("not-reached");
    EXPECT_TRUE(reached) << "Tab never reached " << what.toStdString() << "; the focus is on "
                         << (app.window->activeFocusItem() ? app.window->activeFocusItem()->metaObject()->className() : "nothing");
    if (!reached) return false;
    app.key(key, Qt::NoModifier, 400);
    return true;
  };

  ASSERT_TRUE(press(DemoWalk::byName("korvel-create-side"), "Create slideshow"));
  ASSERT_TRUE(app.runUntil([&] { return !state().dashboard && state().stage == 0; })) << "no scene to choose";
  app.save("scene");
  // Tab leaves the scene's free text; the text keeps no tab.
  ASSERT_TRUE(app.tabTo(DemoWalk::byName("sceneConstraintsField"))) << "Tab never reached the scene constraints";
  app.type(QStringLiteral("warm light"));
  app.key(Qt::Key_Tab, Qt::NoModifier, 200);
  EXPECT_FALSE(app.focusIn(DemoWalk::byName("sceneConstraintsField"))) << "Tab stayed in the scene constraints";
  ASSERT_TRUE(app.named("sceneConstraintsField"));
  EXPECT_EQ(app.named("sceneConstraintsField")->property("text").toString(), QStringLiteral("warm light"));
  ASSERT_TRUE(press(DemoWalk::byName("workflow-button-Find a product"), "Find a product"));
  ASSERT_TRUE(app.runUntil([&] { return state().stage == 1; })) << "no product search";
  ASSERT_TRUE(app.tabTo(DemoWalk::byName("searchField"))) << "Tab never reached the search field";
  app.type(QStringLiteral("tote"));
  app.key(Qt::Key_Return, Qt::NoModifier, 400);
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Everyday Canvas Tote") != nullptr; })) << "Return did not search";
  app.save("results");

  ASSERT_TRUE(press([](QQuickItem* i) { return i->objectName().startsWith(QStringLiteral("select-")) && i->isEnabled(); },
                    "the first card's choice"));
  ASSERT_TRUE(press(KeyWalk::byLabel("Configure Product"), "Configure Product"));
  ASSERT_TRUE(app.runUntil([&] { return state().stage == 2 && !state().busy; })) << "no product page";
  app.save("confirm-product");
  // The option by the arrow keys; the field built for it keeps the keys.
  ASSERT_TRUE(app.tabTo([](QQuickItem* i) { return i->objectName().startsWith(QStringLiteral("variant-")); }))
      << "Tab never reached the product's option";
  app.key(Qt::Key_Down, Qt::NoModifier, 400);
  ASSERT_TRUE(app.runUntil([&] { return state().variant.has_value(); })) << "Down chose no option";
  EXPECT_TRUE(app.runUntil([&] {
    return app.focusIn([](QQuickItem* i) { return i->objectName().startsWith(QStringLiteral("variant-")); });
  })) << "the choice lost the keys";

  ASSERT_TRUE(press(DemoWalk::byName("workflow-button-Plan photos"), "Plan photos"));
  ASSERT_TRUE(app.runUntil([&] { return state().stage == 3; })) << "Plan photos did not plan";
  app.save("photo-plan");
  ASSERT_TRUE(press(DemoWalk::byName("workflow-button-Create photo plan"), "Create photo plan"));
  ASSERT_TRUE(app.runUntil([&] { return state().stage == 4 && !state().busy; }, 30000)) << state().error.toStdString();
  ASSERT_TRUE(app.runUntil([&] { return root->reviewShown(); }, 20000));
  const QString button = QStringLiteral("workflow-button-Export images");
  ASSERT_TRUE(app.runUntil([&] { return app.named(button) && app.named(button)->isEnabled(); }, 30000))
      << "the new slideshow's review has no enabled Export images";
  app.run(600);
  app.save("review");

  ASSERT_TRUE(press(DemoWalk::byName(button), "Export images"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportSaveToFolder") && app.named("exportSaveToFolder")->isEnabled(); }, 20000))
      << "Export images opened no export page";
  app.save("export-page");
  // Once round every stop of the export's page, whose dock once had an unseen one above it.
  ASSERT_TRUE(app.tabTo(DemoWalk::byName("exportSaveToFolder")));
  ASSERT_TRUE(app.tabTo(DemoWalk::byName("exportSaveToFolder"))) << "Tab did not come round to Save to folder";
  ASSERT_TRUE(press(DemoWalk::byName("exportSaveToFolder"), "Save to folder"));
  ASSERT_TRUE(app.runUntil([&] { return root->folderDialog() && root->folderDialog()->dialog(); })) << "no folder dialog";
  app.run(400);
  app.save("folder-dialog");

  // The dialog opens in Pictures; the images go there.
  ASSERT_TRUE(press(DemoWalk::byName("folderChooserAccept"), "the folder's accept button"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("exportCopyMessage") != nullptr; }, 60000))
      << "the export never reached its copy dialog: " << state().error.toStdString();
  app.save("ready-to-post");
  int exported = 0;
  for (QDirIterator it(pictures, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
    ++exported;
  EXPECT_EQ(exported, int(arr(field(state().project, "slides")).size())) << "not every photo was exported";
  ASSERT_TRUE(press(DemoWalk::byName("exportCopyDone"), "Done"));
  EXPECT_TRUE(app.runUntil([&] { return !app.named("exportCopyMessage"); })) << "Done left Ready to post open";
  app.save("done");
  // Every stop Tab made on the way could be seen where it stood.
  EXPECT_TRUE(app.unseenStops.empty()) << "Tab stopped on items nobody sees:\n" << app.unseenStops.join("\n").toStdString();
}

// A dialog's first field has the keys as it opens, and Return confirms it: "Name this project"
// from the review's rename button, pressed by the keyboard too.
TEST(KeyboardWalk, TheRenameDialogsFieldHasTheKeysAndReturnSaves) {
  KeyWalk app;
  app.prefix = QStringLiteral("keys-rename");
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  KorvelRootState* root = app.rootState();
  ASSERT_NO_FATAL_FAILURE(app.openReview(QStringLiteral("Berry Protein Mix")));
  ASSERT_TRUE(app.tabTo(KeyWalk::byLabel(QStringLiteral("\u270e")))) << "Tab never reached the rename button";
  app.key(Qt::Key_Space, Qt::NoModifier, 400);
  ASSERT_TRUE(app.runUntil([&] { return app.shown("rename-field"); })) << "Space opened no rename dialog";
  app.run(300);
  EXPECT_TRUE(app.focusIn(DemoWalk::byName("rename-field"))) << "the dialog's field has no keys";
  app.key(Qt::Key_A, Qt::ControlModifier, 50);
  app.type(QStringLiteral("Berry Blend"));
  app.save("typed");
  app.key(Qt::Key_Return, Qt::NoModifier, 400);
  EXPECT_TRUE(app.runUntil([&] { return !app.shown("rename-field"); })) << "Return left the dialog open";
  EXPECT_TRUE(app.runUntil([&] { return text(root->home()->state().project, "name") == "Berry Blend"; }))
      << "Return did not save the name";
  app.save("saved");
}

// Return presses the one emphasised action of a dialog, whatever has the keys in it: "Make it
// yours" saves the name typed into its first field, the privacy explanation closes as "Done" does.
TEST(KeyboardWalk, ReturnPressesTheOneActionOfAProfileDialog) {
  KeyWalk app;
  app.prefix = QStringLiteral("keys-dialogs");
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  ASSERT_TRUE(app.pressTab(QStringLiteral("Profile")));
  ASSERT_TRUE(app.runUntil([&] { return app.shown("profile-shortcut-edit"); })) << "no edit shortcut";
  app.click(app.named("profile-shortcut-edit"));
  ASSERT_TRUE(app.runUntil([&] { return app.shown("edit-profile-name"); })) << "no \"Make it yours\"";
  app.run(300);
  EXPECT_TRUE(app.focusIn(DemoWalk::byName("edit-profile-name"))) << "the dialog's first field has no keys";
  app.key(Qt::Key_A, Qt::ControlModifier, 50);
  app.type(QStringLiteral("Maya Keys"));
  app.save("typed");
  app.key(Qt::Key_Return, Qt::NoModifier, 400);
  EXPECT_TRUE(app.runUntil([&] { return !app.shown("edit-profile-name"); })) << "Return left the dialog open";
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model);
  EXPECT_TRUE(app.runUntil([&] { return model->fields().profileName == "Maya Keys"; })) << "Return did not save";
  app.save("saved");

  app.reveal(app.named("profile-tab-privacy"));
  app.click(app.named("profile-tab-privacy"));
  ASSERT_TRUE(app.runUntil([&] { return app.shown("privacy"); }));
  app.run(400);
  app.reveal(app.named("privacy"));
  app.click(app.named("privacy"));
  ASSERT_TRUE(app.runUntil([&] { return app.shown("profile-text-body"); })) << "no privacy explanation";
  app.save("privacy");
  app.key(Qt::Key_Return, Qt::NoModifier, 400);
  EXPECT_TRUE(app.runUntil([&] { return !app.shown("profile-text-body"); })) << "Return left the explanation open";
  app.save("privacy-closed");
}

// Esc leaves the demo's connection settings ("NAS workspace" page) as its "Done" does, and the
// page opens again afterwards.
TEST(KeyboardWalk, EscLeavesTheConnectionSettingsPage) {
  KeyWalk app;
  app.prefix = QStringLiteral("keys-settings");
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  KorvelRootState* root = app.rootState();
  const auto workspace = [&] { return app.named(QStringLiteral("nasWorkspacePage")); };
  // "Connections & settings" in Profile's settings, pressed as a user presses it.
  const auto openWorkspace = [&] {
    ASSERT_TRUE(app.pressTab(QStringLiteral("Profile")));
    ASSERT_TRUE(app.runUntil([&] { return app.shown("profile-tab-settings"); })) << "no Profile settings tab";
    app.click(app.named("profile-tab-settings"));
    ASSERT_TRUE(app.runUntil([&] { return app.shown("connections"); })) << "no Connections & settings row";
    app.reveal(app.named("connections"));
    app.click(app.named("connections"));
    ASSERT_TRUE(app.runUntil([&] { return workspace() != nullptr; })) << "no connection settings page";
    app.run(400);
  };
  for (int round = 0; round < 2; ++round) {
    ASSERT_NO_FATAL_FAILURE(openWorkspace());
    app.save("settings");
    app.key(Qt::Key_Escape, Qt::NoModifier, 600);
    EXPECT_TRUE(app.runUntil([&] { return !workspace() && !root->home()->state().settingsOpen; }))
        << "Esc left the settings page open";
  }
  app.save("settings-left");
  EXPECT_TRUE(root->home()->state().error.isEmpty()) << root->home()->state().error.toStdString();
}

}  // namespace
}  // namespace korvel
