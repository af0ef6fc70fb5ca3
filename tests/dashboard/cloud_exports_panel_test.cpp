#include "dashboard/cloud_exports_panel.h"

#include "dashboard/cloud_exports_fakes.h"

#include "base/completer.h"
#include "export/save_file_chooser.h"
#include "runtime/short_lived_worker.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/scoped_time_zone.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <set>
#include <string>
#include <vector>

namespace korvel::testing {
namespace {

class MemorySaveChooser final : public SaveFileChooser {
 public:
  std::optional<QString> answer;
  std::vector<QString> suggested;
  std::vector<QString> mimes;
  Task<std::optional<QString>> chooseSaveFile(QString suggestedName, QString mimeType) override {
    suggested.push_back(suggestedName);
    mimes.push_back(mimeType);
    co_return std::as_const(answer);
  }
};

TEST(CloudExportLabels, SubtitleCountsDatesAndStates) {
  ScopedTimeZone zone("America/New_York");
  const struct {
    Json json;
    bool pending, blocked;
    const char* subtitle;
  } cases[] = {
      {{{"slide_count", 1}, {"created", "2026-03-05T15:00:00.000Z"}}, false, false, "1 photo \u00b7 Mar 5, 2026"},
      // Just after midnight in UTC is still the day before in New York.
      {{{"slide_count", 3}, {"created", "2026-03-06T02:00:00.000Z"}}, false, false, "3 photos \u00b7 Mar 5, 2026"},
      {{{"slides", {slideOf("a"), slideOf("b")}}, {"exported_at", "2026-12-24T12:00:00.000Z"}}, true, false,
       "2 photos \u00b7 Dec 24, 2026 \u00b7 Waiting to sync"},
      {{{"slide_count", 2}}, true, true, "2 photos \u00b7 Saved on this device"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cloudExportSubtitle(CloudExportEntry{c.json, c.pending, c.blocked}), QString::fromUtf8(c.subtitle))
        << c.json.dump();
}

TEST(CloudExportLabels, ZipNameKeepsSafeCharactersOnly) {
  const struct {
    Json title;
    const char* name;
  } cases[] = {
      {"Set #2", "Set 2.zip"},
      {"#@!\u00e9\U0001F600", "Slideshow export.zip"},
      {"  Desk  lamp_v-2 ", "Desk  lamp_v-2.zip"},
      {nullptr, "Slideshow export.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(cloudExportZipName(c.title), QString::fromUtf8(c.name)) << c.title.dump();
}

class MemoryFolderChooser final : public FolderChooser {
 public:
  std::optional<QString> answer;
  std::vector<QString> labels;
  Task<std::optional<QString>> chooseFolder(QString acceptLabel) override {
    labels.push_back(acceptLabel);
    co_return std::as_const(answer);
  }
};

TEST(FolderSaveChooser, SavesUnderTheSuggestedNameAndNeverOverAFile) {
  QTemporaryDir dir;
  MemoryFolderChooser folders;
  FolderSaveChooser chooser(&folders);
  EXPECT_EQ(runTask(chooser.chooseSaveFile("Set 2.zip", "application/zip")), std::nullopt) << "cancelled";
  folders.answer = dir.path();
  const QString first = *runTask(chooser.chooseSaveFile("Set 2.zip", "application/zip"));
  EXPECT_EQ(first, dir.filePath("Set 2.zip"));
  writeSavedFile(first, "first");
  EXPECT_EQ(*runTask(chooser.chooseSaveFile("Set 2.zip", "application/zip")), dir.filePath("Set 2 (2).zip"));
  EXPECT_EQ(folders.labels.back(), kSaveHereAcceptLabel);
  // The written file is whole and alone: its temporary copy was renamed into place.
  QFile written(first);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "first");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Set 2.zip"});
}

class CloudExportsPanelTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ScopedAppClock clockScope{clock};
  std::shared_ptr<MemoryLedger> ledger = std::make_shared<MemoryLedger>();
  MemorySaveChooser chooser;
  QTemporaryDir folder;
  std::vector<ExportCopy> copies;
  CloudExportsPanel panel{services()};

  ~CloudExportsPanelTest() override {
    if (ledger->renderGate && !ledger->renderGate->isCompleted()) ledger->renderGate->complete();
    spinUntil([] { return shortLivedWorkersInFlight() == 0; });
  }

  CloudExportsServices services() {
    CloudExportsServices s;
    s.saveChooser = &chooser;
    s.showCopy = [this](ExportCopy copy) -> Task<> {
      copies.push_back(std::move(copy));
      co_return;
    };
    return s;
  }

  CloudExportDetails* openFirst() {
    panel.open(QString::fromStdString(ledger->list.front()->id()));
    auto* details = panel.openDetails();
    if (details) runTask(details->loaded());
    return details;
  }

  void addTwoPhotoExport(const char* title = "Set #2") {
    ledger->add(Json{{"id", "e1"}, {"title", title}, {"slide_count", 2}, {"format", "png"},
                     {"include_overlays", true}, {"caption", {{"title", "Lamp"}, {"description", "Warm #light"}}}});
    ledger->slidesById["e1"] = Json::array({slideOf("s1"), slideOf("s2")});
  }
};

TEST_F(CloudExportsPanelTest, ListRowsEmptyLineAndLoadMore) {
  panel.setLedger(ledger);
  EXPECT_EQ(ledger->starts, 0) << "nothing starts before the panel appears";
  panel.appear();
  panel.appear();
  EXPECT_EQ(ledger->starts, 1);
  EXPECT_EQ(panel.emptyLine(), cloud_exports_text::kEmpty);
  EXPECT_FALSE(panel.loadMoreShown());

  ledger->add(Json{{"id", "e1"}, {"title", "<b>Set</b>"}, {"slide_count", 1}});
  ledger->total = 120;
  ledger->loadedCount = 50;
  ledger->failure = "Can\u2019t reach account export history. Saved copies remain available.";
  ASSERT_EQ(panel.rows().size(), 1);
  const QVariantMap row = panel.rows()[0].toMap();
  EXPECT_EQ(row["key"], "cloud-export-e1");
  EXPECT_EQ(row["title"], "<b>Set</b>");
  EXPECT_EQ(row["subtitle"], "1 photo");
  EXPECT_TRUE(panel.emptyLine().isEmpty());
  EXPECT_EQ(panel.error(), QString::fromUtf8(*ledger->failure));
  EXPECT_TRUE(panel.loadMoreShown());
  panel.loadMore();
  EXPECT_EQ(ledger->refreshes, std::vector<bool>{true});
  ledger->loadedCount = 150;
  ledger->total = 150;
  EXPECT_FALSE(panel.loadMoreShown());

  // Another ledger is started at once, the panel having appeared.
  auto other = std::make_shared<MemoryLedger>();
  panel.setLedger(other);
  EXPECT_EQ(other->starts, 1);
}

TEST_F(CloudExportsPanelTest, DetailsLineThumbnailsOncePerSlideAndPostText) {
  addTwoPhotoExport();
  ledger->unrenderable = {"s2"};
  panel.setLedger(ledger);
  CloudExportDetails* details = openFirst();
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->heading(), "Set #2");
  EXPECT_EQ(details->line(), "2 photos \u00b7 PNG");
  ASSERT_TRUE(details->available());
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 3; ++i) details->requestThumbnail(i);
  ASSERT_TRUE(spinUntil([&] { return details->thumbnails()[1].toMap()["state"] == "failed"; }));
  ASSERT_TRUE(spinUntil([&] { return details->thumbnails()[0].toMap()["state"] == "ready"; }));
  EXPECT_EQ(ledger->renders, (std::vector<std::string>{"s1", "s2"}));
  const QVariantMap first = details->thumbnails()[0].toMap();
  EXPECT_EQ(first["label"], "Photo 1");
  const QString source = first["source"].toString();
  ASSERT_TRUE(source.startsWith("data:image/png;base64,"));
  const QImage shown = QImage::fromData(QByteArray::fromBase64(source.mid(22).toLatin1()), "PNG");
  EXPECT_EQ(shown.width(), kCloudExportThumbnailWidth);

