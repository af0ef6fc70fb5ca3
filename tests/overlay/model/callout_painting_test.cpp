#include "overlay/model/callout_painting.h"

#include "overlay/model/callout_layout.h"
#include "runtime/short_lived_worker.h"

#include "support/async.h"
#include "support/png_output.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

namespace korvel {
namespace {

// A photo-like backdrop: a soft vertical gradient with a darker product shape in the middle.
QImage photo(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(196, 170, 140));
  sky.setColorAt(1, QColor(120, 96, 80));
  p.fillRect(image.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(70, 110, 150));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(width * 0.3, height * 0.35, width * 0.4, height * 0.45), width * 0.05, width * 0.05);
  return image;
}

QImage flat(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(128, 128, 128));
  return image;
}

QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QImage render(const QImage& image, const std::vector<PhotoCallout>& callouts) {
  return QImage::fromData(testing::runTask(renderPhotoCallouts(png(image), callouts)));
}

// The rectangle of pixels that differ from the flat grey backdrop.
QRect paintedArea(const QImage& image) {
  QRect area;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0x808080) area |= QRect(x, y, 1, 1);
  return area;
}

std::vector<PhotoCallout> sampleCallouts() {
  return {
      PhotoCallout("Leakproof lid", {.x = 0.3, .y = 0.27, .width = 0.5, .size = 0.07, .rotation = -8,
                                     .arrow = CalloutArrow{QPointF(0.3, 0.31), QPointF(0.22, 0.42),
                                                           QPointF(0.4, 0.45)}}),
      PhotoCallout("Keeps drinks cold for 24 hours",
                   {.x = 0.5, .y = 0.75, .width = 0.6, .size = 0.055, .rotation = 5,
                    .arrow = CalloutArrow{QPointF(0.5, 0.68), QPointF(0.72, 0.62), QPointF(0.6, 0.55)}}),
      PhotoCallout("Dishwasher safe", {.x = 0.7, .y = 0.3, .width = 0.4, .size = 0.05, .rotation = 7}),
  };
}

