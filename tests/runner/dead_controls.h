#pragma once
// The dead-control check: on a screen reached as a user reaches it, every visible, enabled control a
// user can press (a button, or an item with a tap handler or mouse area that carries a label, an
// accessible name or an object name) is pressed once, each from the same starting screen, and must
// change what the window shows (outside what moves by itself: a spinner, a caret) or the root's
// page, review or popups. A control that, pressed, changes nothing and says nothing is reported by
// its label and screen. A screen's controls that act on press-and-hold are checked the same way,
// each held instead of pressed.
//
// To look at one screen's presses: KORVEL_DEAD_CONTROLS_TRACE=1 prints the controls found and
// each press (and saves the screen after each press, and when a control does not show again);
// KORVEL_DEAD_CONTROLS_ONLY="label|label #2" presses just those.

#include "demo_walk.h"
#include "signed_in_home.h"

#include "base/platform/clipboard.h"

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace korvel::testing {

// Copies a press asked for, so that a copy control passes on what reached the platform.
struct RecordingClipboard final : Clipboard {
  QStringList written;
  bool writeText(const QString& text) override {
    written << text;
    return true;
  }
};

// A screen of the check: how a fresh App gets there, and whether the window shows it.
struct CheckedScreen {
  QString name;
  std::function<void(DemoWalk&)> reach;
  std::function<bool(DemoWalk&)> showing;
  // The way back to the screen from wherever a press left the App, as a user goes (a tab, the back
  // arrow); false when it does not lead there. Without one, a fresh start.
  std::function<bool(DemoWalk&)> back = {};
  // Controls whose effect lies outside the window, by label, with why: each passes when the
  // platform's double records what it asked for (a link, a copy).
  std::vector<std::pair<QString, QString>> outside = {};
  // Controls left unpressed here, by label, each with why (pressing it ends the road: it leaves the
  // demo, signs out, or is checked by a screen of its own).
  std::vector<std::pair<QString, QString>> unpressed = {};
  // A screen of many controls is checked in parts that run side by side: this part presses every
  // `parts`-th control from the `part`-th.
  int part = 0;
  int parts = 1;
  // Each press from a fresh start of the App, not from the screen gone back to.
  bool freshEachPress = false;
  // How a fresh App starts: `make` starts it (the demo's App when empty) and `enter` brings it to
  // its home (the demo entered when empty), from where `reach` goes to the screen.
  std::function<std::shared_ptr<DemoWalk>()> make = {};
  std::function<void(DemoWalk&)> enter = {};
  // The controls that act on press-and-hold, each held instead of pressed.
  bool holding = false;
  // A screen over another (a sheet): the item that holds its controls; the window when empty.
  std::function<QQuickItem*(DemoWalk&)> within = {};
};

// The words a user knows a control by.
inline QString accessibleNameOf(const QObject* item) {
  for (const QObject* child : item->children())
    if (child->inherits("QQuickAccessibleAttached")) return child->property("name").toString().trimmed();
  return {};
}
inline QString controlLabel(const QQuickItem* item) {
  const QString text = item->property("text").toString().trimmed();
  if (!text.isEmpty()) return text;
  if (const QString spoken = accessibleNameOf(item); !spoken.isEmpty()) return spoken;
  return item->objectName();
}

// Whether a handler is bound to `signal` of `object`, in C++ or in QML (receivers() counts both).
// The protected member is reached through a pointer to it, not a cast of the object to a type it is not.
struct BoundSignals : QObject {
  static bool bound(const QObject* object, const char* signal) {
    int (QObject::*receiversOf)(const char*) const = &BoundSignals::receivers;
    return (object->*receiversOf)(signal) > 0;
  }
};
// Whether the control acts on press-and-hold: a button's or a mouse area's pressAndHold, or a tap
// handler's longPressed, has a handler.
inline bool actsOnHold(const QQuickItem* item) {
  if (item->inherits("QQuickAbstractButton")) return BoundSignals::bound(item, SIGNAL(pressAndHold()));
  if (item->inherits("QQuickMouseArea")) return BoundSignals::bound(item, SIGNAL(pressAndHold(QQuickMouseEvent*)));
  for (const QObject* child : item->children())
    if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool() && BoundSignals::bound(child, SIGNAL(longPressed())))
      return true;
  return false;
}

