#include "photos/korvel_preview_preparer.h"

#include "preview_warm_up_fixture.h"

#include <QStringList>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::Cache;

class PreviewPreparerTest : public testing::WarmUpFixture {
 protected:
  PreviewPreparerTest() {
    KorvelPreviewPreparer::Environment environment;
    environment.cache = store.get();
    environment.budget = &budget;
    environment.scrolling = [this] { return scrolling; };
    preparer = std::make_unique<KorvelPreviewPreparer>(std::move(environment));
  }
  ~PreviewPreparerTest() override {
    preparer.reset();
    testing::spin(30);  // a refused turn is delivered on the event loop
  }

  // "project/slide" of each pending key, in plan order.
  std::vector<std::string> pendingSlides() const {
    std::vector<std::string> slides;
    for (const std::string& key : preparer->pendingKeys()) {
      const QStringList parts = QString::fromStdString(key).split('|');
      slides.push_back((parts[1] + "/" + parts[2]).toStdString());
    }
    return slides;
  }
  std::string planKeyOf(const std::string& project, const Json& s) const {
    return KorvelPreviewPreparer::planKey(api->imageCacheScope(), project, Cache::textOf(s["id"]),
                                          Cache::slideSignature(s));
  }

  bool scrolling = false;
  std::unique_ptr<KorvelPreviewPreparer> preparer;
};

std::vector<std::string> names(const std::vector<std::pair<int, int>>& slides) {
  std::vector<std::string> out;
  for (auto [p, s] : slides) out.push_back("p" + std::to_string(p) + "/p" + std::to_string(p) + "-s" + std::to_string(s));
  return out;
}

TEST_F(PreviewPreparerTest, ThePlanTakesTwelveProjectsCoversFirstAndTwentyFourSlides) {
  std::vector<std::pair<int, int>> twentyByFive;
  for (int p = 0; p < 12; ++p) twentyByFive.push_back({p, 0});
  for (int p = 0; p < 3; ++p)
    for (int s = 1; s < 5; ++s) twentyByFive.push_back({p, s});
  std::vector<std::pair<int, int>> forty;
  for (int s = 0; s < 24; ++s) forty.push_back({0, s});
  // The first project has no photo of the library: no cover place, yet one of the twelve.
  std::vector<Json> withoutPhotos;
  withoutPhotos.push_back(Json{{"id", "p0"}, {"slides", Json::array({Json{{"id", "x"}, {"asset", 7}}, Json{{"id", "y"}}})}});
  withoutPhotos.push_back(Json{{"name", "no id"}, {"slides", testing::warmProject("q", 5)["slides"]}});
  withoutPhotos.push_back(Json{{"id", "bad"}, {"slides", "not a list"}});
  for (int p = 3; p < 14; ++p) withoutPhotos.push_back(testing::warmProject("p" + std::to_string(p), 5));
  std::vector<std::pair<int, int>> skipped;
  for (int p = 3; p < 12; ++p) skipped.push_back({p, 0});
  for (int p = 3; p < 7; ++p)
    for (int s = 1; s < 5 && skipped.size() < 24; ++s) skipped.push_back({p, s});

  struct Case {
    const char* name;
    PreviewProjects projects;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"20 projects of 5", testing::warmProjects(20, 5), names(twentyByFive)},
      {"one project of 40", testing::warmProjects(1, 40), names(forty)},
      {"projects without photos", testing::listOf(withoutPhotos), names(skipped)},
  };
  for (const Case& c : cases) {
    preparer->update(api, c.projects);
    EXPECT_EQ(pendingSlides(), c.expected) << c.name;
    EXPECT_EQ(preparer->wanted().size(), c.expected.size()) << c.name;
  }
}

TEST_F(PreviewPreparerTest, ThePlanIdentityNamesTheLibraryItsGenerationAndEveryCandidate) {
  const PreviewProjects projects = testing::warmProjects(1, 2);
  const Json& slides = (*projects)[0]->at("slides");
  api->libraryRevision = 3;
  const std::string expected = "[\"" + api->imageCacheScope() + "\",3,[\"p0\",\"p0-s0\",\"" +
                               Cache::slideSignature(slides[0]) + "\"],[\"p0\",\"p0-s1\",\"" +
                               Cache::slideSignature(slides[1]) + "\"]]";
  EXPECT_EQ(preparer->planIdentity(*api, projects), expected);
}

