// The App started as the executable starts it, offscreen over in-memory platform services and the
// fake clock, walked through a batch as a person would: "Explore offline demo", "Batch korvel",
// "Batch create", a pasted TikTok Shop link, "Load products" (the demo answers its first product),
// its option, two slideshows, "Queue batch" and "Queue photos". The sheet closes and the demo's
// library holds both slideshows under the setup's request ids. PNGs of the section, the loaded
// sheet and the dialog.
#include "runner/main_window.h"

#include "driven_app.h"

#include "api/korvel_api.h"
#include "base/json.h"
#include "base/text_units.h"
#include "batches/batch_composer.h"
#include "shell/connection_controller.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <QQuickItem>
#include <QTest>
#include <QtTest/qtestkeyboard.h>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::findVisible;

struct BatchWalk : testing::DrivenApp {
  int shot = 0;

  BatchWalk() { clickSettleMs = 80; }

  QQuickItem* named(const QString& name) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->objectName() == name; });
  }
  QQuickItem* labelled(const QString& text) const {
    return findVisible(root(), [&](QQuickItem* i) {
      const QString shown = i->property("text").toString().trimmed();
      return i->isEnabled() && (shown == text || shown.startsWith(text + QStringLiteral("  ")));
    });
  }
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("batch-compose-%1-%2.png").arg(++shot).arg(name));
  }
  KorvelRootState* rootState() const {
    KorvelRootState* found = nullptr;
    findVisible(root(), [&](QQuickItem* i) {
      if (!found) found = i->findChild<KorvelRootState*>("rootState", Qt::FindDirectChildrenOnly);
      return found != nullptr;
    });
    return found;
  }
  const HomeState& state() const { return rootState()->home()->state(); }
  BatchComposer* composer() const {
    QQuickItem* sheet = named("batchComposerSheet");
    return sheet ? qobject_cast<BatchComposer*>(sheet->property("sheet").value<QObject*>()) : nullptr;
  }
  void enterDemo() {
    testing::processEvents();
    ASSERT_TRUE(window->engine()->started());
    ASSERT_TRUE(runUntil([&] { return !named("launchLayer"); }));
    ASSERT_TRUE(runUntil([&] { return labelled("Log in") != nullptr || rootState() != nullptr; }));
    if (!rootState()) {
      click(labelled("Log in"));
      ASSERT_TRUE(runUntil([&] { return named("enter-demo-showcase") != nullptr; }));
      click(named("enter-demo-showcase"));  // "Explore offline demo"
      ASSERT_TRUE(runUntil([&] { return rootState() != nullptr; }));
    }
    ASSERT_TRUE(runUntil([&] { return !named("startupOverlay"); }));
    ASSERT_TRUE(runUntil([&] { return rootState()->home() && !rootState()->home()->draftRestorePending(); }));
  }
};

TEST(AppBatchComposer, DemoLinkQueuedAsTwoSlideshows) {
  BatchWalk app;
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  app.click(app.labelled("Batch korvel"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-create-dock") != nullptr; }));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-create")->isEnabled(); }));
  app.save("section");

  app.click(app.named("batch-create"));
  ASSERT_TRUE(app.runUntil([&] { return app.composer() != nullptr && !app.composer()->restoring(); }));
  BatchComposer* composer = app.composer();
  app.save("empty-sheet");

  app.click(app.named("batch-links"));
  for (char c : std::string("https://www.tiktok.com/view/product/1729000000000000001"))
    QTest::keyClick(app.window.get(), c);
  app.run(100);
  EXPECT_TRUE(composer->linksDirty());
  app.click(app.named("batch-load-products"));
  ASSERT_TRUE(app.runUntil([&] { return !composer->loading() && !composer->productRows().empty(); }));
  ASSERT_TRUE(composer->notice().isEmpty()) << composer->notice().toStdString();
  const BatchProduct& row = *composer->productRows()[0];
  ASSERT_TRUE(row.product.is_object());
  // Its option, as the field's list gives it, when it lists several.
  if (!row.ready()) {
    ASSERT_TRUE(app.named("batch-option-0"));
    ASSERT_TRUE(QMetaObject::invokeMethod(composer, "chooseOption", Q_ARG(int, 0), Q_ARG(int, 0)));
  }
  app.click(app.named("batch-more-0"));
  EXPECT_EQ(composer->productRows()[0]->copies, 2);
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-queue-plan")->isEnabled(); }));
  app.save("loaded-sheet");
  const std::string intent = composer->intent();

  app.click(app.named("batch-queue-plan"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("confirm-batch-plan") != nullptr; }));
  app.save("dialog");
  app.click(app.named("confirm-batch-plan"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batchComposerSheet") == nullptr; }));
  app.save("queued");

  // The queue sends both to the demo's back end, which makes each under its request id.
  auto api = app.rootState()->home()->connectionController()->api();
  std::set<std::string> made;
  ASSERT_TRUE(app.runUntil(
      [&] {
        made.clear();
        const Json listed = testing::runTask(api->get("/projects"));
        for (const Json& p : arr(listed))
          if (truth(p, "batch_mode") && text(p, "id").starts_with(intent)) made.insert(text(p, "id"));
        return made.size() == 2;
      },
      20000));
  EXPECT_EQ(made, (std::set<std::string>{intent + "-1-1", intent + "-1-2"}));
}

}  // namespace
}  // namespace korvel