// The first words an item shows (not an icon's glyph), for a control that carries no label of its
// own (a tappable card).
inline QString wordsShown(const QQuickItem* item) {
  if (!item || !item->isVisible()) return {};
  if (item->inherits("QQuickText")) {
    const QString text = item->property("text").toString().trimmed();
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); })) return text;
  }
  for (const QQuickItem* child : item->childItems())
    if (const QString words = wordsShown(child); !words.isEmpty()) return words;
  return {};
}

// The chosen one of a group of choices (a selected chip, the current tab, a checked option
// that stays checked): pressed again it keeps what is chosen, as a user expects.
inline bool alreadyChosen(const QQuickItem* item) {
  for (const QQuickItem* at = item; at; at = at == item ? at->parentItem() : nullptr) {
    if (at->property("checked").toBool() && at->property("autoExclusive").toBool()) return true;
    for (const char* name : {"selected", "current", "isCurrent"})
      if (at->property(name).toBool()) return true;
    for (const QObject* child : at->children())
      if (child->inherits("QQuickAccessibleAttached") && (child->property("checked").toBool() || child->property("selected").toBool()))
        return true;
    const QVariantMap data = at->property("modelData").toMap();
    if (data.value(QStringLiteral("selected")).toBool() || data.value(QStringLiteral("current")).toBool()) return true;
  }
  return false;
}

// A control found on the screen: its label, and which of the controls of that label it is.
struct FoundControl {
  QPointer<QQuickItem> item;
  QString label;
  int nth = 0;
  QString kind;
  // Its label and the names of it and its holder, as the tables name it.
  QStringList names;
  QString key() const { return nth ? QStringLiteral("%1 #%2").arg(label).arg(nth + 1) : label; }
};

struct DeadControlCheck {
  CheckedScreen screen;
  std::shared_ptr<DemoWalk> app;
  RecordingClipboard clipboard;
  QStringList dead;
  QStringList unreached;
  QStringList passed;
  int starts = 0;

  explicit DeadControlCheck(CheckedScreen s) : screen(std::move(s)) {
    setAppClipboard(&clipboard);
    // A caret that blinks would read as a change.
    if (!qEnvironmentVariableIsSet("DBGFLASH")) QGuiApplication::styleHints()->setCursorFlashTime(0);
  }
  ~DeadControlCheck() {
    app.reset();
    setAppClipboard(nullptr);
  }

  // What the root shows besides the picture: the page, the review, the popups open.
  QString rootSignature() const {
    QString sig;
    if (KorvelRootState* state = app->rootState())
      sig = QStringLiteral("%1|%2|%3|%4|%5")
                .arg(state->page(), state->stageName(), state->transitionKey())
                .arg(state->reviewShown())
                .arg(state->connectionPageShown());
    for (QQuickItem* top : app->window->contentItem()->childItems()) {
      if (!top->inherits("QQuickOverlay")) continue;
      for (QQuickItem* item : top->childItems()) {
        // A tooltip goes by itself: the window's picture shows it, and it is no place to go back from.
        if (!item->isVisible() || (item->parent() && item->parent()->inherits("QQuickToolTip"))) continue;
        sig += QStringLiteral("|popup:") + (item->parent() ? item->parent()->objectName() : QString());
      }
    }
    return sig;
  }

  void startFresh() {
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app = screen.make ? screen.make() : std::make_shared<DemoWalk>();
    app->prefix = QStringLiteral("dead-controls-") + screen.name;
    ++starts;
    if (screen.enter) {
      ASSERT_NO_FATAL_FAILURE(screen.enter(*app));
    } else {
      ASSERT_NO_FATAL_FAILURE(app->enterDemo());
    }
    ASSERT_NO_FATAL_FAILURE(screen.reach(*app));
    ASSERT_TRUE(app->runUntil([&] { return screen.showing(*app); })) << "the screen " << screen.name.toStdString() << " did not show";
    app->run(600);
  }

