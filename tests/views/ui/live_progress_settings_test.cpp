#include "views/ui/live_progress_settings.h"

#include "views/live_progress.h"

#include "support/async.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(LiveProgressSettings, AsksForTheStatusWhenShownAndOnEveryResumeUntilRemoved) {
  int asked = 0;
  auto& live = LiveSlideshowProgress::instance();
  live.setObserver({.statusAsked = [&] { ++asked; }});
  auto& lifecycle = AppLifecycle::instance();

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Korvel\nLiveProgressSettings {}", QUrl("qrc:/live_settings.qml"));
  std::unique_ptr<QQuickItem> entry(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_TRUE(entry) << component.errorString().toStdString();
  EXPECT_EQ(asked, 0);  // not yet shown
  EXPECT_EQ(entry->implicitWidth(), 0);
  EXPECT_EQ(entry->implicitHeight(), 0);

  QQuickWindow window;
  entry->setParentItem(window.contentItem());
  EXPECT_EQ(asked, 1);
  lifecycle.setState(AppLifecycleState::paused);
  EXPECT_EQ(asked, 1);
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(asked, 2);
  testing::processEvents();
  EXPECT_FALSE(static_cast<LiveProgressSettings*>(entry.get())->status());

  entry->setParentItem(nullptr);
  lifecycle.setState(AppLifecycleState::paused);
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(asked, 2);
  entry.reset();
  lifecycle.setState(AppLifecycleState::paused);
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(asked, 2);
  live.setObserver({});
}

}  // namespace
}  // namespace korvel
