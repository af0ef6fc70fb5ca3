// One frame of the entry wall: 35 textured, tilted perspective cards moved by one clock tick and
// rendered by an offscreen scene graph, beside a frame of the same window with no cards. Twice:
// through the software rasteriser, and through the OpenGL scene graph the app draws with.
#include "cloud/ui/velto_wall.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

namespace {

struct WallScene {
  korvel::VeltoDeck deck;
  WallScene() {
    auto random = korvel::veltoRandom(3);
    deck.setLayout(std::make_shared<const korvel::VeltoLayout>(korvel::VeltoLayout::choose(*random, std::nullopt)), 0);
  }
};

void runSoftware(benchmark::State& state, bool withCards) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQuickWindow window;
  window.resize(width, height);
  WallScene scene;
  korvel::VeltoWallItem wall(window.contentItem());
  wall.setSize(QSizeF(width, height));
  if (withCards) wall.setDeck(&scene.deck);
  window.show();
  (void)window.grabWindow();  // textures made once, before timing
  for (auto _ : state) {
    wall.tick(1.0 / 60);
    QImage frame = window.grabWindow();
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["paintedCards"] = wall.paintedCards();
}

// The OpenGL scene graph into a texture of its own; glFinish makes the timing include the rasterising.
// Needs a platform with OpenGL and a process of its own, e.g. on Mesa's llvmpipe:
//   QT_QPA_PLATFORM=xcb xvfb-run -a korvel_bench --benchmark_filter=OpenGl
void runOpenGl(benchmark::State& state, bool withCards) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  QOpenGLContext context;
  QOffscreenSurface surface;
  if (!context.create()) {
    state.SkipWithError("no OpenGL context on this platform");
    return;
  }
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) {
    state.SkipWithError("the OpenGL context does not take an offscreen surface");
    return;
  }
  QOpenGLFunctions* gl = context.functions();
  GLuint target = 0;
  gl->glGenTextures(1, &target);
  gl->glBindTexture(GL_TEXTURE_2D, target);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl->glBindTexture(GL_TEXTURE_2D, 0);
  {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickRenderControl control;
    QQuickWindow window(&control);
    window.setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(&context));
    if (!control.initialize()) {
      // The scene graph's backend is fixed per process: run these frames apart from the software ones.
      state.SkipWithError("the OpenGL scene graph does not start (another backend already runs here)");
      return;
    }
    window.setRenderTarget(QQuickRenderTarget::fromOpenGLTexture(target, QSize(width, height)));
    window.resize(width, height);
    window.contentItem()->setSize(QSizeF(width, height));
    WallScene scene;
    korvel::VeltoWallItem wall(window.contentItem());
    wall.setSize(QSizeF(width, height));
    if (withCards) wall.setDeck(&scene.deck);
    auto frame = [&] {
      control.polishItems();
      control.beginFrame();
      control.sync();
      control.render();
      control.endFrame();
      gl->glFinish();
    };
    frame();  // textures made once, before timing
    for (auto _ : state) {
      wall.tick(1.0 / 60);
      frame();
    }
    state.counters["paintedCards"] = wall.paintedCards();
    state.counters["nodeBuilds"] = wall.nodeBuilds();
    state.SetLabel(reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER)));
  }
  context.makeCurrent(&surface);
  gl->glDeleteTextures(1, &target);
}

void BM_VeltoWallFrame(benchmark::State& state) { runSoftware(state, true); }
void BM_VeltoEmptyFrame(benchmark::State& state) { runSoftware(state, false); }
void BM_VeltoWallFrameOpenGl(benchmark::State& state) { runOpenGl(state, true); }
void BM_VeltoEmptyFrameOpenGl(benchmark::State& state) { runOpenGl(state, false); }

}  // namespace

BENCHMARK(BM_VeltoWallFrame)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeltoEmptyFrame)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeltoWallFrameOpenGl)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VeltoEmptyFrameOpenGl)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond)->UseRealTime();
