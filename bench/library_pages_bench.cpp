// A keystroke in the library's search filters the slideshow list and rebuilds the photo library over
// the whole list; a footer reads the media size out of a packet of every asset of a project. Both
// beside their floors: a plain lower-case scan of the same texts, and the reply's JSON parse.
#include "library/dashboard_labels.h"
#include "library/dashboard_projection.h"
#include "library/korvel_activity.h"
#include "library/library_text.h"
#include "library/project_library.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace korvel;

constexpr int kProjects = 2000;
constexpr int kSlides = 10;

ProjectList library() {
  std::vector<ProjectRef> records;
  for (int p = 0; p < kProjects; ++p) {
    Json slides = Json::array();
    for (int s = 0; s < kSlides; ++s)
      slides.push_back(Json{{"id", "s" + std::to_string(s)},
                            {"status", "complete"},
                            {"title", "Morning routine " + std::to_string(s)},
                            {"asset", "assets/" + std::to_string(p) + "-" + std::to_string(s) + ".png"},
                            {"grid_version", "g1"}});
    records.push_back(makeProject(Json{{"id", "p" + std::to_string(p)},
                                       {"name", "Serum bottle " + std::to_string(p)},
                                       {"product", {{"title", "Glow serum"}}},
                                       {"scene", p % 3 == 0 ? "Red kitchen" : "Bathroom shelf"},
                                       {"created", 1700000000 - p},
                                       {"slides", std::move(slides)}}));
  }
  return makeProjectList(std::move(records));
}

void BM_LibraryKeystroke(benchmark::State& state) {
  const ProjectList projects = library();
  for (auto _ : state) {
    benchmark::DoNotOptimize(filterProjects(projects, "red serum"));
    benchmark::DoNotOptimize(libraryPhotos(projects, "red kitchen"));
  }
}
BENCHMARK(BM_LibraryKeystroke)->Unit(benchmark::kMillisecond);

// The floor: lower-casing the texts the two searches read and looking for the query once each.
void BM_LowerCaseScanFloor(benchmark::State& state) {
  const ProjectList projects = library();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const ProjectRef& project : *projects) {
      const std::string name = text(*project, "name") + " " + text(*project, "scene");
      hits += korvelLowerText(name).find("red") != std::string::npos;
      for (const Json& slide : arr(field(*project, "slides")))
        hits += korvelLowerText(name + " " + text(slide, "title")).find("red kitchen") != std::string::npos;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_LowerCaseScanFloor)->Unit(benchmark::kMillisecond);

std::pair<Json, std::string> packet(int assets) {
  Json slides = Json::array();
  Json entries = Json::object();
  for (int i = 0; i < assets; ++i) {
    const std::string path = "assets/" + std::to_string(i) + ".png";
    slides.push_back(Json{{"id", "s" + std::to_string(i)}, {"asset", path}});
    entries[path] = Json{{"size", 250000 + i}, {"digest", std::string(64, "0123456789abcdef"[i % 16])}};
  }
  Json project{{"id", "p1"}, {"updated", 1700000000}, {"slides", slides}};
  Json reply{{"project", project}, {"assets", entries}};
  return {project, reply.dump()};
}

void BM_DashboardMediaBytes(benchmark::State& state) {
  const auto [project, body] = packet(1000);
  const Json reply = Json::parse(body);
  for (auto _ : state) benchmark::DoNotOptimize(dashboardMediaBytes(reply, project));
}
BENCHMARK(BM_DashboardMediaBytes)->Unit(benchmark::kMillisecond);

void BM_MediaReplyParseFloor(benchmark::State& state) {
  const auto [project, body] = packet(1000);
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(body));
}
BENCHMARK(BM_MediaReplyParseFloor)->Unit(benchmark::kMillisecond);

}  // namespace
