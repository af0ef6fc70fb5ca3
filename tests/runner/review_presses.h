#pragma once
// The open review driven as a person drives it: a control found by its words inside the review's
// sections, and the photo strip moved with its arrows.

#include "driven_app.h"

#include <QPointer>

namespace korvel::testing {

// A control of the open review by its words (a button's label, an icon button's name, a
// switch's text), reached as a user reaches it: a closed section around it is opened first, and
// the control is pressed once it is enabled; false when the review holds no such control or it
// never becomes enabled.
inline bool pressReviewControl(DrivenApp& app, const QString& words, int ms = 8000) {
  // A button, an icon button or a switch (a piece whose role is "switch") with these words.
  const auto matches = [&](const QVariantMap& node) {
    const QString kind = node.value(QStringLiteral("kind")).toString();
    const bool control = kind == QStringLiteral("button") || kind == QStringLiteral("iconButton") ||
                         kind == QStringLiteral("switch") || node.value(QStringLiteral("role")).toString() == QStringLiteral("switch");
    return control && (node.value(QStringLiteral("text")).toString() == words ||
                       node.value(QStringLiteral("tooltip")).toString() == words);
  };
  const std::function<QQuickItem*(QQuickItem*)> nodeOf = [&](QQuickItem* at) -> QQuickItem* {
    if (!at) return nullptr;
    if (matches(at->property("node").toMap())) return at;
    for (QQuickItem* child : at->childItems())
      if (QQuickItem* found = nodeOf(child)) return found;
    return nullptr;
  };
  // The loaded button of the node, by its class: the node item itself may be wider.
  const auto controlOf = [&]() -> QQuickItem* {
    QQuickItem* node = nodeOf(app.root());
    if (!node) return nullptr;
    return findItem(node, [](QQuickItem* i) { return i->inherits("QQuickAbstractButton"); });
  };
  // Found afresh each time: opening a section may build the review again.
  const auto closedSection = [&]() -> QQuickItem* {
    QQuickItem* node = nodeOf(app.root());
    for (QQuickItem* up = node ? node->parentItem() : nullptr; up; up = up->parentItem())
      if (up->property("sectionKey").isValid() && !up->property("open").toBool()) return up;
    return nullptr;
  };
  // A closed section builds none of its content: the closed section whose descriptor holds the
  // control, found from its header as a user reads the section's title.
  const std::function<bool(const QVariant&)> holds = [&](const QVariant& value) {
    const QVariantMap node = value.toMap();
    if (matches(node)) return true;
    for (const QVariant& child : node.value(QStringLiteral("children")).toList())
      if (holds(child)) return true;
    return false;
  };
  const auto closedHolder = [&]() -> QQuickItem* {
    return findVisible(app.root(), [&](QQuickItem* i) {
      if (!i->property("sectionKey").isValid() || i->property("open").toBool()) return false;
      for (QQuickItem* up = i->parentItem(); up; up = up->parentItem())
        if (up->property("node").isValid()) return holds(up->property("node"));
      return false;
    });
  };
  if (!app.runUntil([&] { return nodeOf(app.root()) != nullptr || closedHolder() != nullptr; }, ms)) return false;
  // The review may build its sections again meanwhile (a photo just selected): a header that went
  // is looked for afresh.
  for (int tries = 0; tries < 4 && !nodeOf(app.root()); ++tries) {
    QQuickItem* holder = closedHolder();
    const QPointer<QQuickItem> header = holder ? holder->findChild<QQuickItem*>(QStringLiteral("reviewSectionHeader")) : nullptr;
    if (!header) {
      app.run(200);
      continue;
    }
    app.reveal(header);
    if (!header) continue;
    app.click(header);
    app.runUntil([&] { return nodeOf(app.root()) != nullptr; }, 2000);
  }
  if (!nodeOf(app.root())) return false;
  for (int opened = 0; opened < 6 && closedSection(); ++opened) {
    const QPointer<QQuickItem> header = closedSection()->findChild<QQuickItem*>(QStringLiteral("reviewSectionHeader"));
    if (!header) return false;
    app.reveal(header);
    if (!header) continue;  // built again while it scrolled: found afresh
    app.click(header);
    app.runUntil([&] { return !header || !closedSection(); }, 2000);
  }
  if (closedSection()) return false;
  if (!app.runUntil([&] { return controlOf() && controlOf()->isEnabled(); }, ms)) return false;
  const QPointer<QQuickItem> control = controlOf();
  app.reveal(control);
  if (!control) return false;
  app.click(control);
  return true;
}
// The review's photo strip moved with its arrows until photo `index` (from 0) is the one shown;
// false when no arrow leads there.
inline bool showReviewPhoto(DrivenApp& app, int index) {
  QQuickItem* strip = findVisible(app.root(), [](QQuickItem* i) { return i->objectName() == QStringLiteral("reviewSlideshow"); });
  QObject* model = strip ? strip->property("model").value<QObject*>() : nullptr;
  if (!model) return false;
  for (int step = 0; step < 64; ++step) {
    // The strip follows photos that finished while it moved, one after another: the photo counts as
    // shown once the strip has stayed on it for a while.
    if (model->property("selectedIndex").toInt() == index &&
        !app.runUntil([&] { return model->property("selectedIndex").toInt() != index; }, 1000))
      return true;
    const int at = model->property("selectedIndex").toInt();
    const QString arrow = at < index ? QStringLiteral("slideshow-next") : QStringLiteral("slideshow-previous");
    QQuickItem* control = findVisible(strip, [&](QQuickItem* i) { return i->objectName() == arrow && i->isEnabled(); });
    if (!control) return false;
    app.reveal(control);
    app.click(control);
    app.runUntil([&] { return model->property("selectedIndex").toInt() != at; }, 2000);
  }
  return model->property("selectedIndex").toInt() == index;
}

}  // namespace korvel::testing
