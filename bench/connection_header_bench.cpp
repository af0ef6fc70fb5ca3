// The connection header runs after every home frame: over an on-device library of 500 projects of
// 7 slides with 50 active Text & Arrows tasks. And the launch aperture painted per frame beside an
// empty frame of the same size.
#include "shell/aperture_shapes.h"
#include "shell/connection_header.h"
#include "support/fake_clock.h"
#include "support/fake_home_core.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

// In-memory library with fixed answers, so the header benchmark measures no disk or network work.
// The constructor builds 500 projects of 7 slides once, and the const overrides only hand that
// data out.
class DeviceLibrary final : public HeaderLibrary {
 public:
  DeviceLibrary() {
    for (int p = 0; p < 500; ++p) {
      Json slides = Json::array();
      for (int s = 0; s < 7; ++s) {
        // A few projects have work waiting, most are done.
        const char* status = p % 25 == 0 && s == 6 ? "queued" : "ready";
        slides.push_back(Json{{"id", "s" + std::to_string(s)}, {"status", status}, {"prompt", std::string(200, 'x')}});
      }
      Json project{{"id", "p" + std::to_string(p)}, {"name", "Project " + std::to_string(p)}, {"slides", slides}};
      // Projects 0, 50, up to 450 get this record, ten in all. Each also holds a queued slide,
      // since a multiple of 50 is a multiple of 25. The id must match the NAS peer below and the
      // key from activeExecutorKeys.
      if (p % 50 == 0) project["_network_execution"] = Json{{"kind", "nas"}, {"id", "nas-1"}};
      projects.push_back(std::move(project));
    }
    peerList = {HeaderPeer{.id = "nas-1", .identity = "nas-1", .name = "Attic NAS", .nas = true, .online = true},
                HeaderPeer{.id = "mac-1", .identity = "mac-1", .name = "Studio Mac", .nas = false, .online = true}};
    rows = {HeaderProcessor{.label = "This device", .kind = "device", .connected = true, .ready = true},
            HeaderProcessor{.label = "Attic NAS", .kind = "nas", .connected = true, .ready = true}};
  }
  std::vector<HeaderPeer> peers() const override { return peerList; }
  std::vector<std::string> activeExecutorKeys() const override { return {"nas-1"}; }
  std::vector<HeaderProcessor> processors() const override { return rows; }
  // Visits by reference, so the 200-character prompts are not copied into the measured time.
  bool forEachDeviceProject(const std::function<void(const Json&)>& visit) const override {
    for (const auto& p : projects) visit(p);
    return true;
  }
  KorvelActionDestination previewAction(const std::string&, const Json&, const Json&) const override { return {}; }
  std::optional<std::int64_t> revision() const override { return rev; }
  // Empty unless the benchmark sets it, which selects the scan-every-call case.
  std::optional<std::int64_t> rev;
  std::vector<Json> projects;
  std::vector<HeaderPeer> peerList;
  std::vector<HeaderProcessor> rows;
};

// state.range(0): 1 with a library revision (the scan is reused), 0 without (every call scans).
void BM_UpdateConnectionHeader500Projects(benchmark::State& state) {
  testing::FakeClock clock;
  testing::FakeHome home;
  KorvelRouteStack stack;
  stack.push(RouteOptions{}, {});
  KorvelNavigationController nav(stack, clock, nullptr);
  auto library = std::make_shared<DeviceLibrary>();
  // The value stays at 7 for the whole run, so no iteration sees a changed library.
  if (state.range(0)) library->rev = 7;
  std::vector<HeaderTask> tasks;
  // Odd i gives a "nas" task with the flag true, even i a "local" one with it false: 25 of each.
  for (int i = 0; i < 50; ++i) tasks.push_back(HeaderTask{i % 2 ? "nas" : "local", "Attic NAS", i % 2 == 1});
  auto api = KorvelApi::create();
  ConnectionHeaderContext c;
  c.navigation = [&] { return &nav; };
  c.home = &home;
  c.api = [&] { return api; };
  c.library = [&]() -> std::shared_ptr<HeaderLibrary> { return library; };
  // Returns the vector by value, so each call also copies the 50 tasks.
  c.activeTasks = [&] { return tasks; };
  // The callbacks capture locals by reference. Declared last, the header is destroyed before
  // anything they refer to.
  ConnectionHeader header(std::move(c));
  for (auto _ : state) header.updateConnectionHeader();
  state.SetLabel(nav.connectionLabel().toStdString());
}
BENCHMARK(BM_UpdateConnectionHeader500Projects)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Baseline for the aperture benchmark: same image size, format and fill, with a painter opened and
// closed every iteration.
void BM_EmptyFrame1180x850(benchmark::State& state) {
  QImage frame(1180, 850, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&frame);
    p.fillRect(frame.rect(), QColor::fromRgba(aperture::kLaunchBackground));
  }
}
BENCHMARK(BM_EmptyFrame1180x850)->Unit(benchmark::kMicrosecond);

void BM_ApertureFrame1180x850(benchmark::State& state) {
  QImage frame(1180, 850, QImage::Format_ARGB32_Premultiplied);
  double t = 0;
  for (auto _ : state) {
    QPainter p(&frame);
    p.fillRect(frame.rect(), QColor::fromRgba(aperture::kLaunchBackground));
    p.setRenderHint(QPainter::Antialiasing);
    std::array<double, 6> landing{};
    // The landing time wraps: t = 1008 is followed by 1024, which becomes 14. The t / 2700 below
    // keeps growing.
    for (int i = 0; i < 6; ++i) landing[i] = aperture::bladeLanding(i, std::fmod(t, 1010.0));
    // The last argument is about 827 (1454 / 2 + 100), more than the 737 or so from this centre to
    // the farthest corner.
    aperture::paintAperture(p, QPointF(590, 409), 1.32, t / 2700, landing, std::hypot(1180, 850) / 2 + 100);
    t += 16;
  }
}
BENCHMARK(BM_ApertureFrame1180x850)->Unit(benchmark::kMicrosecond);

}  // namespace
