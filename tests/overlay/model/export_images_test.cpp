/*
 * Follows an export from the project's slides to the finished archive. exportSlides picks the
 * slides, ExportImageStream hands out one named image per next() call, and encodeExportImages
 * packs such images into a ZIP. In most stream tests a fake reader and a fake renderer return
 * readable text instead of pixels, so the bytes of an image tell which asset it came from and
 * whether callouts were drawn on it. The rendering test uses real images, and the archive is read
 * back with libzip.
 */
#include "overlay/model/export_images.h"

#include "base/api_exception.h"
#include "overlay/model/overlay_render_preparation.h"
#include "overlay/model/photo_callout.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/png_output.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include <memory>

namespace korvel {
namespace {

// The parameters are taken by value because a coroutine keeps its own copies of them, which stay
// valid while it is suspended. The path is logged before the failure, so a refused read counts as
// well.
Task<QByteArray> readAsset(std::shared_ptr<std::vector<std::string>> reads, std::string path) {
  reads->push_back(path);
  if (path == "missing.png") throw ApiException("Image unavailable on this phone.");
  co_return QByteArray::fromStdString("bytes of " + path);
}

// Appends the first callout's text to the photo bytes, which makes both inputs visible in the
// result. An empty callout list would throw at at(0).
Task<QByteArray> markRender(QByteArray photo, std::vector<PhotoCallout> callouts) {
  co_return photo + " with " + QByteArray::fromStdString(callouts.at(0).text());
}

// Builds the layer through PhotoCallout itself, so its keys are those toJson() writes. The height
// can be chosen because a saved callout near the top, at 0.02, makes the stored rendering count as
// stale.
Json calloutMap(const char* text, double y = 0.5) {
  PhotoCalloutOptions options;
  options.x = 0.4;
  options.y = y;
  return PhotoCallout(text, options).toJson();
}

Json renderedSlide(const char* id, Json layers) {
  return {{"id", id},
          {"asset", std::string(id) + ".png"},
          {"status", "complete"},
          {"overlay",
           {{"version", 1}, {"revision", 1}, {"request_id", "r"}, {"source_asset", std::string(id) + ".png"},
            {"layers", std::move(layers)}, {"rendered_asset", std::string(id) + "-rendered.png"}}}};
}

// Members are initialised in the order they are declared: reads has to stand before reader, whose
// lambda copies the pointer. Tests see through reads what the stream has fetched so far.
struct ExportFixture : ::testing::Test {
  std::shared_ptr<std::vector<std::string>> reads = std::make_shared<std::vector<std::string>>();
  ExportAssetReader reader = [r = reads](std::string path) { return readAsset(r, std::move(path)); };
  OverlayRenderPreparation preparation{[] {
    OverlayRenderPreparation::Options options;
    options.render = markRender;
    return options;
  }()};