  static bool underButton(const QQuickItem* item) {
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
      if (up->inherits("QQuickAbstractButton")) return true;
    return false;
  }
  // Where a user can see the item: inside the window and every clipping item around it, not
  // faded out. `scrolling`: a vertical scroll view around it may first bring it into the window.
  QRectF seenRect(const QQuickItem* item, bool scrolling = false) const {
    qreal opacity = 1;
    for (const QQuickItem* at = item; at; at = at->parentItem()) opacity *= at->opacity();
    if (opacity <= 0.05 || item->width() < 2 || item->height() < 2) return {};
    QRectF where = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    bool scrolled = false;
    const auto cut = [&](const QRectF& by) {
      // Only the sides of what a scroll view holds are fixed: its top and bottom move.
      where &= scrolled ? QRectF(by.x(), -1e7, by.width(), 2e7) : by;
    };
    for (const QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
      // A scroll view's own clip moves with its content too.
      if (scrolling && at->inherits("QQuickFlickable") && at->property("contentHeight").toReal() > at->height() + 1) scrolled = true;
      if (at->clip()) cut(at->mapRectToScene(QRectF(0, 0, at->width(), at->height())));
    }
    cut(QRectF(0, 0, app->window->width(), app->window->height()));
    return where;
  }
  static bool enabledUp(const QQuickItem* item) { return item->isEnabled(); }

  // Every pressable control the screen shows now, in the order of the item tree.
  std::vector<FoundControl> controls() const {
    std::vector<FoundControl> found;
    QHash<QString, int> seen;
    const auto add = [&](QQuickItem* item, QString label, const QString& kind) {
      if (label.isEmpty() || (screen.holding && !actsOnHold(item))) return;
      label.replace('\n', ' ');
      const int nth = seen[label]++;
      QStringList names{label, item->objectName()};
      if (item->parentItem()) names << item->parentItem()->objectName();
      names.removeAll(QString());
      found.push_back({item, label, nth, kind, names});
    };
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      const QRectF where = seenRect(item, true);
      const bool pressable = item->isEnabled() && where.width() >= 2 && where.height() >= 2
                             && where.contains(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
      if (pressable && !underButton(item)) {
        if (item->inherits("QQuickAbstractButton")) {
          add(item, controlLabel(item), QStringLiteral("button"));
        } else if (item->inherits("QQuickMouseArea")) {
          // One below its siblings (z < 0) catches what passes them, as under a sheet: no control.
          if (item->property("acceptedButtons").toInt() & Qt::LeftButton && item->z() >= 0) {
            QString label = controlLabel(item);
            if (label.isEmpty() && item->parentItem()) label = controlLabel(item->parentItem());
            add(item, label, QStringLiteral("mouse area"));
          }
        } else {
          for (QObject* child : item->children())
            if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool()) {
              QString label = controlLabel(item);
              if (label.isEmpty()) label = wordsShown(item);
              if (label.isEmpty() && item->parentItem()) label = controlLabel(item->parentItem());
              add(item, label, QStringLiteral("tap handler"));
              break;
            }
        }
      }
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    if (QQuickItem* top = screen.within ? screen.within(*app) : app->window->contentItem()) visit(top);
    return found;
  }
  QQuickItem* find(const QString& key) const {
    for (const FoundControl& c : controls())
      if (c.key() == key) return c.item;
    return nullptr;
  }

