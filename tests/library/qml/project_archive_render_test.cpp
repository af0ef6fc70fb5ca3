// The archive page in both modes renders without a QML warning over loaded view models: the cloud
// page with its error line, one without version checks, and the device page with a conflict and a
// restored entry. The PNGs in the test output show what a user sees.
#include "library/project_archive_screen.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "support/async.h"
#include "support/render.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using Replies = std::map<std::string, Json>;

// Gives an api that answers from a fixed table. The key is the method, a space and the path, with
// "?archived" added whenever a query is present; what the query holds is not looked at. Leaving a
// route out of the table is how a test makes that request fail.
std::shared_ptr<KorvelApi> scripted(std::optional<std::string> workspace, Replies replies) {
  auto api = KorvelApi::create();
  api->workspace = std::move(workspace);
  // The table is copied into the hook, because the hook lives on in the returned api after this
  // function's own argument is gone.
  api->requestHook = [replies](std::string method, std::string path, std::optional<KorvelQuery> query,
                               Json) -> Task<Json> {
    const std::string key = method + " " + path + (query ? "?archived" : "");
    auto it = replies.find(key);
    if (it == replies.end()) throw ApiException("Korvel Cloud refused this change. Refresh and try again.");
    co_return it->second;
  };
  return api;
}

// A warning is a soft failure, so the picture is still saved for a look at what went wrong. A null
// image ends the helper before the save.
void shoot(ProjectArchiveScreen& page, const char* name, int width, int height) {
  QStringList warnings;
  const QImage image = testing::renderQml("/qt/qml/Korvel/ProjectArchivePage.qml", width, height,
                                          {{"page", QVariant::fromValue<QObject*>(&page)}}, &warnings,
                                          [](QQmlEngine&) {}, 300);  // the drawn icons paint on a later frame
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  ASSERT_FALSE(image.isNull());
  testing::savePng(image, QString("project-archive-%1.png").arg(name));
}

TEST(ProjectArchiveRender, CloudDeviceAndEmpty) {
  // The second project carries its revision as the text "two" instead of a number, which the first
  // block uses to bring up the error line by trying to remove it.
  const Json active = Json::array({{{"id", "tote"}, {"name", "Canvas Tote"}, {"scene", "Cozy home"}, {"revision", 2}},
                                   {{"id", "cam"}, {"name", "Pocket Vlog Camera"}, {"scene", "Desk / tech"},
                                    {"revision", "two"}}});
  const Json archived = Json::array({{{"id", "old"}, {"name", "Hydration Draft"}, {"revision", 4}},
                                     {{"id", "back"}, {"name", "Spring Mug"}, {"revision", 1}, {"restored_id", "m2"}}});
  {
    ProjectArchiveContext context;
    context.api = scripted("cloud:account",
                           {{"GET /projects", active}, {"GET /projects?archived", archived},
                            {"GET /config", Json{{"archive_revision_version", 1}}}});
    ProjectArchiveScreen page(std::move(context));
    testing::runTask(page.load());
    testing::runTask(page.remove(page.active()[1]));  // no usable revision: the error line
    ASSERT_FALSE(page.errorText().isEmpty());
    shoot(page, "1-cloud-error", 1180, 820);
  }
  {
    ProjectArchiveContext context;
    // The config route is left out here, so a request for it throws in the hook. The load must
    // still finish and leave a version notice on the page.
    context.api = scripted("cloud:account", {{"GET /projects", active}, {"GET /projects?archived", archived}});
    ProjectArchiveScreen page(std::move(context));
    testing::runTask(page.load());
    ASSERT_FALSE(page.versionNotice().isEmpty());
    shoot(page, "2-cloud-no-version-checks", 420, 820);
  }
  {
    ProjectArchiveContext context;
    // Without a workspace the page works from the device routes, which have their own archive and
    // conflict lists. Of the two archive entries, e1 has a null restored_id and e2 names p8-r.
    context.api = scripted(
        std::nullopt,
        {{"GET /projects", active},
         {"GET /project-archive",
          Json::array({{{"event_id", "e1"}, {"project_id", "p9"}, {"name", "Bottle"}, {"restored_id", nullptr}},
                       {{"event_id", "e2"}, {"project_id", "p8"}, {"name", "Lamp"}, {"restored_id", "p8-r"}}})},
         {"GET /project-archive/conflicts",
          Json::array({{{"id", "cam"}, {"reason", "Processing; removal deferred"}}})},
         {"GET /network/projects/tote", Json{{"revision", std::string(64, 'a')}}}});
    // Answers yes at once, so the removal goes on without a dialog that nobody could close here.
    context.confirm = [](ArchiveQuestion) -> Task<bool> { co_return true; };
    ProjectArchiveScreen page(std::move(context));
    testing::runTask(page.load());
    // The table has a revision for tote but no reply for a removal, so that request ends in the
    // hook's exception and its message has to reach the error text.
    testing::runTask(page.remove(page.active()[0]));  // the server refuses the removal
    ASSERT_FALSE(page.errorText().isEmpty());
    shoot(page, "3-device-conflict-error", 860, 820);
  }
  {
    ProjectArchiveContext context;
    context.api = scripted("cloud:account", {{"GET /projects", Json::array()},
                                             {"GET /projects?archived", Json::array()},
                                             {"GET /config", Json{{"archive_revision_version", 1}}}});
    ProjectArchiveScreen page(std::move(context));
    testing::runTask(page.load());
    shoot(page, "4-empty", 420, 700);
  }
}

}  // namespace
}  // namespace korvel
