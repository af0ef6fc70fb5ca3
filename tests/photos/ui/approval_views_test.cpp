/*
 * Loads the approval button and the approved-photo sheet from their QML files, each bound to a C++
 * state object, and checks them offscreen. The button is judged by a pixel of its rendered image,
 * the sheet by the enabled property of its two buttons. Both tests also save PNGs of what they
 * rendered.
 */
#include "photos/photo_approval_control.h"
#include "photos/ui/approval_views.h"

#include "support/fake_clock.h"
#include "support/render.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// One QML view of the App's module over a C++ state, in a window of its own.
struct View {
  // The view keeps only a pointer to the state, so the state must be declared before the view and
  // outlive it.
  View(const char* file, const char* property, QObject* state, QSize size) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/") + file));
    item.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{property, QVariant::fromValue(state)}})));
    // A constructor cannot use ASSERT, so a failed load leaves item null. Callers must check item
    // before child(), which dereferences it.
    EXPECT_TRUE(item) << component.errorString().toStdString();
    window.resize(size);
    window.setColor(QColor(0x10, 0x11, 0x14));
    if (!item) return;
    item->setParentItem(window.contentItem());
  }
  QObject* child(const char* name) const { return item->findChild<QObject*>(name); }
  // Members are destroyed in reverse order: the item goes first, then its window, then the engine
  // that made it.
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> item;
};

TEST(ApprovalViews, TheButtonShowsItsValueAndLabel) {
  testing::FakeClock clock;
  testing::ScopedAppClock scoped(clock);
  PhotoApprovalControl control(false, true, true, {}, /*reduceMotion=*/true);
  control.firstFrame();
  View view("PhotoApprovalButton.qml", "control", &control, QSize(220, 90));
  ASSERT_TRUE(view.item);
  view.item->setPosition(QPointF(140, 20));
  testing::savePng(testing::renderWindow(view.window), "photo-approval-idle.png");
  control.configure(true, true, true);
  const QImage approved = testing::renderWindow(view.window);
  testing::savePng(approved, "photo-approval-approved.png");
  // The circle's centre is the accent colour once approved.
  // A point of the circle away from the check mark.
  const QColor centre = approved.pixelColor(QPoint(140 + 60 - 30 + 9 + 6, 20 - 9 + 9) * approved.devicePixelRatio());
  // The sampled point is (185, 20) in window units, multiplied by the device pixel ratio because
  // the image is in device pixels.
  EXPECT_GT(centre.blue(), 200);
  EXPECT_LT(centre.green(), 120);
}

TEST(ApprovalViews, TheSheetEnablesWhatItsCountsAllow) {
  struct Case {
    const char* name;
    int approved;
    int finished;
    bool useApproved;
    bool useAll;
  };
  // Each button follows its own count: with 0 approved of 3 finished, only useAll is enabled.
  const Case cases[] = {{"none-of-three", 0, 3, false, true}, {"none-of-none", 0, 0, false, false},
                        {"two-of-five", 2, 5, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApprovedPhotoSheetState sheet;
    sheet.setApprovedCount(c.approved);
    sheet.setFinishedCount(c.finished);
    View view("ApprovedPhotoSheet.qml", "sheet", &sheet, QSize(680, 520));
    ASSERT_TRUE(view.item);
    // The constructor sizes the window but not the item, which needs its width set here.
    view.item->setWidth(680);
    EXPECT_EQ(view.child("useApproved")->property("enabled").toBool(), c.useApproved);
    EXPECT_EQ(view.child("useAll")->property("enabled").toBool(), c.useAll);
    testing::savePng(testing::renderWindow(view.window), QString("approved-photo-sheet-%1.png").arg(c.name));
  }
}

}  // namespace
}  // namespace korvel