TEST_F(PreviewPreparerTest, ADoneSlideIsNotRenderedAgainUntilItsContentChanges) {
  Json project = testing::warmProject("p", 1);
  preparer->update(api, testing::listOf({project}));
  ASSERT_TRUE(pump([&] { return preparer->done().size() == 1; }));
  EXPECT_EQ(rendered.size(), 1u);
  EXPECT_EQ(widths, std::vector<int>{1080});

  preparer->update(api, testing::listOf({project}));
  EXPECT_TRUE(preparer->pendingKeys().empty());
  project["slides"][0]["overlay_draft"] = Json{{"revision", 2}, {"layers", Json::array()}};
  preparer->update(api, testing::listOf({project}));
  EXPECT_EQ(preparer->pendingKeys(), std::vector<std::string>{planKeyOf("p", project["slides"][0])});
  ASSERT_TRUE(pump([&] { return rendered.size() == 2 && preparer->pendingKeys().empty(); }));
  EXPECT_EQ(preparer->done(), std::set<std::string>{planKeyOf("p", project["slides"][0])}) << "done keeps only wanted keys";
}

TEST_F(PreviewPreparerTest, ACloudLibraryEmptiesThePlanAtOnceAndALocalOneLaterSkipsWhatIsDone) {
  const PreviewProjects projects = testing::warmProjects(2, 1);
  preparer->update(api, testing::listOf({(*projects)[0]->get<Json>()}));
  ASSERT_TRUE(pump([&] { return preparer->done().size() == 1; }));
  auto cloud = KorvelApi::create();
  cloud->base = "https://cloud.example";
  cloud->token = "t";
  cloud->workspace = "cloud:w1";
  preparer->update(api, projects);
  ASSERT_EQ(preparer->pendingKeys().size(), 1u);
  preparer->update(cloud, projects);
  EXPECT_TRUE(preparer->pendingKeys().empty());
  EXPECT_TRUE(preparer->wanted().empty());
  preparer->update(api, projects);
  EXPECT_EQ(pendingSlides(), std::vector<std::string>{"p1/p1-s0"}) << "p0's cover stayed done";
}

TEST_F(PreviewPreparerTest, APauseDuringARenderPutsTheSlideBackUntilTheResume) {
  renderGate.emplace();
  const PreviewProjects projects = testing::warmProjects(1, 1);
  preparer->update(api, projects);
  ASSERT_TRUE(pump([&] { return rendered.size() == 1; }));
  EXPECT_TRUE(preparer->pendingKeys().empty()) << "taken";
  preparer->setPaused(true);
  renderGate->complete();
  renderGate.reset();
  ASSERT_TRUE(pump([&] { return preparer->pendingKeys().size() == 1 && !preparer->running(); }));
  EXPECT_TRUE(preparer->done().empty());
  for (int i = 0; i < 20; ++i) pump([] { return false; }, 5);
  EXPECT_TRUE(preparer->done().empty()) << "nothing runs while paused";
  preparer->setPaused(false);
  ASSERT_TRUE(pump([&] { return preparer->done().size() == 1; }));
  EXPECT_TRUE(preparer->pendingKeys().empty());
}

TEST_F(PreviewPreparerTest, ScrollingKeepsItWaitingInIdleSteps) {
  scrolling = true;
  preparer->update(api, testing::warmProjects(1, 1));
  for (int i = 0; i < 40; ++i) {
    clock.advance(KorvelPreviewPreparer::kIdleDelay);
    testing::processEvents();
  }
  EXPECT_TRUE(rendered.empty());
  EXPECT_EQ(preparer->pendingKeys().size(), 1u);
  scrolling = false;
  ASSERT_TRUE(pump([&] { return preparer->done().size() == 1; }));
}

TEST_F(PreviewPreparerTest, AFailedSlideIsTriedAgainOnlyInANewConnectionGeneration) {
  sizeOf = [](const std::string&) { return std::int64_t(0); };  // the render gives nothing
  const PreviewProjects projects = testing::warmProjects(1, 1);
  preparer->update(api, projects);
  ASSERT_TRUE(pump([&] { return preparer->failed().size() == 1; }));
  EXPECT_EQ(preparer->failed().begin()->second, 0);
  preparer->update(api, projects);
  EXPECT_TRUE(preparer->pendingKeys().empty());
  api->libraryRevision = 1;
  preparer->update(api, projects);
  EXPECT_EQ(preparer->pendingKeys().size(), 1u);
  ASSERT_TRUE(pump([&] { return rendered.size() == 2; }));
}

}  // namespace
}  // namespace korvel