  // The window drawn, with a point of rest for the mouse so that hover looks the same each time.
  QImage grab() {
    QTest::mouseMove(app->window.get(), QPoint(app->window->width() - 2, app->window->height() - 2));
    app->run(50);
    return renderWindow(*app->window).convertToFormat(QImage::Format_RGB32);
  }
  // Cells of 8 by 8 pixels where two pictures differ.
  static QSet<int> changedCells(const QImage& a, const QImage& b) {
    QSet<int> cells;
    if (a.size() != b.size()) {
      cells.insert(-1);
      return cells;
    }
    const int columns = (a.width() + 7) / 8;
    for (int y = 0; y < a.height(); ++y) {
      const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
      const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
      for (int x = 0; x < a.width(); ++x)
        if (ra[x] != rb[x]) cells.insert((y / 8) * columns + x / 8);
    }
    return cells;
  }

  // The start: the screen, the root as it was, and most of the controls it showed (a page of the
  // same name, such as another section of the library, shows others).
  QStringList startKeys;
  bool atStart(const QString& signature) {
    if (!screen.showing(*app) || rootSignature() != signature) return false;
    int present = 0;
    for (const FoundControl& c : controls()) present += startKeys.contains(c.key()) ? 1 : 0;
    return present * 4 >= startKeys.size() * 3;
  }
  // Back to the screen's start as a user goes back: Esc, then the App's back arrow; else a fresh
  // start.
  void restore(const QString& signature) {
    if (atStart(signature)) return;
    app->key(Qt::Key_Escape, Qt::NoModifier, 400);
    if (app->runUntil([&] { return atStart(signature); }, 600)) return;
    if (app->press(QStringLiteral("korvel-history-back")) && app->runUntil([&] { return atStart(signature); }, 1200)) return;
    // The way a user came: the screen's own entry from wherever the App now stands.
    if (screen.back && screen.back(*app) && app->runUntil([&] { return atStart(signature); }, 1500)) return;
    if (qEnvironmentVariableIsSet("KORVEL_DEAD_CONTROLS_TRACE")) {
      std::cout << "  fresh start after " << lastKey.toStdString() << " (" << rootSignature().toStdString() << " / " << signature.toStdString() << ")\n";
      app->save(QStringLiteral("fresh-after-") + lastKey.left(12));
    }
    ASSERT_NO_FATAL_FAILURE(startFresh());
  }

  static bool listed(const std::vector<std::pair<QString, QString>>& table, const QString& label) {
    for (const auto& [name, why] : table)
      if (name == label) return true;
    return false;
  }

  QString lastKey;
  static bool listedAny(const std::vector<std::pair<QString, QString>>& table, const QStringList& names) {
    for (const QString& name : names)
      if (listed(table, name)) return true;
    return false;
  }
  QStringList namesOf(const QString& key) const {
    for (const FoundControl& c : controls())
      if (c.key() == key) return c.names;
    return {};
  }

  // Pressed and held at its centre past the platform's press-and-hold time, then let go.
  void hold(QQuickItem* control) {
    const QPoint centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
    QTest::mousePress(app->window.get(), Qt::LeftButton, {}, centre);
    app->run(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 400);
    QTest::mouseRelease(app->window.get(), Qt::LeftButton, {}, centre);
    app->run(app->clickSettleMs);
  }

