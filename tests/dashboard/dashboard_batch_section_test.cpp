// The Batch section's workspace as the dashboard hosts it: built while the section is open, left
// alone while it is closed, and current again as it opens, also for a reader of the dashboard's
// change that comes before the workspace's own listener.

#include "dashboard/dashboard_batch_review.h"
#include "dashboard_fixture.h"

#include <QSignalSpy>

namespace korvel::testing {
namespace {

Json batchProject(const std::string& id, double created) {
  Json p = project(id, created, 2);
  p["batch_mode"] = true;
  return p;
}

std::set<std::string> cardsOf(const BatchWorkspace& workspace) {
  std::set<std::string> ids;
  for (const ProjectList& group : workspace.lists().groups) ids.insert(text(*group->front(), "id"));
  return ids;
}

class BatchSectionHosting : public DashboardFixture {};

TEST_F(BatchSectionHosting, TheWorkspaceIsBuiltWhileItsSectionIsOpenAndCurrentAsItOpens) {
  reply = Json::array({batchProject("a", 1000)});
  start();
  runTask(model->refresh());
  processEvents();
  // A reader of the dashboard's change made before the section, as the page's own view is.
  std::optional<std::set<std::string>> readAsItOpened;
  std::unique_ptr<DashboardBatchReview> section;
  QObject::connect(model.get(), &DashboardModel::changed, [&] {
    if (section && model->fields().section == QStringLiteral("Batch") && !readAsItOpened)
      readAsItOpened = cardsOf(*section->shownWorkspace());
  });
  section = std::make_unique<DashboardBatchReview>(model.get(), DashboardBatchReviewEnvironment{});
  BatchWorkspace& workspace = *section->workspace();

  model->openSection(QStringLiteral("Batch"));
  processEvents();
  EXPECT_EQ(cardsOf(workspace), (std::set<std::string>{"a"}));
  ASSERT_TRUE(readAsItOpened);
  EXPECT_EQ(*readAsItOpened, (std::set<std::string>{"a"}));

  // Open: a change of the library shows at once.
  reply = Json::array({batchProject("a", 1000), batchProject("b", 1100)});
  runTask(model->refresh());
  processEvents();
  EXPECT_EQ(cardsOf(workspace), (std::set<std::string>{"a", "b"}));

  // Closed: changes build nothing; opened again, the workspace shows what stands then, also to the
  // reader that comes first.
  model->closeSection();
  processEvents();
  QSignalSpy built(&workspace, &BatchWorkspace::changed);
  reply = Json::array({batchProject("b", 1100), batchProject("c", 1200)});
  runTask(model->refresh());
  processEvents();
  EXPECT_EQ(built.size(), 0);
  readAsItOpened.reset();
  model->openSection(QStringLiteral("Batch"));
  processEvents();
  EXPECT_EQ(cardsOf(workspace), (std::set<std::string>{"b", "c"}));
  ASSERT_TRUE(readAsItOpened);
  EXPECT_EQ(*readAsItOpened, (std::set<std::string>{"b", "c"}));
}

}  // namespace
}  // namespace korvel::testing
