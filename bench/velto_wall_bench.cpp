// One frame of the entry wall: 35 textured, tilted perspective cards moved by one clock tick and
// rendered by an offscreen scene graph, beside a frame of the same window with no cards.
#include "cloud/ui/velto_wall.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

namespace {

void runWall(benchmark::State& state, bool withCards) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQuickWindow window;
  window.resize(width, height);
  korvel::VeltoDeck deck;
  auto random = korvel::veltoRandom(3);
  deck.setLayout(std::make_shared<const korvel::VeltoLayout>(korvel::VeltoLayout::choose(*random, std::nullopt)), 0);
  korvel::VeltoWallItem wall(window.contentItem());
  wall.setSize(QSizeF(width, height));
  if (withCards) wall.setDeck(&deck);
  window.show();
  (void)window.grabWindow();  // textures made once, before timing
  for (auto _ : state) {
    wall.tick(1.0 / 60);
    QImage frame = window.grabWindow();
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["paintedCards"] = wall.paintedCards();
}

void BM_VeltoWallFrame(benchmark::State& state) { runWall(state, true); }
void BM_VeltoEmptyFrame(benchmark::State& state) { runWall(state, false); }

}  // namespace

BENCHMARK(BM_VeltoWallFrame)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeltoEmptyFrame)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond);
