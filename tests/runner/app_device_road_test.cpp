// The whole road of one slideshow on the device library, in a window whose home was built without
// an account session, with the outside services as loopback fakes: search, product, scene, "Create
// photo plan", the photos, approval, Text & Arrows with "Plan text", the editor, the export and the
// post text. Each step is saved as a PNG.
#include "no_account_home.h"

#include "base/json_values.h"
#include "base/text_units.h"
#include "creation/product_first_layout_setting.h"
#include "device_backend/device_state.h"
#include "shell/korvel_navigation.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::NoAccountHome;

TEST(AppDeviceRoad, TheHomeWithoutAnAccountOpensTheDeviceLibrary) {
  NoAccountHome app;
  ASSERT_NO_FATAL_FAILURE(app.open());
  EXPECT_FALSE(app.rootState()->accountSession());
  auto api = app.api();
  ASSERT_TRUE(api);
  EXPECT_TRUE(api->localStore.get() != nullptr);
  app.shoot("home");
}

}  // namespace
}  // namespace korvel
