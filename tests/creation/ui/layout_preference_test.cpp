// The product-first layout's tile and the home's layout control: the switch follows the setting,
// is frozen while a change is saved, tells of a refusal only while shown, and is enabled only
// after the saved setup was restored; the control and its failed restore rendered to PNG.
#include "creation/ui/layout_preference_view.h"

#include "../fake_creation_host.h"
#include "support/render.h"
#include "views/ui/quick_scene.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::GatedPreferenceStore;
using testing::QuickScene;

struct Tile {
  std::shared_ptr<GatedPreferenceStore> store = std::make_shared<GatedPreferenceStore>();
  std::shared_ptr<ProductFirstLayoutSetting> setting =
      std::make_shared<ProductFirstLayoutSetting>([s = store] { return s; });
  std::vector<QString> toasts;
  LayoutPreferenceControl control{setting, [this](const LayoutTileToast& t) { toasts.push_back(t.title); }};
  ProductFirstLayoutSettingTile& tile = control.tile();
};

TEST(LayoutPreferenceControl, TheTileWaitsForTheRestoreAndThenTurnsTheSetting) {
  Tile t;
  t.tile.setShown(true);
  t.tile.toggle(true);  // before the restore: refused
  EXPECT_FALSE(t.setting->value());
  t.control.restored(true, {});
  EXPECT_TRUE(t.control.restoreText().isEmpty());

  t.store->hold();
  t.tile.toggle(true);
  EXPECT_FALSE(t.tile.switchEnabled());  // saving
  t.tile.toggle(false);                  // a second turn while saving is ignored
  t.store->release();
  QCoreApplication::processEvents();
  EXPECT_TRUE(t.setting->value());
  EXPECT_TRUE(t.tile.switchEnabled());
  EXPECT_TRUE(t.store->values.value(kProductFirstLayoutKey).toBool());
  EXPECT_TRUE(t.toasts.empty());
}

TEST(LayoutPreferenceControl, ARefusedChangeKeepsTheValueAndToastsOnlyWhileShown) {
  for (bool shown : {true, false}) {
    Tile t;
    t.control.restored(true, {});
    t.tile.setShown(shown);
    t.store->answer = false;
    t.tile.toggle(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.tile.value());
    EXPECT_EQ(t.toasts, shown ? std::vector<QString>{"Layout preference not saved"} : std::vector<QString>{});
  }
}

TEST(LayoutPreferenceControl, AFailedRestoreSaysWhyAndKeepsTheTileOff) {
  Tile t;
  t.control.restored(false, {});
  EXPECT_EQ(t.control.restoreText(), kLayoutRestoreFailed);
  EXPECT_FALSE(t.tile.switchEnabled());
  t.control.restored(false, QStringLiteral("The saved setup is damaged."));
  EXPECT_EQ(t.control.restoreText(), "The saved setup is damaged.");

  for (QSize size : {QSize(1180, 850), QSize(420, 600)}) {
    for (bool ok : {true, false}) {
      Tile shown;
      shown.control.restored(ok, {});
      QuickScene scene(R"(
Rectangle {
    property alias control: c.control
    color: KorvelTheme.pageBackground
    KorvelLayoutPreferenceControl { id: c; x: 20; y: 20; width: parent.width - 40 }
})", size);
      scene.root->setProperty("control", QVariant::fromValue<QObject*>(&shown.control));
      scene.frames();
      EXPECT_TRUE(shown.tile.shown());
      QQuickItem* toggle = scene.item("product-first-horizontal-layout-switch");
      ASSERT_TRUE(toggle);
      EXPECT_EQ(toggle->isEnabled(), ok);
      testing::savePng(testing::renderWindow(scene.window),
                       QStringLiteral("layout-tile-%1-%2x%3.png").arg(ok ? "enabled" : "restore-failed")
                           .arg(size.width()).arg(size.height()));
    }
  }
}

}  // namespace
}  // namespace korvel