  void pressOne(const QString& key, const QString& signature) {
    lastKey = key;
    if (qEnvironmentVariableIsSet("KORVEL_DEAD_CONTROLS_TRACE")) std::cout << "  press " << key.toStdString() << std::endl;
    QPointer<QQuickItem> control = find(key);
    if (!control) return;  // gone with a press before it (a row that moved); counted below
    // Below the fold: scrolled into the window as a user scrolls to it.
    if (!seenRect(control).contains(control->mapToScene(QPointF(control->width() / 2, control->height() / 2)))) {
      app->reveal(control);
      app->run(200);
      if (!control) return;
      if (!seenRect(control).contains(control->mapToScene(QPointF(control->width() / 2, control->height() / 2)))) {
        unreached << QStringLiteral("\"%1\" on %2 (not scrolled into the window)").arg(key, screen.name);
        return;
      }
    }
    const QString objectName = control->objectName();
    const QStringList names = namesOf(key);
    const bool chosen = alreadyChosen(control);
    const QString kind = control->metaObject()->className();
    // The focus a press gives, given first, so that a focus frame is not read as the press's work.
    if (control->activeFocusOnTab() || control->property("focusPolicy").toInt() & Qt::ClickFocus)
      control->forceActiveFocus(Qt::MouseFocusReason);
    app->run(200);
    const QImage before = grab();
    app->run(200);
    const QImage still = grab();
    const QSet<int> moving = changedCells(before, still);
    const int urls = int(app->openedUrls.size());
    const int copies = int(clipboard.written.size());
    const char* signal = control->inherits("QQuickAbstractButton") ? SIGNAL(pressed()) : nullptr;
    std::unique_ptr<QSignalSpy> reached;
    if (signal) reached = std::make_unique<QSignalSpy>(control.data(), signal);
    if (screen.holding) {
      hold(control);
    } else {
      app->click(control);
    }
    app->run(700);
    const QImage after = grab();
    QSet<int> changed = changedCells(still, after);
    changed.subtract(moving);
    const QString where = QStringLiteral("\"%1\" (%2 %3) on %4").arg(key, kind, objectName, screen.name);
    if (qEnvironmentVariableIsSet("KORVEL_DEAD_CONTROLS_TRACE")) savePng(after, QStringLiteral("dead-controls-%1-after-%2.png").arg(screen.name, key.left(16)));
    const bool recorded = int(app->openedUrls.size()) != urls || int(clipboard.written.size()) != copies;
    if (changed.size() > 0 || rootSignature() != signature || (recorded && listedAny(screen.outside, names))) {
      passed << key;
    } else if (chosen) {
      passed << key + QStringLiteral(" (already chosen)");
    } else if (reached && reached->isEmpty()) {
      unreached << where;
    } else {
      dead << where;
      savePng(after, QStringLiteral("dead-controls-%1-dead-%2.png").arg(screen.name).arg(dead.size()));
    }
  }

  void run() {
    ASSERT_NO_FATAL_FAILURE(startFresh());
    const QString signature = rootSignature();
    app->save(QStringLiteral("start"));
    QStringList keys;
    for (const FoundControl& c : controls()) {
      startKeys << c.key();
      if (!listedAny(screen.unpressed, c.names) && (startKeys.size() - 1) % screen.parts == screen.part) keys << c.key();
    }
    ASSERT_FALSE(keys.isEmpty()) << screen.name.toStdString() << " shows no control";
    if (qEnvironmentVariableIsSet("KORVEL_DEAD_CONTROLS_TRACE")) std::cout << "  controls: " << startKeys.join(QStringLiteral(" | ")).toStdString() << std::endl;
    const QString only = qEnvironmentVariable("KORVEL_DEAD_CONTROLS_ONLY");
    for (const QString& key : keys) {
      if (!only.isEmpty() && !only.split(QLatin1Char('|')).contains(key)) continue;
      SCOPED_TRACE(key.toStdString());
      if (screen.freshEachPress && key != keys.front()) ASSERT_NO_FATAL_FAILURE(startFresh());
      ASSERT_NO_FATAL_FAILURE(restore(signature));
      if (!app->runUntil([&] { return find(key) != nullptr; }, 3000)) {
        unreached << QStringLiteral("\"%1\" on %2 (not shown again after %3: %4)").arg(key, screen.name, lastKey, rootSignature());
        if (qEnvironmentVariableIsSet("KORVEL_DEAD_CONTROLS_TRACE")) app->save(QStringLiteral("lost-") + key.left(12));
        continue;
      }
      ASSERT_NO_FATAL_FAILURE(pressOne(key, signature));
    }
    EXPECT_TRUE(dead.isEmpty()) << "controls that, pressed, change nothing and say nothing:\n  "
                                << dead.join(QStringLiteral("\n  ")).toStdString();
 std::cout << screen.name.toStdString() << " part " << screen.part + 1 << "/" << screen.parts << ": " << passed.size() << " pressed with an effect, " << starts
              << " starts; not reached: " << unreached.join(QStringLiteral("; ")).toStdString() << "\n";
  }
};

}  // namespace korvel::testing