TEST(RenderPhotoCallouts, PaintsTheHouseStyleOnAPhoto) {
  QImage out = render(photo(1080, 1920), sampleCallouts());
  ASSERT_EQ(out.size(), QSize(1080, 1920));
  QString path = testing::savePng(out, "callouts_on_photo.png");
  SCOPED_TRACE(path.toStdString());

  // White text body, black outline around it, white arrow body.
  CalloutLayout layout = calloutLayout(sampleCallouts()[0], kPortraitFrame);
  QRectF box = layout.bounds();
  int white = 0, black = 0;
  for (int y = int(box.top()); y < int(box.bottom()); ++y)
    for (int x = int(box.left()); x < int(box.right()); ++x) {
      QRgb c = out.pixel(x, y);
      if (qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245) ++white;
      if (qRed(c) < 10 && qGreen(c) < 10 && qBlue(c) < 10) ++black;
    }
  EXPECT_GT(white, 500);
  EXPECT_GT(black, 500);
  QPointF onShaft = photoPoint(sampleCallouts()[1].arrow()->pointAt(0.5), kPortraitFrame);
  EXPECT_EQ(out.pixel(onShaft.toPoint()) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(RenderPhotoCallouts, EverythingScalesWithThePhoto) {
  std::vector<PhotoCallout> callouts = {sampleCallouts()[0]};
  QImage small = render(flat(1080, 1920), callouts);
  QImage large = render(flat(2160, 3840), callouts);
  ASSERT_EQ(large.size(), QSize(2160, 3840));
  QRect a = paintedArea(small), b = paintedArea(large);
  ASSERT_FALSE(a.isEmpty());
  EXPECT_NEAR(b.left(), 2 * a.left(), 3);
  EXPECT_NEAR(b.top(), 2 * a.top(), 3);
  EXPECT_NEAR(b.width(), 2 * a.width(), 4);
  EXPECT_NEAR(b.height(), 2 * a.height(), 4);
}

TEST(PaintCallouts, HighDensityCanvasesMatchPlainOnesOfTheSamePixelSize) {
  // A preview on a high-density screen paints in logical units onto twice as many pixels.
  auto paintOn = [](QImage image, QSizeF frame) {
    image.fill(QColor(128, 128, 128));
    QPainter p(&image);
    paintCallouts(p, frame, sampleCallouts());
    p.end();
    image.setDevicePixelRatio(1);
    return image;
  };
  QImage dense(1080, 1920, QImage::Format_ARGB32_Premultiplied);
  dense.setDevicePixelRatio(2);
  QImage a = paintOn(dense, QSizeF(540, 960));
  QImage b = paintOn(QImage(1080, 1920, QImage::Format_ARGB32_Premultiplied), QSizeF(1080, 1920));
  int differing = 0, painted = 0;
  for (int y = 0; y < 1920; ++y)
    for (int x = 0; x < 1080; ++x) {
      QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
      painted += (pb & 0xFFFFFF) != 0x808080;
      differing += std::abs(qRed(pa) - qRed(pb)) > 24;
    }
  EXPECT_GT(painted, 10000);
  EXPECT_LT(differing, painted / 100);
}

TEST(RenderPhotoCallouts, LaterCalloutsPaintOverEarlierOnes) {
  // A long horizontal arrow through the middle of another callout's caption.
  PhotoCallout caption("MMMMMM", {.x = 0.4, .y = 0.3, .width = 0.68, .size = 0.08, .rotation = 0});
  PhotoCallout arrow("", {.x = 0.4, .y = 0.3, .rotation = 0,
                          .arrow = CalloutArrow{QPointF(0.1, 0.3), QPointF(0.4, 0.3), QPointF(0.7, 0.3)}});
  QImage arrowLast = render(flat(1080, 1920), {caption, arrow});
  QImage captionLast = render(flat(1080, 1920), {arrow, caption});
  QRectF box = calloutLayout(caption, kPortraitFrame).bounds();
  int y = int(0.3 * 1920);
  int blackUnderArrow = 0, blackOverArrow = 0;
  for (int x = int(box.left()); x < int(box.right()); ++x) {
    blackUnderArrow += qRed(arrowLast.pixel(x, y)) < 40;
    blackOverArrow += qRed(captionLast.pixel(x, y)) < 40;
  }
  EXPECT_EQ(blackUnderArrow, 0);
  EXPECT_GT(blackOverArrow, 20);
}

TEST(RenderPhotoCallouts, BlankCaptionKeepsItsArrowAndNoCalloutsKeepThePhoto) {
  QImage plain = flat(540, 960);
  EXPECT_TRUE(paintedArea(render(plain, {})).isEmpty());
  PhotoCallout onlyArrow("   ", {.arrow = CalloutArrow{QPointF(0.2, 0.3), QPointF(0.3, 0.4), QPointF(0.5, 0.5)}});
  QRect area = paintedArea(render(plain, {onlyArrow}));
  EXPECT_FALSE(area.isEmpty());
  EXPECT_GT(area.top(), int(0.28 * 960));  // no caption drawn above the arrow's tail
}

// The callouts are painted onto the decoded photo itself, whatever its pixel format: colour
// callouts on a grey or palette photo, and a photo's transparency kept where nothing is painted.
TEST(RenderPhotoCallouts, PaintsOnPhotosOfEveryPixelFormat) {
  QImage translucent(540, 960, QImage::Format_ARGB32);
  translucent.fill(qRgba(40, 160, 90, 100));
  QImage palette = photo(540, 960).convertToFormat(QImage::Format_Indexed8);
  const struct {
    const char* name;
    QImage photo;
    bool alpha;
  } cases[] = {
      {"opaque", photo(540, 960), false},
      {"translucent", translucent, true},
      {"grey", photo(540, 960).convertToFormat(QImage::Format_Grayscale8), false},
      {"palette", palette, false},
  };
  const PhotoCallout arrowOnly("", {.arrow = CalloutArrow{QPointF(0.2, 0.3), QPointF(0.3, 0.4), QPointF(0.5, 0.5)}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage source = QImage::fromData(png(c.photo));
    const QImage out = render(c.photo, {sampleCallouts()[0], arrowOnly});
    ASSERT_EQ(out.size(), QSize(540, 960));
    EXPECT_EQ(out.hasAlphaChannel(), c.alpha);
    // Untouched corner: the photo's own pixel, alpha included (premultiplying rounds a little).
    const QRgb kept = out.pixel(2, 950), was = source.pixel(2, 950);
    EXPECT_EQ(qAlpha(kept), qAlpha(was));
    EXPECT_NEAR(qRed(kept), qRed(was), 2);
    EXPECT_NEAR(qGreen(kept), qGreen(was), 2);
    EXPECT_NEAR(qBlue(kept), qBlue(was), 2);
    // The white caption fill lands in colour on every format.
    int white = 0;
    for (int y = 0; y < 960; ++y)
      for (int x = 0; x < 540; ++x) white += qAlpha(out.pixel(x, y)) == 255 && (out.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 200);
  }
}

// A render runs on a thread of Qt's global pool while that pool has room, where Qt paints its fills
// in place, else on a thread of its own, where Qt hands pieces of them to the pool: the same bytes
// either way, and a render left to its own thread does not wait for the pool's other work.
TEST(RenderPhotoCallouts, OnAPoolThreadOrItsOwnARenderGivesTheSameBytes) {
  const QByteArray source = png(photo(1080, 1920));
  std::atomic<int> onPoolThreads{0};
  setShortLivedWorkerProbe([&](const QString&) { onPoolThreads += QThreadPool::globalInstance()->contains(QThread::currentThread()); });
  const QByteArray pooled = testing::runTask(renderPhotoCallouts(source, sampleCallouts()));
  ASSERT_FALSE(pooled.isEmpty());
  EXPECT_EQ(onPoolThreads.load(), 1);

  QThreadPool* pool = QThreadPool::globalInstance();
  const int threads = pool->maxThreadCount();
  // One thread of three busy leaves too little room: the render takes a thread of its own.
  pool->setMaxThreadCount(3);
  QSemaphore release;
  std::atomic<int> ended{0};
  for (int i = 0; i < 1; ++i)
    pool->start([&] {
      release.tryAcquire(1, 20'000);
      ++ended;
    });
  const QByteArray alone = testing::runTask(renderPhotoCallouts(source, sampleCallouts()));
  EXPECT_EQ(ended.load(), 0) << "the render waited for the pool's other work";
  release.release(1);
  pool->waitForDone();
  pool->setMaxThreadCount(threads);
  setShortLivedWorkerProbe(nullptr);
  EXPECT_EQ(onPoolThreads.load(), 1) << "the second render ran on a pool thread";
  EXPECT_EQ(alone, pooled);
}

TEST(RenderPhotoCallouts, BytesThatAreNoImageFail) {
  EXPECT_THROW(testing::runTask(renderPhotoCallouts(QByteArray("not an image"), {})), std::runtime_error);
}

// The arrows' shadow blur against the plain two-pass blur it replaced (each pass walking one line
// at a time, terms past the edge skipped): the same bytes for masks wider and narrower than the
// kernel, sharp and soft, dense or set only along a thin diagonal band with empty rows and ends
// (as an arrow's ribbon lies in its box) or empty, so no shadow changes by a level.
TEST(BlurMask, GivesThePlainTwoPassBlursBytes) {
  const auto plain = [](QImage mask, double sigma) {
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(2 * radius + 1);
    float total = 0;
    for (int k = -radius; k <= radius; ++k) total += kernel[k + radius] = float(std::exp(-k * k / (2 * sigma * sigma)));
    for (float& w : kernel) w /= total;
    const auto pass = [&](const uchar* in, uchar* out, int count, int length, int lineStride, int step) {
      for (int line = 0; line < count; ++line)
        for (int i = 0; i < length; ++i) {
          float sum = 0;
          for (int k = -radius; k <= radius; ++k)
            if (i + k >= 0 && i + k < length) sum += kernel[k + radius] * in[line * lineStride + (i + k) * step];
          out[line * lineStride + i * step] = uchar(std::min(sum + 0.5f, 255.0f));
        }
    };
    QImage scratch(mask.size(), QImage::Format_Alpha8);
    const int stride = int(mask.bytesPerLine());
    pass(mask.constBits(), scratch.bits(), mask.height(), mask.width(), stride, 1);
    for (int x = 0; x < mask.width(); ++x) pass(scratch.constBits() + x, mask.bits() + x, 1, mask.height(), 0, stride);
    return mask;
  };
  // band: 0 every pixel may be set, > 0 only those that near the diagonal, < 0 none.
  const struct Case {
    int width, height;
    double sigma;
    int band = 0;
  } cases[] = {{1, 1, 0.9},       {1, 30, 0.9},       {30, 1, 0.9},      {5, 4, 2.7},     {173, 91, 0.9},
               {64, 200, 1.8},    {40, 33, 0.25},     {173, 91, 0.9, 6}, {64, 200, 2.7, 3}, {30, 30, 2.7, 1},
               {12, 50, 2.7, 2},  {40, 40, 0.9, -1}};
  QRandomGenerator random(7);
  for (const Case& c : cases) {
    QImage mask(c.width, c.height, QImage::Format_Alpha8);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const bool may = c.band == 0 || (c.band > 0 && y % 5 != 2 && std::abs(x - y * c.width / c.height) < c.band);
        mask.scanLine(y)[x] = !may || random.bounded(4u) == 0 ? 0 : uchar(random.bounded(256u));
      }
    QImage blurred = mask.copy();
    detail::blurMask(blurred, c.sigma);
    EXPECT_EQ(blurred, plain(mask, c.sigma)) << c.width << " x " << c.height << ", sigma " << c.sigma;
  }
}

TEST(CalloutPainter, RepaintsOnlyWhenTheCalloutsChange) {
  CalloutPainter painter;
  EXPECT_FALSE(painter.setCallouts({}));
  std::vector<PhotoCallout> callouts = sampleCallouts();
  EXPECT_TRUE(painter.setCallouts(callouts));
  std::vector<PhotoCallout> copies;
  for (const PhotoCallout& c : callouts) copies.push_back(c.copy());
  EXPECT_FALSE(painter.setCallouts(copies));
  copies[1].setX(0.51);
  EXPECT_TRUE(painter.setCallouts(copies));
}

// Paints `callouts` on a flat 540 x 960 canvas through `sprites`, waiting for their pictures.
QImage paintThrough(CalloutSprites& sprites, const std::vector<PhotoCallout>& callouts, QRect clip = {}) {
  QImage canvas = flat(540, 960).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const auto once = [&] {
    QPainter p(&canvas);
    if (!clip.isNull()) p.setClipRect(clip);
    sprites.paint(p, QSizeF(540, 960), callouts);
  };
  once();
  if (!sprites.complete()) {
    EXPECT_TRUE(testing::spinUntil([&] { return !sprites.building(); }, 20000));
    canvas = flat(540, 960).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    once();
  }
  return canvas;
}

int differingPixels(const QImage& a, const QImage& b, int tolerance) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
      differing += std::abs(qRed(pa) - qRed(pb)) > tolerance || std::abs(qBlue(pa) - qBlue(pb)) > tolerance;
    }
  return differing;
}

TEST(CalloutTextPainter, GlyphByGlyphPaintsWhatTheWholeOutlinePaints) {
  // Two turned lines, drawn the way the export draws a caption, against its whole outline at once.
  const CalloutTextPainter text = layoutCalloutText("Keeps drinks cold for 24 hours", 65, 560);
  ASSERT_EQ(text.lineCount(), 2);
  const QPointF origin(-text.size().width() / 2, -text.size().height() / 2);
  auto drawn = [&](bool whole) {
    QImage image = flat(800, 400);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(400, 200);
    p.rotate(-7);
    if (whole) {
      p.strokePath(text.glyphs().translated(origin), QPen(Qt::black, 6.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.fillPath(text.glyphs().translated(origin), Qt::white);
    } else {
      text.paintOutline(p, origin, Qt::black, 6.8);
      text.paint(p, origin, Qt::white);
    }
    return image;
  };
  const QImage whole = drawn(true), glyphs = drawn(false);
  const QRect area = paintedArea(whole);
  ASSERT_GT(area.width(), 400);
  EXPECT_EQ(paintedArea(glyphs), area);
  // Only the soft edge where two neighbours' outlines cross may come out a shade apart.
  EXPECT_LT(differingPixels(whole, glyphs, 0), area.width() * area.height() / 200);
  EXPECT_EQ(differingPixels(whole, glyphs, 48), 0);
}

TEST(CalloutSprites, PaintWhatPaintCalloutsPaints) {
  QImage direct = flat(540, 960).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&direct);
    paintCallouts(p, QSizeF(540, 960), sampleCallouts());
  }
  CalloutSprites sprites;
  const QImage pictured = paintThrough(sprites, sampleCallouts());
  EXPECT_GT(paintedArea(direct).width(), 100);
  // A caption lands within half a pixel of its exact place: only edge pixels may differ.
  EXPECT_LT(differingPixels(direct, pictured, 48), paintedArea(direct).width() * paintedArea(direct).height() / 50);
  EXPECT_EQ(sprites.built(), 5) << "two arrows, three captions";
}

TEST(CalloutSprites, AMovedCaptionIsTheSamePictureAndOnlyItsAreaIsRepainted) {
  CalloutSprites sprites;
  std::vector<PhotoCallout> callouts = sampleCallouts();
  for (PhotoCallout& c : callouts) c.setManualPlacement(true);
  paintThrough(sprites, callouts);
  const std::int64_t made = sprites.built();
  std::vector<PhotoCallout> moved = callouts;
  moved[2].setX(0.6);
  const QRect area = (CalloutSprites::captionCoverage(callouts[2], QSizeF(540, 960)) |
                      CalloutSprites::captionCoverage(moved[2], QSizeF(540, 960)))
                         .toAlignedRect();
  EXPECT_FALSE(area.intersects(CalloutSprites::coverage(callouts[1], QSizeF(540, 960)).toAlignedRect()))
      << "the far callout is not in the area";
  const QImage partial = paintThrough(sprites, moved, area);
  EXPECT_EQ(sprites.built(), made) << "a drag makes no picture";
  CalloutSprites fresh;
  const QImage whole = paintThrough(fresh, moved);
  EXPECT_EQ(differingPixels(partial.copy(area), whole.copy(area), 0), 0) << "the area matches a whole paint";
}

TEST(CalloutSprites, AnEditedTextKeepsItsLastPictureUntilTheNewOneIsMade) {
  CalloutSprites sprites;
  int readies = 0;
  sprites.setReady([&] { ++readies; });
  std::vector<PhotoCallout> callouts{sampleCallouts()[2]};
  const QImage before = paintThrough(sprites, callouts);
  EXPECT_EQ(readies, 1);
  callouts[0].setText("Dishwasher safe!");
  QImage meanwhile = flat(540, 960).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&meanwhile);
    sprites.paint(p, QSizeF(540, 960), callouts);
  }
  EXPECT_FALSE(sprites.complete());
  EXPECT_EQ(differingPixels(meanwhile, before, 0), 0) << "the last text stands in";
  ASSERT_TRUE(testing::spinUntil([&] { return readies == 2; }, 20000));
  EXPECT_GT(differingPixels(paintThrough(sprites, callouts), before, 48), 0);
}

