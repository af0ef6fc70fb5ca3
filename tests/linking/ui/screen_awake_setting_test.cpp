/*
 * Loads the screen-awake row from QML and checks when it is visible and how it shows a failed
 * change. Row puts the item into a window so that it can be drawn, with or without an instance
 * handed to it. The mobile test compares two renderings, before and after the failure, since the
 * error is text in the picture and not a property the test reads.
 */
#include "linking/screen_awake.h"

#include "cloud/preference_scope.h"
#include "support/async.h"
#include "support/memory_platform.h"
#include "support/render.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// The row over a given instance, in a window of its own.
struct Row {
  explicit Row(QObject* awake) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/ScreenAwakeSetting.qml")));
    QVariantMap initial;
    // With no instance the property is left out rather than set to null, so the row falls back on
    // its own default.
    if (awake) initial.insert("awake", QVariant::fromValue(awake));
    item.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(initial)));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    // A constructor cannot use ASSERT to stop the test, so it returns early and the tests check
    // `item` before they use it.
    if (!item) return;
    window.resize(420, 110);
    window.setColor(QColor(0x10, 0x11, 0x14));
    item->setParentItem(window.contentItem());
    item->setWidth(380);
    item->setX(20);
    item->setY(20);
  }
  // Members go in reverse order: the item first, then the window that shows it, and the engine
  // that created it last.
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> item;
};

class ScreenAwakeSettingTest : public ::testing::Test {
 protected:
  void SetUp() override { KorvelPreferenceScope::activate(QStringLiteral("acct")); }
  void TearDown() override { KorvelPreferenceScope::reset(); }
  testing::ScopedMemoryPlatform platform;
};

TEST_F(ScreenAwakeSettingTest, TheAccountsInstanceShowsNothing) {
  Row row(nullptr);
  ASSERT_TRUE(row.item);
  EXPECT_FALSE(row.item->isVisible());
  EXPECT_EQ(row.item->implicitHeight(), 0);
}

TEST_F(ScreenAwakeSettingTest, AMobileInstanceShowsTheSwitchAndItsError) {
  // No handler on the channel: switching off fails and says so under the row.
  ChannelMessenger messenger;
  auto awake = std::make_shared<ScreenAwake>(ScreenAwake::Options{
      .mobile = true, .channel = MethodChannel(QStringLiteral("korvel/background_generation"), &messenger)});
  Row row(awake.get());
  ASSERT_TRUE(row.item);
  EXPECT_TRUE(row.item->isVisible());
  auto* toggle = row.item->findChild<QObject*>("screenAwakeSwitch");
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->property("checked").toBool());
  // Taken before the failure, as the reference for the comparison at the end.
  QImage on = testing::renderWindow(row.window);
  testing::savePng(on, "screen-awake-row.png");

  testing::runTask(awake->setEnabled(false));
  // Lets queued updates reach the QML bindings before the switch is read.
  testing::processEvents();
  EXPECT_TRUE(toggle->property("checked").toBool()) << "the switch shows the previous value";
  EXPECT_TRUE(toggle->property("enabled").toBool());
  QImage failed = testing::renderWindow(row.window);
  testing::savePng(failed, "screen-awake-row-error.png");
  EXPECT_NE(on, failed) << "the error is drawn under the row";
}

}  // namespace
}  // namespace korvel
