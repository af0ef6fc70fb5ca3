// One frame of the entry wall: 35 textured, tilted perspective cards moved by one clock tick and
// rendered by an offscreen scene graph, beside a frame of the same window with no cards. Twice:
// through the software rasteriser, and through the OpenGL scene graph the app draws with.
// And the welcome screen left alone: the process's CPU time per second of wall clock while its
// window's own software render loop runs the wall, and while the wall is paused or its window hidden;
// beside it the floor, a plain window that paints the same tilted card images and the same shade
// with QPainter, at the wall's frame rate.
#include "cloud/ui/velto_wall.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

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

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void runEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Two seconds of the event loop an iteration: the wall seconds in all, the process's CPU seconds
// in `cpu`.
double timeEventLoop(benchmark::State& state, double& cpu) {
  double elapsed = 0;
  cpu = 0;
  for (auto _ : state) {
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runEventsFor(2000);
    cpu += processCpuSeconds() - cpuBefore;
    elapsed += double(clock.nsecsElapsed()) * 1e-9;
  }
  return elapsed;
}

enum class Idle { Moving, MovingUnlayered, Paused, Hidden };

// Each iteration lets the window's render loop run for two seconds of wall clock.
void runWelcome(benchmark::State& state, Idle idle) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/VeltoWelcome.qml")));
  WallScene scene;
  std::unique_ptr<QObject> made(component.createWithInitialProperties(
      {{QStringLiteral("deck"), QVariant::fromValue(&scene.deck)},
       {QStringLiteral("motionPaused"), idle == Idle::Paused}}));
  auto* root = qobject_cast<QQuickItem*>(made.get());
  if (root == nullptr) {
    state.SkipWithError(component.errorString().toStdString().c_str());
    return;
  }
  QQuickWindow window;
  window.resize(width, height);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(width, height));
  auto* wall = root->findChild<korvel::VeltoWallItem*>(QStringLiteral("veltoWall"));
  // Every card drawn tilted every frame, as before the cards had layers of their own.
  if (idle == Idle::MovingUnlayered) wall->setLayered(false);
  window.show();
  int frames = 0;
  QObject::connect(&window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
  runEventsFor(500);  // the first frames and the cards' images, before timing
  if (idle == Idle::Hidden) window.hide();
  runEventsFor(100);
  frames = 0;
  const int drawsBefore = wall->layerDraws();
  const int freshBefore = wall->freshLayers();
  double cpu = 0;
  const double elapsed = timeEventLoop(state, cpu);
  state.counters["cpuPerWallSecond"] = cpu / elapsed;
  state.counters["framesPerSecond"] = frames / elapsed;
  state.counters["layerDrawsPerSecond"] = (wall->layerDraws() - drawsBefore) / elapsed;
  state.counters["freshLayersPerSecond"] = (wall->freshLayers() - freshBefore) / elapsed;
  state.counters["nodeBuilds"] = wall->nodeBuilds();
  root->setParentItem(nullptr);
}