// The layout a paint drew each caption with is kept as calloutLayout gives it on the frame (the
// editors' selection frames are drawn from it): none before the worker has measured it, and none
// for a blank caption or a caption no paint has drawn.
TEST(CalloutSprites, KeepTheLayoutEachCaptionIsDrawnWithOnTheFrame) {
  for (const QSizeF frame : {QSizeF(540, 960), QSizeF(1080, 1920), QSizeF(640, 360)}) {
    SCOPED_TRACE(frame.width());
    std::vector<PhotoCallout> callouts = sampleCallouts();
    callouts[1].setManualPlacement(true);
    callouts.push_back(PhotoCallout("  ", {.x = 0.5, .y = 0.5, .width = 0.5, .size = 0.05}));
    CalloutSprites sprites;
    QImage canvas(frame.toSize(), QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
      QPainter p(&canvas);
      sprites.paint(p, frame, callouts);
    };
    paint();
    EXPECT_FALSE(sprites.keptLayout(callouts[0], frame)) << "still measured in the worker";
    ASSERT_TRUE(testing::spinUntil([&] { return !sprites.building(); }, 20000));
    paint();
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const std::optional<CalloutLayout> kept = sprites.keptLayout(callouts[i], frame);
      ASSERT_TRUE(kept);
      const CalloutLayout measured = calloutLayout(callouts[i], frame);
      EXPECT_EQ(kept->center, measured.center);
      EXPECT_EQ(kept->fontSize, measured.fontSize);
      EXPECT_EQ(kept->scale, measured.scale);
      EXPECT_EQ(kept->rotation, measured.rotation);
      EXPECT_EQ(kept->textSize(), measured.textSize());
      EXPECT_EQ(kept->painter.fontSize(), measured.painter.fontSize());
    }
    EXPECT_FALSE(sprites.keptLayout(callouts[3], frame)) << "a blank caption";
    PhotoCallout moved = callouts[2];
    moved.setX(0.2);
    EXPECT_FALSE(sprites.keptLayout(moved, frame)) << "not drawn where it is now";
    EXPECT_FALSE(sprites.keptLayout(callouts[2], QSizeF(frame.width() / 2, frame.height()))) << "another frame";
  }
}