  // Runs the stream until next() gives an empty optional. An exception from next() leaves the loop
  // and reaches the test.
  std::vector<ExportImage> drain(ExportImageStream stream) {
    std::vector<ExportImage> images;
    while (auto image = testing::runTask(stream.next())) images.push_back(std::move(*image));
    return images;
  }
};

using ExportImages = ExportFixture;

TEST(ExportNames, PositionWithTwoDigitsAndTheDemoMark) {
  EXPECT_EQ(exportFileName(1, false), "01.png");
  EXPECT_EQ(exportFileName(2, false), "02.png");
  EXPECT_EQ(exportFileName(12, false), "12.png");
  // Two digits are a minimum width, so position 100 keeps all three.
  EXPECT_EQ(exportFileName(100, false), "100.png");
  EXPECT_EQ(exportFileName(1, true), "DEMO-01.png");
}

TEST(ExportNames, WhichSlidesCanBeExported) {
  const struct {
    const char* slide;
    bool exportable;
  } cases[] = {
      {R"({"asset":"a.png"})", true},
      {R"({"asset":"a.png","status":"done"})", true},
      {R"({"asset":"a.png","status":"failed"})", true},
      {R"({"asset":"a.png","status":"queued"})", false},
      {R"({"asset":"a.png","status":"running"})", false},
      {R"({"asset":""})", false},
      {R"({"asset":7})", false},
      {R"({"status":"done"})", false},
  };
  // A slide needs a non-empty string as its asset and must not be queued or running. A missing
  // status is accepted, and so is a failed one as long as there is a photo.
  for (const auto& c : cases) EXPECT_EQ(canExportSlide(Json::parse(c.slide)), c.exportable) << c.slide;
}

TEST(ExportNames, SlideChoiceErrors) {
  const Json slides = {{{"id", "a"}, {"asset", "a.png"}},
                       {{"id", "b"}, {"asset", "b.png"}, {"status", "running"}},
                       {{"id", "c"}, {"asset", ""}}};
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> ids;
    std::string error;
  };
  // Two kinds of refusal: a choice that makes no sense (empty, repeated or unknown ids), and a
  // sensible one that names an unfinished slide. In the second kind one bad slide refuses the
  // whole choice: a is ready, but a with b fails.
  const Case cases[] = {
      {"empty ids", std::vector<std::string>{}, "Choose valid images from this project."},
      {"repeated id", std::vector<std::string>{"a", "a"}, "Choose valid images from this project."},
      {"unknown id", std::vector<std::string>{"a", "z"}, "Choose valid images from this project."},
      {"a running slide", std::vector<std::string>{"a", "b"}, "Choose at least one finished image to export."},
      {"a slide without photo", std::vector<std::string>{"c"}, "Choose at least one finished image to export."},
  };
  for (const Case& c : cases) {
    try {
      exportSlides(slides, c.ids);
      // Reached only when exportSlides accepts the choice; without it such a case would pass
      // unnoticed.
      ADD_FAILURE() << c.name;
    } catch (const ApiException& error) {
      EXPECT_EQ(error.message(), c.error) << c.name;
    }
  }
  // With no ids given, unfinished slides are skipped rather than refused, so only a is left of the
  // three. If nothing is left, the call throws as well.
  const auto all = exportSlides(slides, std::nullopt);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["id"], "a");
  EXPECT_THROW(exportSlides(Json::array({slides[1]}), std::nullopt), ApiException);
}

TEST_F(ExportImages, EachSlideFromItsDraftItsRenderedImageOrItsPhoto) {
  // This slide has a saved rendering and a draft with different text, so the result shows which
  // one wins. The draft must, drawn on the clean photo s2.png and not on the rendered image.
  Json drafted = renderedSlide("s2", Json::array({calloutMap("Saved")}));
  drafted["overlay_draft"] = {{"version", 1}, {"revision", 1}, {"base_revision", 1}, {"request_id", "d"},
                              {"source_asset", "s2.png"}, {"layers", Json::array({calloutMap("Draft")})}};
  const Json slides = {
      renderedSlide("s1", Json::array({calloutMap("Saved")})),  // its rendered image is current
      drafted,
      renderedSlide("s3", Json::array({calloutMap("Top", 0.02)})),  // stale: drawn again
      {{"id", "s4"}, {"asset", "s4.png"}},
  };
  const auto images = drain(ExportImageStream(slides, std::nullopt, false, true, reader, nullptr, &preparation));
  const std::pair<const char*, const char*> expected[] = {{"01.png", "bytes of s1-rendered.png"},
                                                          {"02.png", "bytes of s2.png with Draft"},
                                                          {"03.png", "bytes of s3.png with Top"},
                                                          {"04.png", "bytes of s4.png"}};
  ASSERT_EQ(images.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(images[i].fileName, expected[i].first);
    EXPECT_EQ(images[i].bytes.toStdString(), expected[i].second);
  }

  // Without overlays every slide is its clean photo.
  const auto clean = drain(ExportImageStream(slides, std::nullopt, true, false, reader, nullptr, &preparation));
  ASSERT_EQ(clean.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // The second flag set to false skips saved renderings and drafts alike, even for s1 and s2,
    // and the first one adds the demo mark to the names.
    EXPECT_EQ(clean[i].fileName, "DEMO-0" + std::to_string(i + 1) + ".png");
    EXPECT_EQ(clean[i].bytes.toStdString(), "bytes of s" + std::to_string(i + 1) + ".png");
  }
}

