#pragma once
// The demo home driven as a person drives it: entering the demo, finding controls by name or
// words, the side rail's tabs, the keyboard, and a screenshot of each step.

#include "driven_app.h"

#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace korvel::testing {

struct DemoWalk : DrivenApp {
  DemoWalk() {
    clickSettleMs = 80;
    prefix = QStringLiteral("demo");
  }

  QQuickItem* showing(const QString& words) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->property("text").toString() == words; });
  }
  // The popup named `name` (a sheet, a dialog) is open over the window.
  bool popupOpen(const QString& name) const {
    for (QQuickItem* top : window->contentItem()->childItems()) {
      if (!top->inherits("QQuickOverlay")) continue;
      for (QQuickItem* item : top->childItems())
        if (item->isVisible() && item->parent() && item->parent()->objectName() == name) return true;
    }
    return false;
  }
  // A tab of the side rail, by its place (its label may change with what the App is doing);
  // while a creation owns the screen the rail gives way to the creation dock, whose menu holds
  // the tabs.
  QQuickItem* tab(int index) {
    auto railTab = [&] {
      return findVisible(root(), [&](QQuickItem* i) {
        return i->objectName().startsWith(QStringLiteral("korvel-tab-")) && i->property("index").toInt() == index;
      });
    };
    if (QQuickItem* found = railTab()) return found;
    const QString slot = QStringLiteral("creationSlot%1").arg(index);
    if (QQuickItem* circle = named("creationNavigationCircle"); circle && !named(slot)) {
      click(circle);
      runUntil([&] { return named(slot) != nullptr; });
      run(300);
    }
    return named(slot);
  }
  void save(const QString& name) {
    run(300);
    savePng(renderWindow(*window), QString("%1-%2-%3.png").arg(prefix).arg(++shot, 2, 10, QChar('0')).arg(name));
  }
  void enterDemo() {
    processEvents();
    ASSERT_TRUE(window->engine()->started());
    ASSERT_TRUE(runUntil([&] { return !named("launchLayer"); }));
    ASSERT_TRUE(runUntil([&] { return showing("Log in") != nullptr || rootState() != nullptr; }));
    if (!rootState()) {
      click(showing("Log in"));
      ASSERT_TRUE(runUntil([&] { return named("enter-demo-showcase") != nullptr; }));
      click(named("enter-demo-showcase"));
      ASSERT_TRUE(runUntil([&] { return rootState() != nullptr; }));
    }
    ASSERT_TRUE(runUntil([&] { return !named("startupOverlay"); }));
    ASSERT_TRUE(runUntil([&] { return rootState()->home() && !rootState()->home()->draftRestorePending(); }));
  }
  // The home's recent tile of the demo slideshow `name`.
  QQuickItem* tile(const QString& name) const {
    return findVisible(root(), [&](QQuickItem* i) { return tileName(i) == name; });
  }
  // The review of the demo slideshow `name`, opened by its tile on the home.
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
    ASSERT_TRUE(runUntil([&] { return named("export-overlay-images") || showing("Use all photos"); }, 20000));
    if (QQuickItem* all = showing("Use all photos")) click(all);
    ASSERT_TRUE(runUntil([&] { return named("export-overlay-images") != nullptr; }, 20000));
    run(600);
  }
  // Presses a control and waits until the page it opens shows `page`.
  void go(QQuickItem* control, const QString& page, const QString& shotName = {}) {
    ASSERT_TRUE(control) << "no control for " << page.toStdString();
    click(control);
    ASSERT_TRUE(runUntil([&] { return named(page) != nullptr; })) << page.toStdString() << " did not show";
    // Long enough for the dashboard's polls and the profile's store to come back meanwhile.
    run(600);
    if (!shotName.isEmpty()) save(shotName);
  }

  // ---- the keyboard
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int settleMs = 200) {
    QTest::keyClick(window.get(), k, modifiers);
    run(settleMs);
  }
  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(window.get(), c.toLatin1());
    run(100);
  }
  // The focused item, or one around it, matches.
  bool focusIn(const std::function<bool(QQuickItem*)>& matches) const {
    for (QQuickItem* at = window->activeFocusItem(); at && at != window->contentItem(); at = at->parentItem())
      if (matches(at)) return true;
    return false;
  }
  // The focused items Tab stopped on that a person could not see: transparent, empty, or
  // clipped away or outside the window (the harness's list, read by a road that cares).
  QStringList unseenStops;
  void noteUnseenStop() {
    QQuickItem* focused = window->activeFocusItem();
    if (!focused || focused == window->contentItem()) return;
    qreal opacity = 1;
    for (QQuickItem* at = focused; at; at = at->parentItem()) opacity *= at->opacity();
    // What the window and every clipping item around it leave of it.
    QRectF where = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
    for (QQuickItem* at = focused->parentItem(); at; at = at->parentItem())
      if (at->clip()) where &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    const bool seen = focused->isVisible() && opacity > 0.05 && where.width() >= 1 && where.height() >= 1
                      && where.intersects(QRectF(0, 0, window->width(), window->height()));
    if (seen) return;
    const QString name = QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 opacity %7")
                             .arg(focused->metaObject()->className(), focused->objectName())
                             .arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height()).arg(opacity);
    if (!unseenStops.contains(name)) unseenStops << name;
  }
  // Presses Tab (Shift+Tab when `back`) until the focus lies in what `matches`; false after
  // `most` presses.
  bool tabTo(const std::function<bool(QQuickItem*)>& matches, int most = 400, bool back = false) {
    for (int i = 0; i < most; ++i) {
      QTest::keyClick(window.get(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
      run(i % 20 == 19 ? 50 : 5);
      noteUnseenStop();
      if (focusIn(matches)) {
        run(100);
        return true;
      }
    }
    return false;
  }
  static std::function<bool(QQuickItem*)> byName(const QString& name) {
    return [name](QQuickItem* i) { return i->objectName() == name && i->isEnabled(); };
  }
  static std::function<bool(QQuickItem*)> byText(const QString& words) {
    return [words](QQuickItem* i) { return i->property("text").toString() == words && i->isEnabled(); };
  }
};

}  // namespace korvel::testing