  details->copyPostText();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].title, "Lamp");
  EXPECT_EQ(copies[0].photoCount, 2);
}

TEST_F(CloudExportsPanelTest, UnavailableOrUnreadableExportsOfferNoSave) {
  ledger->add(Json{{"id", "e1"}, {"title", "Old"}, {"slide_count", 2}, {"available", false}});
  ledger->slidesById["e1"] = Json::array({slideOf("s1")});
  panel.setLedger(ledger);
  CloudExportDetails* details = openFirst();
  EXPECT_FALSE(details->available());
  EXPECT_TRUE(details->thumbnails().isEmpty());
  runTask(CloudExportDetails::saveOn(details));
  EXPECT_TRUE(chooser.suggested.empty());
  details->copyPostText();
  EXPECT_EQ(copies.size(), 1u) << "the post text still copies";

  ledger->failDetail = true;
  details = openFirst();
  EXPECT_EQ(details->failure(), cloud_exports_text::kDetailFailed);
  EXPECT_FALSE(details->loading());
}

TEST_F(CloudExportsPanelTest, SaveWritesOneZipOfNumberedPhotos) {
  addTwoPhotoExport();
  panel.setLedger(ledger);
  CloudExportDetails* details = openFirst();
  const QString path = folder.filePath("Set 2.zip");
  chooser.answer = path;
  ledger->renderGate = Completer<void>();
  details->save();
  details->save();  // a second tap while the first runs starts nothing
  EXPECT_TRUE(details->busy());
  EXPECT_EQ(details->saveLabel(), cloud_exports_text::kPreparing);
  ledger->renderGate->complete();
  ASSERT_TRUE(spinUntil([&] { return !details->busy(); }));
  EXPECT_EQ(chooser.suggested, std::vector<QString>{"Set 2.zip"});
  EXPECT_EQ(chooser.mimes, std::vector<QString>{"application/zip"});
  EXPECT_EQ(details->message(), "Saved 2 photos.");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Set 2.zip"});

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray archive = file.readAll();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_TRUE(zip) << zip_error_strerror(&error);
  ASSERT_EQ(zip_get_num_entries(zip, 0), 2);
  for (zip_uint64_t i = 0; i < 2; ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(zip, i, 0, &stat), 0);
    EXPECT_EQ(std::string(stat.name), i == 0 ? "01.png" : "02.png");
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip, i, 0, &system, &attributes);
    EXPECT_EQ((attributes >> 16) & 0777, 420u);
  }
  zip_close(zip);
}