// The floor: each visible card drawn once, tilted, into an image of its own, then every frame the
// wall's background, the images at the whole pixels where the clock puts them and the shade over
// them, straight into the window's backing store. No scene graph, no redraws as the tilt drifts.
class PaintedWall final : public QRasterWindow {
 public:
  PaintedWall(const korvel::VeltoLayout& layout, QSize wall, bool wide) : layout_(layout), wall_(wall) {
    const korvel::VeltoWall cards = korvel::veltoWall(layout_, wall_.width(), wall_.height(), 0, 0);
    const QSize pixels(int(std::ceil(cards.cardWidth)), int(std::ceil(cards.cardHeight)));
    for (const korvel::VeltoCard& card : cards.cards) {
      const QTransform now =
          korvel::veltoFlatTransform(card.transform, cards.cardWidth, cards.cardHeight).toTransform();
      QSize size;
      drawn_.push_back(korvel::veltoLayerMap(now, cards.cardWidth, cards.cardHeight, size));
      QImage image(size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.setTransform(drawn_.back());
      p.drawImage(QRectF(0, 0, cards.cardWidth, cards.cardHeight),
                  korvel::veltoSampleImage(card.sample, pixels, QColor::fromRgba(korvel::kVeltoBackground)));
      images_.push_back(std::move(image));
    }
    shade_ = QImage(wall_, QImage::Format_ARGB32_Premultiplied);
    shade_.fill(Qt::transparent);
    QPainter p(&shade_);
    QLinearGradient g(0, 0, wide ? wall_.width() : 0, wide ? 0 : wall_.height());
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(wide ? 0.7 : 0.45, QColor(0, 0, 0, 89));
    g.setColorAt(1, QColor::fromRgba(korvel::kVeltoBackground));
    p.fillRect(shade_.rect(), g);
  }
  void tick(double seconds) {
    clock_ += seconds / korvel::kVeltoClockPeriodSeconds;
    update(QRect(QPoint(0, 0), wall_));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setClipRect(QRect(QPoint(0, 0), wall_));
    p.fillRect(QRect(QPoint(0, 0), wall_), QColor::fromRgba(korvel::kVeltoBackground));
    const korvel::VeltoWall cards = korvel::veltoWall(layout_, wall_.width(), wall_.height(), clock_, 0);
    for (size_t i = 0; i < cards.cards.size(); ++i) {
      if (!cards.cards[i].visible) continue;
      const QTransform now =
          korvel::veltoFlatTransform(cards.cards[i].transform, cards.cardWidth, cards.cardHeight).toTransform();
      p.drawImage(korvel::veltoLayerPlacement(drawn_[i], now, cards.cardWidth, cards.cardHeight).offset, images_[i]);
    }
    p.drawImage(QPoint(0, 0), shade_);
  }

 private:
  const korvel::VeltoLayout& layout_;
  QSize wall_;
  std::vector<QTransform> drawn_;
  std::vector<QImage> images_;
  QImage shade_;
  double clock_ = 0;
};

// The welcome screen's wall beside the panel, as `runWelcome` lays it out at this window size.
void runPaintedFloor(benchmark::State& state) {
  const QSize window(int(state.range(0)), int(state.range(1)));
  const bool wide = window.width() >= 780;
  const QSize wall(wide ? window.width() - std::min(window.width() * 49 / 100, 480) : window.width(), window.height());
  WallScene scene;
  PaintedWall painted(*scene.deck.layout(), wall, wide);
  painted.resize(window);
  painted.show();
  const int interval = korvel::veltoFrameIntervalMs(*scene.deck.layout(), wall.width(), wall.height());
  QTimer timer;
  timer.setInterval(interval);
  QElapsedTimer step;
  step.start();
  QObject::connect(&timer, &QTimer::timeout, [&] { painted.tick(step.restart() / 1000.0); });
  timer.start();
  runEventsFor(500);
  double cpu = 0;
  const double elapsed = timeEventLoop(state, cpu);
  state.counters["cpuPerWallSecond"] = cpu / elapsed;
  state.counters["framesPerSecond"] = 1000.0 / interval;
}

void BM_VeltoWallFrame(benchmark::State& state) { runSoftware(state, true); }
void BM_VeltoEmptyFrame(benchmark::State& state) { runSoftware(state, false); }
void BM_VeltoWallFrameOpenGl(benchmark::State& state) { runOpenGl(state, true); }
void BM_VeltoEmptyFrameOpenGl(benchmark::State& state) { runOpenGl(state, false); }
void BM_VeltoWelcomeCpuMoving(benchmark::State& state) { runWelcome(state, Idle::Moving); }
void BM_VeltoWelcomeCpuMovingUnlayered(benchmark::State& state) { runWelcome(state, Idle::MovingUnlayered); }
void BM_VeltoWelcomeCpuPaused(benchmark::State& state) { runWelcome(state, Idle::Paused); }
void BM_VeltoWelcomeCpuHidden(benchmark::State& state) { runWelcome(state, Idle::Hidden); }
void BM_VeltoWallPaintedFloor(benchmark::State& state) { runPaintedFloor(state); }

}  // namespace

BENCHMARK(BM_VeltoWallFrame)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeltoEmptyFrame)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeltoWallFrameOpenGl)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VeltoEmptyFrameOpenGl)->Args({1920, 1080})->Args({780, 900})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VeltoWelcomeCpuMoving)->Args({1180, 850})->Args({1920, 1080})->Args({779, 850})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VeltoWelcomeCpuMovingUnlayered)->Args({1180, 850})->Args({1920, 1080})->Args({779, 850})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VeltoWallPaintedFloor)->Args({1180, 850})->Args({1920, 1080})->Args({779, 850})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VeltoWelcomeCpuPaused)->Args({1180, 850})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VeltoWelcomeCpuHidden)->Args({1180, 850})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
