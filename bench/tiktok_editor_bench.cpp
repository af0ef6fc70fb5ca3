// The TikTok-style editor's drag step at export size beside the bare painting of the same
// callouts: a press hit test, one drag, the painter's new signature and a full paint of 20
// callouts of 180 characters at 1080 × 1920. Aim: under 8 ms a step. Then the step as the
// canvas takes it: the drag, the area it touched and the repaint of that area from the cached
// pictures, beside the floor of plain QImage text drawing of the same 20 captions; the canvas's
// first paint, which makes every picture, is reported with it. Beside them, the time the UI
// thread waits for the photo's full-size decode to come back from its worker.
#include "editors/ui/tiktok_overlay_editor_view.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/callout_painting.h"

#include <QBuffer>
#include <QFont>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

const QSizeF kFrame(1080, 1920);

CalloutList longCallouts(int count) {
  CalloutList list;
  for (int i = 0; i < count; ++i) {
    std::string text = "Callout " + std::to_string(i) + " ";
    while (text.size() < 180) text += "keeps drinks cold ";
    text.resize(180);
    PhotoCalloutOptions o;
    o.x = 0.2 + 0.03 * (i % 20);
    o.y = 0.2 + 0.03 * (i % 19);
    o.width = 0.6;
    o.size = 0.03;
    o.rotation = -8 + (i % 9) * 2;
    o.manualPlacement = true;
    o.arrow = CalloutArrow{QPointF(o.x, o.y + 0.05), QPointF(0.3, 0.6), QPointF(0.5, 0.7)};
    list.emplace_back(text, o);
  }
  return list;
}

std::unique_ptr<TiktokOverlayEditorView> viewOf(CalloutList layers) {
  TiktokEditorInputs in;
  in.base.layers = std::move(layers);
  auto view = std::make_unique<TiktokOverlayEditorView>(std::move(in));
  view->setCanvasSize(kFrame.width(), kFrame.height());
  return view;
}