TEST_F(CloudExportsPanelTest, ClosingTheSheetOrAFailedPhotoWritesNoFile) {
  addTwoPhotoExport();
  panel.setLedger(ledger);
  CloudExportDetails* details = openFirst();
  chooser.answer = folder.filePath("Set 2.zip");
  ledger->renderGate = Completer<void>();
  details->save();
  // The photos render a few at a time; none starts once the sheet has closed.
  const std::size_t started = ledger->renders.size();
  ASSERT_GE(started, 1u);
  panel.closeDetails();
  ledger->renderGate->complete();
  processEvents();
  EXPECT_EQ(ledger->renders.size(), started) << "no photo is drawn after the sheet closed";
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

  ledger->renderGate.reset();
  ledger->unrenderable = {"s2"};
  details = openFirst();
  runTask(CloudExportDetails::saveOn(details));
  EXPECT_EQ(details->message(), cloud_exports_text::kSaveFailed);
  EXPECT_FALSE(details->busy());
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

  // A cancelled choice ends quietly.
  ledger->unrenderable.clear();
  chooser.answer.reset();
  runTask(CloudExportDetails::saveOn(details));
  EXPECT_TRUE(details->message().isEmpty());
  EXPECT_FALSE(details->busy());
}

}  // namespace
}  // namespace korvel::testing
