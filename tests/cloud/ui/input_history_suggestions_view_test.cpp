// The suggestion chips as the screens show them, rendered offscreen.
#include "cloud/ui/input_history_suggestions.h"
#include "cloud/preference_scope.h"

#include "support/async.h"
#include "support/memory_platform.h"
#include "support/render.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::processEvents;
using testing::runTask;

// Loads the real QML component into a window and collects each warning the engine reports, so a
// broken binding fails a test even when the picture looks right.
class SuggestionsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KorvelPreferenceScope::reset();
    KorvelPreferenceScope::activate(QString(64, 'e'));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings.append(e.toString());
    });
  }
  // The item is detached from the window's content item before it is deleted, and the account is
  // reset last, once no view is left to react to it.
  void TearDown() override {
    if (view) view->setParentItem(nullptr);
    view.reset();
    KorvelPreferenceScope::reset();
  }

  // Creates the view, gives it its field and places it in the window, then runs events so that the
  // history load and the layout are done on return. The fixture keeps ownership; callers get a
  // plain pointer, null if creation failed.
  QQuickItem* load(const QString& field) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/InputHistorySuggestions.qml")));
    view.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_TRUE(view) << component.errorString().toStdString();
    if (!view) return nullptr;
    view->setProperty("field", field);
    window.resize(520, 100);
    window.setColor(QColor(0x10, 0x11, 0x14));  // the theme's background
    view->setParentItem(window.contentItem());
    view->setWidth(500);
    view->setPosition({10, 10});
    processEvents();
    return view.get();
  }

  // Every item of the visual tree under `root` whose name starts with `prefix`.
  static QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& prefix) {
    // Walks depth first and also searches below an item that matched, so parts nested inside a
    // chip are found too.
    QList<QQuickItem*> found;
    for (QQuickItem* child : root->childItems()) {
      if (child->objectName().startsWith(prefix)) found.append(child);
      found += itemsNamed(child, prefix);
    }
    return found;
  }

  testing::ScopedMemoryPlatform platform;
  QQmlEngine engine;
  QQuickWindow window;
  // Declared after the engine and the window, so it is destroyed before them even if TearDown did
  // not clear it.
  std::unique_ptr<QQuickItem> view;
  QStringList warnings;
};

TEST_F(SuggestionsViewTest, ThreeChipsOneElidedThenDisabled) {
  runTask(InputHistory::remember("brand_tag", "Acme"));
  runTask(InputHistory::remember("brand_tag", "Northwind Outdoor Supply Company, spring and summer collection 2027"));
  runTask(InputHistory::remember("brand_tag", "Zoë & Co."));
  QQuickItem* root = load("brand_tag");
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->isVisible());
  // The field name in the prefix picks out the chips alone; their inner parts are named
  // history-value and history-forget.
  const QList<QQuickItem*> chips = itemsNamed(root, "history-brand_tag-");
  ASSERT_EQ(chips.size(), 3);
  const QList<QQuickItem*> values = itemsNamed(root, "history-value");
  ASSERT_EQ(values.size(), 3);
  // Only the long company name exceeds the 220 pixel cap; the two short values must stay whole,
  // which makes the sum exactly 1.
  int elided = 0;
  for (QQuickItem* value : values) {
    EXPECT_LE(value->width(), 220.0);
    elided += value->property("truncated").toBool() ? 1 : 0;
  }
  EXPECT_EQ(elided, 1);
  EXPECT_EQ(itemsNamed(root, "history-clear").size(), 1);
  EXPECT_EQ(itemsNamed(root, "history-forget").size(), 3);
  testing::savePng(testing::renderWindow(window), "input-history-suggestions.png");

  root->setProperty("controlsEnabled", false);
  processEvents();
  // The QML item exposes its C++ state as a property, so the refusal is checked on the very object
  // the view uses.
  auto* state = root->property("suggestions").value<InputHistorySuggestions*>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->explanation(), InputHistorySuggestions::disabledReason());
  EXPECT_FALSE(state->choose("Acme"));
  testing::savePng(testing::renderWindow(window), "input-history-suggestions-disabled.png");
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// Nothing is remembered for the field, so the view hides itself and reports zero height; a layout
// around it then keeps no gap.
TEST_F(SuggestionsViewTest, WithoutEntriesTheViewTakesNoSpace) {
  QQuickItem* root = load("brand_tag");
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->isVisible());
  EXPECT_EQ(root->implicitHeight(), 0.0);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

}  // namespace
}  // namespace korvel