TEST_F(ExportImages, ChosenSlidesKeepTheirPositionsAndPreparedImages) {
  Json slides = Json::array();
  // Twelve slides, so that a chosen position can have two digits.
  for (int i = 1; i <= 12; ++i) slides.push_back({{"id", "s" + std::to_string(i)}, {"asset", "s" + std::to_string(i) + ".png"}});
  // Covers the three outcomes of a prepared image: bytes for s2, an exception for s12, and nothing
  // for the rest. The inner lambda is the coroutine and gets the id as a parameter, so it depends
  // on no capture that could be gone when it resumes.
  const PreparedExportReader prepared = [](Json slide) -> Task<std::optional<QByteArray>> {
    return [](std::string id) -> Task<std::optional<QByteArray>> {
      if (id == "s12") throw std::runtime_error("unreadable");
      if (id == "s2") co_return QByteArray("prepared s2");
      co_return std::nullopt;
    }(text(slide, "id"));
  };
  // The ids are passed in reverse. The images still come in project order and are numbered by
  // their place in the project, 02 and 12, not 01 and 02.
  ExportImageStream stream(slides, std::vector<std::string>{"s12", "s2"}, false, true, reader, prepared, &preparation);
  EXPECT_TRUE(reads->empty());  // nothing happens before the first image is asked for
  auto first = testing::runTask(stream.next());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->fileName, "02.png");
  EXPECT_EQ(first->bytes, "prepared s2");
  // Prepared bytes replace the asset read altogether.
  EXPECT_TRUE(reads->empty());
  auto second = testing::runTask(stream.next());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->fileName, "12.png");
  // The exception from the prepared reader doesn't reach the caller; the slide falls back to its
  // stored photo.
  EXPECT_EQ(second->bytes, "bytes of s12.png");
  EXPECT_FALSE(testing::runTask(stream.next()));
}

TEST_F(ExportImages, AFailureEndsTheSequence) {
  const Json slides = {{{"id", "a"}, {"asset", "a.png"}}, {{"id", "b"}, {"asset", "missing.png"}},
                       {{"id", "c"}, {"asset", "c.png"}}};
  ExportImageStream stream(slides, std::nullopt, false, true, reader, nullptr, &preparation);
  EXPECT_TRUE(testing::runTask(stream.next()));
  EXPECT_THROW(testing::runTask(stream.next()), ApiException);
  // After the failure the stream is finished and c is not delivered. An empty result therefore
  // means the end, not success: a caller learns of the failure only from the exception before it.
  EXPECT_FALSE(testing::runTask(stream.next()));

  // Constructing the stream with an invalid choice doesn't throw; the refusal comes with the first
  // next().
  ExportImageStream refused(slides, std::vector<std::string>{}, false, true, reader, nullptr, &preparation);
  EXPECT_THROW(testing::runTask(refused.next()), ApiException);
}

Task<QByteArray> fixedBytes(QByteArray bytes) { co_return bytes; }

