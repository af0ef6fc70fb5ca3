// The Profile tab and its dialogs rendered offscreen over the demo library, for looking at: the
// creator header, the pinned row and the grid led by the drafts folder, the Settings and Privacy
// lists, narrow and wide; "Make it yours", the TikTok link with an error, the pin picker, the grid
// pin pop-up, the pin sheet and the privacy explanation.
#include "dashboard_shots.h"

#include "dashboard/dashboard_profile.h"
#include "dashboard/dashboard_view.h"
#include "dashboard/profile_view.h"
#include "demo/korvel_showcase_backend.h"
#include "library/creator_profile_views.h"
#include "library/dashboard_projection.h"
#include "library/project_library.h"
#include "support/png_output.h"
#include "support/render.h"

namespace korvel::testing {
namespace {

// Drives the Profile tab and its dialogs through fixed states and renders them to images, with a
// few checks along the way. Page shots act on the fixture's shared model, so a test calls start()
// or startDemo() first and each shot begins from the state the previous one left. Dialog shots
// need no model: a test builds the dialog object on its stack, puts it in the wanted state and
// hands it to the QML component as "model".
class ProfileScreens : public DashboardShots {
 protected:
  // The events are processed after open() changes the model, so queued updates are delivered
  // before the view is captured.
  void shoot(const QString& name, const std::function<void(DashboardModel&)>& open) {
    shootSizes(QStringLiteral("profile"), name, {{420, 900}, {1180, 900}}, [&](DashboardView&) {
      open(*model);
      processEvents();
    }, 900);
  }
  // The backend, the demo flag and both service hooks are set before start(), so whatever start()
  // reads already comes from the demo.
  void startDemo() {
    installShowcaseBackend(*api);
    session->isDemo = true;
    services.demoSampleExports = [] { return KorvelShowcaseBackend::instance().sampleExports(); };
    services.demoProjectIds = [] {
      std::vector<std::string> ids;
      for (const Json* project : KorvelShowcaseBackend::instance().activeProjects()) ids.push_back(text(*project, "id"));
      return ids;
    };
    start();
    processEvents();
  }
  // A dialog's component alone over its model, at a phone's size.
  void shootDialog(const QString& name, const char* component, QObject* dialog, int width = 420, int height = 860) {
    QStringList warnings;
    // Time for an opening transition to end.
    const QImage image = renderQml(QStringLiteral("/qt/qml/Korvel/") + QString::fromLatin1(component), width, height,
                                   {{"model", QVariant::fromValue<QObject*>(dialog)}}, &warnings, [](QQmlEngine&) {},
                                   700);
    // A QML warning fails the test but still lets the image be saved, which helps in finding the
    // cause. A null image returns from this helper only, so the calling test goes on to its next
    // dialog.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    ASSERT_FALSE(image.isNull());
    savePng(image, QStringLiteral("profile-dialog-%1.png").arg(name));
  }
};

TEST_F(ProfileScreens, DemoProfileTab) {
  startDemo();
  ProfilePageView page(model.get(), [] { return 420.0; });
  model->selectTab(4);
  processEvents();
  EXPECT_EQ(page.header()["name"].toString(), "Maya Lin");
  EXPECT_GE(page.pins().size(), 2);
  // Selects tab 4 for the shots that follow too: they change only the profile tab on the same
  // model.
  shoot("slideshows", [](DashboardModel& m) { m.selectTab(4); });
  shoot("settings", [](DashboardModel& m) { m.selectProfileTab(1); });
  shoot("privacy", [](DashboardModel& m) { m.selectProfileTab(2); });
}

TEST_F(ProfileScreens, EmptyProfileTab) {
  start();
  processEvents();
  shoot("empty", [](DashboardModel& m) { m.selectTab(4); });
}

TEST_F(ProfileScreens, ProfileDialogs) {
  EditProfileDialog edit(QStringLiteral("Maya Lin"), 1, false, std::string("mayafinds"));
  edit.fail(QStringLiteral("Could not save your profile. Try again."));
  shootDialog("edit", kEditProfileComponent, &edit);
  LinkTikTokDialog link(QStringLiteral("@"));
  link.fail(QStringLiteral("Could not sync profile: A TikTok handle is required."));
  shootDialog("link", kLinkTikTokComponent, &link);

  // The third project has a product title but no name, so the naming function is also given a
  // project without that field.
  std::vector<ProjectRef> candidates = {makeProject({{"id", "a"}, {"name", "Desk lamp glow-up"}}),
                                        makeProject({{"id", "b"}, {"name", "Morning coffee kit"}}),
                                        makeProject({{"id", "c"}, {"product", {{"title", "Linen throw"}}}})};
  CreatorPinPicker picker(candidates, {"local:b"}, logicalProjectIdentity, korvelProjectName,
                          [](const Json&) { return QVariantMap(); });
  shootDialog("pin-picker", kPinPickerComponent, &picker);

  // Drops the six characters of "local:", so "local:a" becomes "Slideshow a". An origin shorter
  // than six characters would make substr throw.
  auto name = [](const std::string& origin) { return QString::fromStdString("Slideshow " + origin.substr(6)); };
  // Three slideshows are pinned and "local:d" is not among them. The rectangle ends at x 270 and y
  // 673, inside the 420 by 860 shot.
  ProfileGridPinMenu full({}, name, "local:d", {"local:a", "local:b", "local:c"}, QRectF(140, 500, 130, 173),
                          QStringLiteral("Desk lamp glow-up"));
  shootDialog("grid-pin-full", kGridPinComponent, &full);
  // The same slideshow and rectangle with just one pin taken, for comparison with the shot above.
  ProfileGridPinMenu pin({}, name, "local:d", {"local:a"}, QRectF(140, 500, 130, 173), QStringLiteral("Desk lamp glow-up"));
  shootDialog("grid-pin", kGridPinComponent, &pin);

  // One choice has a second line and the other an empty one, so both row forms appear in one shot.
  ProfileChoiceSheet sheet(QVariantList{
      QVariantMap{{"label", "Unpin slideshow"}, {"line", "Keeps the slideshow in your library"}, {"value", "remove"}},
      QVariantMap{{"label", "Move to first"}, {"line", ""}, {"value", "first"}}});
  shootDialog("pin-sheet", kProfileChoiceComponent, &sheet);
  ProfileTextDialog privacy(QStringLiteral("Your data & privacy"), profilePrivacyText(std::nullopt));
  shootDialog("privacy", kProfileTextComponent, &privacy);
}

}  // namespace
}  // namespace korvel::testing