// Captions seen for the first time are measured in the worker, with their pictures, and a repaint
// measures none again (the one after the pictures came measured all of them on the UI thread); a
// caption changed in anything its layout reads is measured again and drawn as a fresh paint draws it.
TEST(CalloutSprites, ARepaintMeasuresOnlyACaptionThatChanged) {
  const std::vector<std::pair<const char*, std::function<void(PhotoCallout&)>>> changes{
      {"text", [](PhotoCallout& c) { c.setText("Dishwasher safe!"); }},
      {"x", [](PhotoCallout& c) { c.setX(0.6); }},
      {"y", [](PhotoCallout& c) { c.setY(0.5); }},
      {"size", [](PhotoCallout& c) { c.setSize(0.065); }},
      {"width", [](PhotoCallout& c) { c.setWidth(0.2); }},
      {"rotation", [](PhotoCallout& c) { c.setRotation(-12); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    CalloutSprites sprites;
    std::vector<PhotoCallout> callouts = sampleCallouts();
    const std::int64_t first = calloutLayoutCount();
    paintThrough(sprites, callouts);
    EXPECT_EQ(calloutLayoutCount() - first, 0) << "none on this thread over both paints";
    change(callouts[2]);
    const std::int64_t again = calloutLayoutCount();
    const QImage changed = paintThrough(sprites, callouts);
    EXPECT_EQ(calloutLayoutCount() - again, 1);
    // A moved caption keeps its picture, within half a pixel of a fresh paint's.
    CalloutSprites fresh;
    EXPECT_EQ(differingPixels(changed, paintThrough(fresh, callouts), 48), 0);
  }
}

TEST(TikTokSafeZones, ShadeTheInterfaceBandsAndTheActionRail) {
  QImage canvas = flat(540, 960);
  {
    QPainter p(&canvas);
    paintTikTokSafeZones(p, QSizeF(canvas.size()));
  }
  auto darkened = [&](double x, double y) { return qRed(canvas.pixel(int(x * 540), int(y * 960))) < 128; };
  EXPECT_TRUE(darkened(0.5, 0.1));   // top band
  EXPECT_TRUE(darkened(0.5, 0.9));   // bottom band
  EXPECT_TRUE(darkened(0.9, 0.6));   // action rail
  EXPECT_FALSE(darkened(0.5, 0.5));
  EXPECT_FALSE(darkened(0.9, 0.3));
}

}  // namespace
}  // namespace korvel
