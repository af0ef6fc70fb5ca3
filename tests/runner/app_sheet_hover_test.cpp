// A sheet over a page takes the pointer for everything under it: resting the pointer anywhere on
// the sheet or its dimmed barrier shows no tooltip of a control they cover. Each step is a PNG.
#include "demo_walk.h"

#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::DemoWalk;
using testing::findVisible;

struct SheetWalk : DemoWalk {
  SheetWalk() { prefix = QStringLiteral("sheet-hover"); }

  // The open popups' items over the window, bottom first.
  QList<QQuickItem*> popupItems() const {
    QList<QQuickItem*> found;
    for (QQuickItem* top : window->contentItem()->childItems()) {
      if (!top->inherits("QQuickOverlay")) continue;
      for (QQuickItem* item : top->childItems())
        if (item->isVisible() && item->parent() && item->parent()->inherits("QQuickPopup")) found << item;
    }
    return found;
  }
  // The tooltips showing now, each with the control it belongs to.
  QList<QPair<QString, QQuickItem*>> tooltips() const {
    QList<QPair<QString, QQuickItem*>> shown;
    for (QQuickItem* item : popupItems()) {
      if (!item->parent()->inherits("QQuickToolTip") || item->opacity() <= 0) continue;
      shown << qMakePair(item->parent()->property("text").toString(), item->parent()->property("parent").value<QQuickItem*>());
    }
    return shown;
  }
  static bool inside(QQuickItem* item, QQuickItem* sheet) {
    for (QQuickItem* up = item; up; up = up->parentItem())
      if (up == sheet) return true;
    return false;
  }
  // Rests the pointer on a grid of points over `sheet` and lists each tooltip of a control the
  // sheet does not hold, with where the pointer was.
  QStringList tooltipsUnder(QQuickItem* sheet, const QString& shotName) {
    QStringList leaks;
    const QRectF area = sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height()))
                            .intersected(QRectF(0, 0, window->width(), window->height()));
    bool shotTaken = false;
    for (qreal y = area.top() + 12; y < area.bottom(); y += 36) {
      for (qreal x = area.left() + 12; x < area.right(); x += 36) {
        QTest::mouseMove(window.get(), QPointF(x, y).toPoint());
        run(48);
        for (const auto& [text, control] : tooltips()) {
          if (inside(control, sheet)) continue;
          const QString leak = QStringLiteral("\"%1\" at %2,%3").arg(text).arg(int(x)).arg(int(y));
          if (leaks.size() < 12) leaks << leak;
          if (!shotTaken) {
            save(shotName);
            shotTaken = true;
          }
        }
      }
    }
    QTest::mouseMove(window.get(), QPoint(2, 2));
    run(200);
    return leaks;
  }
};

// "More options" of Text & Arrows, a bottom sheet over the page's photos and buttons; the Inbox's
// settings sheet, across the window over the side rail; and the Text & Arrows model sheet over the
// profile's settings.
TEST(SheetHover, ASheetTakesThePointerForWhatItCovers) {
  SheetWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  ASSERT_NO_FATAL_FAILURE(app.openTextArrows(QStringLiteral("Berry Protein Mix")));
  app.save("text-arrows");

  app.reveal(app.named("overlay-more-options"));
  app.click(app.named("overlay-more-options"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("reviewOptionsBody") != nullptr; })) << "no More options";
  app.run(400);
  app.save("more-options");
  QStringList leaks = app.tooltipsUnder(app.named("reviewOptionsBody"), "more-options-leak");
  EXPECT_TRUE(leaks.isEmpty()) << "tooltips of controls under More options: " << leaks.join(", ").toStdString();
  app.key(Qt::Key_Escape, Qt::NoModifier, 600);
  ASSERT_TRUE(app.runUntil([&] { return !app.named("reviewOptionsBody"); })) << "Esc left More options open";
  app.click(app.named("overlay-back"));
  ASSERT_TRUE(app.runUntil([&] { return app.rootState()->stack().count() == 1; })) << "Back left Text & Arrows";
  ASSERT_TRUE(app.backToTabs());

  // A row's history, a sheet of the route stack over the Inbox and its bar.
  ASSERT_TRUE(app.pressTab(QStringLiteral("Inbox")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("inbox-all-activity") != nullptr; })) << "no All activity";
  app.run(600);
  app.click(app.named("inbox-all-activity"));
  QQuickItem* row = nullptr;
  ASSERT_TRUE(app.runUntil([&] {
    row = findVisible(app.root(), [](QQuickItem* i) { return i->objectName().startsWith(QStringLiteral("inbox-row-")); });
    return row != nullptr;
  })) << "no Inbox row";
  app.run(400);
  app.click(row);
  ASSERT_TRUE(app.runUntil([&] { return app.named("inbox-history") != nullptr; })) << "no history sheet";
  app.run(600);
  app.save("inbox-history");
  QQuickItem* route = app.named("route-sheet");
  ASSERT_TRUE(route) << "the history is no sheet of the route stack";
  leaks = app.tooltipsUnder(route, "inbox-history-leak");
  EXPECT_TRUE(leaks.isEmpty()) << "tooltips of controls under the history sheet: " << leaks.join(", ").toStdString();
  app.key(Qt::Key_Escape, Qt::NoModifier, 600);
  ASSERT_TRUE(app.runUntil([&] { return !app.named("inbox-history"); })) << "Esc left the history open";

  ASSERT_NO_FATAL_FAILURE(app.go(app.tab(4), "profilePage"));
  ASSERT_NO_FATAL_FAILURE(app.go(app.named("profile-tab-settings"), "overlayModelRow"));
  app.reveal(app.named("overlayModelRow"));
  app.click(app.named("overlayModelRow"));
  ASSERT_TRUE(app.runUntil([&] { return app.popupOpen("approvalSheet"); })) << "the model sheet did not open";
  app.run(600);
  app.save("model-sheet");
  QQuickItem* sheet = nullptr;
  for (QQuickItem* item : app.popupItems())
    if (item->parent()->objectName() == QLatin1String("approvalSheet")) sheet = item;
  ASSERT_TRUE(sheet);
  leaks = app.tooltipsUnder(sheet, "model-sheet-leak");
  EXPECT_TRUE(leaks.isEmpty()) << "tooltips of controls under the model sheet: " << leaks.join(", ").toStdString();
}

}  // namespace
}  // namespace korvel
