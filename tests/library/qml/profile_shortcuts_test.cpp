// The Profile's shortcut buttons: the header hands a new list at each change of the profile; the
// same buttons are kept and show what changed, a shorter list drops the last, and a tap names its key.
#include "views/ui/quick_scene.h"

#include <QQuickItem>

#include <functional>

namespace korvel::testing {
namespace {

// The three keys are fixed and only the exports entry takes its label and enabled state from the
// caller, so a test can change one button at a time. The count cuts from the end: 2 leaves photos
// and exports and drops drafts.
QVariantList buttons(const QString& exportsLabel, bool exportsEnabled, int count = 3) {
  const QVariantList all{
      QVariantMap{{"key", "photos"}, {"label", "Photo library"}, {"icon", "photo"}, {"enabled", true}},
      QVariantMap{{"key", "exports"}, {"label", exportsLabel}, {"icon", "download"}, {"enabled", exportsEnabled}},
      QVariantMap{{"key", "drafts"}, {"label", "Drafts"}, {"icon", "edit"}, {"enabled", true}}};
  return all.mid(0, count);
}

QString labelOf(QQuickItem* button) {
  QString found;
  // The lambda calls itself, which needs a named std::function. The walk still visits the
  // remaining items after a hit, but the isEmpty check keeps the first text that is not empty.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
    if (found.isEmpty() && i->inherits("QQuickText")) found = i->property("text").toString();
    for (QQuickItem* c : i->childItems()) walk(c);
  };
  walk(button);
  return found;
}

TEST(ProfileShortcuts, ANewListOfTheSameButtonsKeepsThemAndShowsWhatChanged) {
  QuickScene scene(R"(
CreatorProfileShortcuts {
    property string tapped: ""
    onActivated: (key) => tapped = key
}
)",
                   QSize(600, 60));
  scene.root->setProperty("buttons", buttons(QStringLiteral("Exports"), true));
  scene.frames(1);
  QQuickItem* photos = scene.item(QStringLiteral("profile-shortcut-photos"));
  QQuickItem* exports = scene.item(QStringLiteral("profile-shortcut-exports"));
  ASSERT_TRUE(photos && exports && scene.item(QStringLiteral("profile-shortcut-drafts")));
  EXPECT_EQ(labelOf(exports), QStringLiteral("Exports"));
  EXPECT_DOUBLE_EQ(exports->opacity(), 1.0);

  scene.root->setProperty("buttons", buttons(QStringLiteral("Finished work"), false));
  scene.frames(1);
  // The pointers are compared because rebuilt buttons with the same names and labels would pass a
  // check by text alone.
  EXPECT_EQ(scene.item(QStringLiteral("profile-shortcut-photos")), photos) << "a new list made the buttons again";
  EXPECT_EQ(scene.item(QStringLiteral("profile-shortcut-exports")), exports);
  EXPECT_EQ(labelOf(exports), QStringLiteral("Finished work"));
  EXPECT_DOUBLE_EQ(exports->opacity(), 0.45) << "a button turned off shows dimmed";

  // Another count of buttons makes them again.
  scene.root->setProperty("buttons", buttons(QStringLiteral("Exports"), true, 2));
  scene.frames(1);
  EXPECT_FALSE(scene.item(QStringLiteral("profile-shortcut-drafts")));
  // The earlier pointers may belong to buttons that went away with the rebuild, so both are looked
  // up again before use.
  exports = scene.item(QStringLiteral("profile-shortcut-exports"));
  ASSERT_TRUE(exports);
  EXPECT_EQ(labelOf(exports), QStringLiteral("Exports"));
  photos = scene.item(QStringLiteral("profile-shortcut-photos"));
  ASSERT_TRUE(photos);
  // The click wants a position in the window, while width and height are in the button's own
  // coordinates.
  const QPointF centre = photos->mapToScene(QPointF(photos->width() / 2, photos->height() / 2));
  QTest::mouseClick(&scene.window, Qt::LeftButton, {}, centre.toPoint());
  EXPECT_EQ(scene.root->property("tapped").toString(), QStringLiteral("photos"));
}

}  // namespace
}  // namespace korvel::testing