// The floor: the same callouts painted once at export size.
void BM_TiktokPaintCalloutsFloor(benchmark::State& state) {
  const CalloutList list = longCallouts(20);
  QImage canvas(kFrame.toSize(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    paintCallouts(painter, kFrame, list);
  }
}
BENCHMARK(BM_TiktokPaintCalloutsFloor)->Unit(benchmark::kMillisecond);

// One step of a finger moving the last caption: press test, drag, signature and the paint.
void BM_TiktokDragStep(benchmark::State& state) {
  auto view = viewOf(longCallouts(20));
  CalloutEditor& core = view->core();
  const QPointF centre = calloutLayout(core.layers().back(), kFrame).center;
  QImage canvas(kFrame.toSize(), QImage::Format_ARGB32_Premultiplied);
  double step = 0.5;
  for (auto _ : state) {
    view->editor().startDrag(centre, kFrame);
    if (core.dragTarget() != "text") {
      state.SkipWithError("the press grabbed no caption");
      break;
    }
    core.drag(QPointF(step, 0), kFrame);
    step = -step;
    const QString signature = view->painterSignature();
    benchmark::DoNotOptimize(signature);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    TiktokEditorPainterItem::paintFrame(painter, kFrame, core.layers(), view->painterInputs());
    painter.end();
    view->editor().finishDrag();
  }
}
BENCHMARK(BM_TiktokDragStep)->Unit(benchmark::kMillisecond);

// The same step without the paint: what the editor itself adds to the painting.
void BM_TiktokDragStepWithoutPaint(benchmark::State& state) {
  auto view = viewOf(longCallouts(20));
  CalloutEditor& core = view->core();
  const QPointF centre = calloutLayout(core.layers().back(), kFrame).center;
  double step = 0.5;
  for (auto _ : state) {
    view->editor().startDrag(centre, kFrame);
    core.drag(QPointF(step, 0), kFrame);
    step = -step;
    benchmark::DoNotOptimize(view->painterSignature());
    view->editor().finishDrag();
  }
}
BENCHMARK(BM_TiktokDragStepWithoutPaint)->Unit(benchmark::kMillisecond);

// The floor: the same 20 texts drawn once with QPainter::drawText, wrapped at the same widths and
// turned like the captions, white on a 1080 × 1920 image.
void BM_TiktokPlainTextFloor(benchmark::State& state) {
  const CalloutList list = longCallouts(20);
  QImage canvas(kFrame.toSize(), QImage::Format_ARGB32_Premultiplied);
  QFont font(QStringLiteral("Inter"));
  font.setBold(true);
  font.setPixelSize(int(0.03 * kFrame.width()));
  for (auto _ : state) {
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (const PhotoCallout& c : list) {
      painter.save();
      painter.translate(c.x() * kFrame.width(), c.y() * kFrame.height());
      painter.rotate(c.rotation());
      const double w = c.width() * kFrame.width();
      painter.drawText(QRectF(-w / 2, -200, w, 400), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(c.text()));
      painter.restore();
    }
  }
}
BENCHMARK(BM_TiktokPlainTextFloor)->Unit(benchmark::kMillisecond);

// One step of a finger moving the last caption on the canvas itself: the drag, the painter's
// rebuild (which works out the area the caption left and entered) and the repaint of that area
// into the canvas's picture, from the cached caption pictures. The drag starts once, as a finger
// goes down once; the step moves it 6 px and back. Counters: the canvas's first paint (which asks
// the worker for every picture), how long the worker took, the longest UI-thread stretch meanwhile,
// the whole paint once the pictures are there, and the share of the frame a step repaints.
void BM_TiktokDragStepOnCanvas(benchmark::State& state) {
  auto view = viewOf(longCallouts(20));
  CalloutEditor& core = view->core();
  TiktokEditorPainterItem item;
  item.setSize(kFrame);
  item.setView(view.get());
  QImage canvas(kFrame.toSize(), QImage::Format_ARGB32_Premultiplied);
  const auto paintPending = [&] {
    const std::optional<QRectF> area = item.pendingRepaint();
    QPainter painter(&canvas);
    const QRect rect = area ? area->toAlignedRect() : QRect(QPoint(0, 0), kFrame.toSize());
    painter.setClipRect(rect);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    item.paint(&painter);
    return double(rect.width()) * rect.height();
  };
  // The first paint asks for every picture; they are made in the worker and drawn when they come.
  QElapsedTimer first;
  first.start();
  paintPending();
  const double firstPaint = first.nsecsElapsed() / 1e6;
  QElapsedTimer making;
  making.start();
  double longestTurn = 0;
  while (item.picturesPending() && making.elapsed() < 20000) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longestTurn = std::max(longestTurn, turn.nsecsElapsed() / 1e6);
  }
  const double picturesMs = making.nsecsElapsed() / 1e6;
  QElapsedTimer whole;
  whole.start();
  paintPending();
  const double wholePaint = whole.nsecsElapsed() / 1e6;
  const QPointF centre = calloutLayout(core.layers().back(), kFrame).center;
  view->editor().startDrag(centre, kFrame);
  if (core.dragTarget() != "text") {
    state.SkipWithError("the press grabbed no caption");
    return;
  }
  paintPending();  // the safe zones come with the press
  double step = 6, area = 0;
  std::int64_t steps = 0;
  for (auto _ : state) {
    core.drag(QPointF(step, 0), kFrame);
    step = -step;
    area += paintPending();
    ++steps;
  }
  view->editor().finishDrag();
  state.counters["first_paint_ms"] = firstPaint;
  state.counters["pictures_made_ms"] = picturesMs;
  state.counters["longest_turn_ms"] = std::max(longestTurn, firstPaint);
  state.counters["whole_paint_ms"] = wholePaint;
  state.counters["repainted_share"] = steps ? area / steps / (kFrame.width() * kFrame.height()) : 0;
}
BENCHMARK(BM_TiktokDragStepOnCanvas)->Unit(benchmark::kMillisecond);

// The decode of a 1080 × 1920 photo at its own size runs in a worker: what the UI thread spends
// is the hand-off and the result's arrival, measured as the longest gap between event-loop turns.
void BM_TiktokFullSizeDecodeUiStall(benchmark::State& state) {
  QImage photo(1080, 1920, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); x += 8) photo.setPixel(x, y, qRgb(x % 255, y % 255, (x + y) % 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "JPEG", 90);
  auto view = viewOf({});
  double worst = 0;
  for (auto _ : state) {
    EditorPhotoItem item;
    item.setFullSize(true);
    item.setSize(QSizeF(360, 640));
    QElapsedTimer total;
    total.start();
    item.setPhotoBytes(bytes);
    QElapsedTimer turn;
    turn.start();
    double longest = 0;
    while (item.decodedWidth() == 0 && total.elapsed() < 5000) {
      turn.restart();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      longest = std::max(longest, turn.nsecsElapsed() / 1e6);
    }
    if (item.decodedWidth() != 1080) state.SkipWithError("the photo was not decoded at its own size");
    worst = std::max(worst, longest);
    state.SetIterationTime(total.nsecsElapsed() / 1e9);
  }
  state.counters["ui_stall_ms"] = worst;
}
BENCHMARK(BM_TiktokFullSizeDecodeUiStall)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
