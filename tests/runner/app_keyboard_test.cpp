// The keyboard on the demo home: Esc closes whatever lies over the page and goes back from the
// review (so does Alt+Left), Tab stays inside a sheet and leaves a text box, a dialog's first
// field has the keys and Enter confirms it. Each step is a PNG.
#include "demo_walk.h"

#include <QQuickWindow>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::DemoWalk;
using testing::findVisible;

struct KeyWalk : DemoWalk {
  KeyWalk() { prefix = QStringLiteral("keys"); }

  bool shown(const QString& name) const { return named(name) != nullptr; }
  // The home's recent tile of the demo project `name`.
  QQuickItem* tile(const QString& name) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->property("tile").toMap().value("name") == name; });
  }
  // The review of the demo project `name`, opened by its tile on the home.
  void openReview(const QString& name) {
    ASSERT_TRUE(runUntil([&] { return tile(name) != nullptr; })) << "no tile for " << name.toStdString();
    reveal(tile(name));
    click(tile(name));
    ASSERT_TRUE(runUntil([&] { return rootState()->reviewShown(); }, 20000)) << "the tile opened no review";
    run(600);
  }
  // The Text & Arrows step of that review, every photo chosen.
  void openTextArrows(const QString& name) {
    ASSERT_NO_FATAL_FAILURE(openReview(name));
    const QString button = QStringLiteral("workflow-button-Text & arrows");
    ASSERT_TRUE(runUntil([&] { return named(button) && named(button)->isEnabled(); }, 20000));
    run(400);
    click(named(button));
    ASSERT_TRUE(runUntil([&] { return shown("export-overlay-images") || showing("Use all photos"); }, 20000));
    if (QQuickItem* all = showing("Use all photos")) click(all);
    ASSERT_TRUE(runUntil([&] { return shown("export-overlay-images"); }, 20000));
    run(600);
  }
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

}  // namespace
}  // namespace korvel