// The real pipeline on a legacy padded photo: callouts drawn from the draft, then the bands repaired.
TEST(ExportRendering, DraftCalloutsOnARepairedPhoto) {
  QImage photo(540, 960, QImage::Format_RGB32);
  {
    // The inner scope ends the painter before the photo is saved. The bands are painted last, over
    // the shading, and cover columns 0 to 5 and 534 to 539.
    QPainter painter(&photo);
    QLinearGradient shade(0, 0, 540, 960);
    shade.setColorAt(0, QColor(60, 90, 120));
    shade.setColorAt(1, QColor(180, 140, 90));
    painter.fillRect(photo.rect(), shade);
    painter.setBrush(QColor(235, 230, 215));
    painter.drawRoundedRect(QRectF(170, 330, 200, 330), 30, 30);
    painter.fillRect(0, 0, 6, 960, QColor(244, 242, 239));
    painter.fillRect(534, 0, 6, 960, QColor(244, 242, 239));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "PNG");

  PhotoCalloutOptions withArrow{.x = 0.35, .y = 0.3, .width = 0.5, .size = 0.06, .rotation = -6,
                                .arrow = CalloutArrow{QPointF(0.38, 0.34), QPointF(0.3, 0.42), QPointF(0.42, 0.48)}};
  // There is a draft but no saved overlay, so the callouts can come from the draft alone. Its
  // source_asset names the slide's current photo.
  const Json slide = {{"id", "s1"},
                      {"asset", "p.png"},
                      {"overlay_draft",
                       {{"version", 1}, {"revision", 1}, {"base_revision", 0}, {"request_id", "d"},
                        {"source_asset", "p.png"},
                        {"layers", Json::array({PhotoCallout("Stays crisp all week", withArrow).toJson(),
                                                PhotoCallout("Resealable", {.x = 0.45, .y = 0.75}).toJson()})}}}};
  // Default options here, so the real renderer draws, unlike in the fixture.
  OverlayRenderPreparation preparation;
  const ExportAssetReader read = [bytes](std::string) { return fixedBytes(bytes); };
  const QByteArray png = testing::runTask(renderExportSlide(slide, read, true, &preparation));
  const QImage result = QImage::fromData(png, "PNG");
  ASSERT_EQ(result.size(), photo.size());
  testing::savePng(result, "export-slide.png");
  // Columns 6 and 533 are the first ones inside the bands. An unrepaired edge would still have the
  // padding colour, which is brighter than the shading beside it.
  for (int y = 0; y < 960; y += 40) {
    EXPECT_EQ(result.pixel(0, y), result.pixel(6, y)) << y;
    EXPECT_EQ(result.pixel(539, y), result.pixel(533, y)) << y;
  }
  // The callouts are drawn in: the rendered image differs from the photo inside the frame.
  EXPECT_NE(result.copy(60, 200, 420, 300), photo.copy(60, 200, 420, 300).convertToFormat(result.format()));
}

TEST(ExportArchive, EntriesInOrderWithNamesModeAndBytes) {
  testing::FakeClock clock;
  // Puts the fake clock in place of the app's, so the time expected of each entry is known.
  testing::ScopedAppClock scoped(clock);
  // The names are out of order to show that the archive keeps the given order. The 5000 equal
  // bytes would shrink if deflated, and the last entry is empty.
  const std::vector<ExportImage> images = {{"02.png", "second"}, {"01.png", QByteArray(5000, 'x')}, {"DEMO-10.png", ""}};
  const QByteArray archive = testing::runTask(encodeExportImages(images));
  ASSERT_EQ(archive.left(2), "PK");

  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller, so archive has to outlive zip. Once the archive is
  // open it owns the source, and zip_close releases both.
  zip_source_t* source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
  // ZIP_CHECKCONS makes libzip compare the central directory with the entries' own headers, so a
  // mismatch fails here.
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_TRUE(zip) << zip_error_strerror(&error);
  ASSERT_EQ(zip_get_num_entries(zip, 0), 3);
  for (zip_uint64_t i = 0; i < 3; ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(zip, i, 0, &stat), 0);
    EXPECT_EQ(std::string(stat.name), images[i].fileName);
    EXPECT_EQ(stat.comp_method, ZIP_CM_STORE);  // PNG bytes are not deflated a second time
    // ZIP times count in steps of two seconds, so an exact match would fail for odd seconds. Tens
    // of seconds agree: 1007 is stored as 1006, and both give 100. The clock counts microseconds,
    // hence the division by a million.
    EXPECT_EQ(stat.mtime / 10, std::time_t(clock.sinceEpoch().count() / 1'000'000) / 10);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip, i, 0, &system, &attributes);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX);
    // For Unix entries the upper 16 bits hold the file mode; the mask drops the file type and
    // leaves the permissions.
    EXPECT_EQ((attributes >> 16) & 0777, 0644u);
    QByteArray content(qsizetype(stat.size), '\0');
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(zip_fread(file, content.data(), stat.size), zip_int64_t(stat.size));
    zip_fclose(file);
    EXPECT_EQ(content, images[i].bytes);
    // Readers check the stored sum only once they read past the end, which a reader of the exact size never does.
    ASSERT_TRUE(stat.valid & ZIP_STAT_CRC);
    // Computed anew from the bytes read back; for the empty entry both sides are 0.
    EXPECT_EQ(stat.crc, zip_uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size()))));
  }
  zip_close(zip);
}

}  // namespace
}  // namespace korvel
