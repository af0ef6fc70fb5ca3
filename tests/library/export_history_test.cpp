/*
 * Exercises the export history against a real temporary folder: photos are copied into one folder
 * per export, and index.json lists the exports with the newest first. A fake clock supplies the
 * times, and helpers read or write the index directly so that tests can compare its bytes or plant
 * a damaged one. The cases follow an export through retain, load, photo and remove, then cover
 * refusals, failed copies and bad indexes. The last test checks how account ids become folder
 * names.
 */
#include "library/export_history.h"

#include "base/canonical_json.h"
#include "base/clock.h"
#include "base/format_exception.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

class ExportHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAppClock(&clock_);
    library_ = root_.path() + "/export-library";
    // Opening does not create the library folder: the refusal test below still finds none after
    // its failed calls.
    history_ = ExportHistory::openAt(library_);
  }
  void TearDown() override { setAppClock(nullptr); }

  // A temporary exported file of `size` bytes.
  QString exported(const QString& name, int size) {
    QDir().mkpath(root_.path() + "/out");
    const QString path = root_.path() + "/out/" + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(size, 'x'));
    return path;
  }

  QByteArray indexBytes() const {
    QFile file(library_ + "/index.json");
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }
  // Bypasses the history object, so a test can plant content that retain would not write.
  void writeIndex(const QByteArray& bytes) {
    QDir().mkpath(library_);
    QFile file(library_ + "/index.json");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
  }

  // Runs the task and returns the message of its exception. The fixed text at the end lets a
  // caller tell success from failure without a try block.
  template <typename T>
  std::string failure(Task<T> task) {
    try {
      runTask(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no failure)";
  }

  Task<ExportRecord> retain(std::string id, std::vector<std::string> slides, std::vector<QString> files) {
    // The photo count is deliberately 0 here; the retain test expects the record to carry the
    // number of files instead.
    ExportCopy copy{"Title", "Desc #tag", "On screen", 0};
    return history_->retain(copy, "folder", std::move(id), true, Json::parse(R"({"id":"p1","name":"Mug deal"})"),
                            std::move(slides), std::move(files));
  }

  testing::FakeClock clock_;
  QTemporaryDir root_;
  QString library_;
  // Declared last and so destroyed first, before the temporary folder and the clock.
  std::shared_ptr<ExportHistory> history_;
};

TEST_F(ExportHistoryTest, RetainCopiesTheFilesAndRecordsThemFirst) {
  const std::int64_t before = clock_.epochMillis();
  const ExportRecord record = runTask(retain("export-1-1", {"s1", "s2", "s3"},
                                             {exported("01.png", 10), exported("02.png", 20), exported("03.png", 30)}));
  EXPECT_EQ(record.bytes, 60);
  // The time is checked as a range between two clock readings, not as one exact value.
  EXPECT_GE(record.created, before);
  EXPECT_LE(record.created, clock_.epochMillis());
  EXPECT_EQ(record.name, "Mug deal");
  EXPECT_EQ(record.copy.photoCount, 3);
  EXPECT_TRUE(QFileInfo::exists(library_ + "/export-1-1/02.png"));
  EXPECT_EQ(QFileInfo(history_->photo(record, "03.png")).size(), 30);
  EXPECT_TRUE(QFileInfo::exists(root_.path() + "/out/01.png")) << "the sources stay";

  // Gives the second export a later time than the first, so that newest first has a clear meaning.
  clock_.advance(std::chrono::seconds(1));
  runTask(retain("export-2-2", {"s1"}, {exported("01.png", 5)}));
  const auto loaded = runTask(history_->load());
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].id, "export-2-2");
  EXPECT_EQ(parseJson(indexBytes().toStdString())->at(0).at("id"), "export-2-2") << "the newest entry first in the file";
  // No pending index may remain beside the real one once retain has finished.
  EXPECT_FALSE(QFileInfo::exists(library_ + "/index.pending"));
}

TEST_F(ExportHistoryTest, RetainRefusesBadExportsAndCreatesNothing) {
  // Three files for two slides: the two counts must match.
  EXPECT_EQ(failure(retain("export-1-1", {"s1", "s2"}, {exported("01.png", 1), exported("02.png", 1), exported("03.png", 1)})),
            "Incomplete export.");
  EXPECT_EQ(failure(retain("export-abc-1", {"s1"}, {exported("01.png", 1)})), "Invalid export ID.");
  // The photo number needs at least two digits, so 1.png is refused where 01.png passes.
  EXPECT_EQ(failure(retain("export-1-1", {"s1"}, {exported("1.png", 1)})), "Invalid exported photo path.");
  QDir().mkpath(root_.path() + "/other");
  QFile(root_.path() + "/other/01.png").open(QIODevice::WriteOnly);
  // The two paths differ but share the name 01.png, and both would land on one file in the
  // export's folder.
  EXPECT_EQ(failure(retain("export-1-1", {"s1", "s2"}, {exported("01.png", 1), root_.path() + "/other/01.png"})),
            "Duplicate export file.");
  EXPECT_FALSE(QFileInfo::exists(library_)) << "nothing was created";
}

TEST_F(ExportHistoryTest, FailedCopyLeavesTheIndexAsItWas) {
  runTask(retain("export-1-1", {"s1"}, {exported("01.png", 3)}));
  const QByteArray before = indexBytes();
  // The first file can be copied and the second does not exist, so the failure comes after valid
  // input. Neither the new folder nor an index entry may be left behind.
  EXPECT_NE(failure(retain("export-2-2", {"s1", "s2"}, {exported("01.png", 3), root_.path() + "/out/missing/02.png"})),
            "(no failure)");
  EXPECT_FALSE(QFileInfo::exists(library_ + "/export-2-2"));
  EXPECT_EQ(indexBytes(), before);
}

TEST_F(ExportHistoryTest, ConcurrentRetainsKeepBothEntries) {
  testing::PendingTask<ExportRecord> first(retain("export-1-1", {"s1"}, {exported("01.png", 1)}));
  // Started before the first is awaited. If both read the old index and then wrote their own, one
  // entry would be lost.
  testing::PendingTask<ExportRecord> second(retain("export-2-2", {"s1"}, {exported("02.png", 1)}));
  ASSERT_TRUE(first.waitDone());
  ASSERT_TRUE(second.waitDone());
  ASSERT_FALSE(first.failed());
  ASSERT_FALSE(second.failed());
  const Json index = *parseJson(indexBytes().toStdString());
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0]["id"], "export-2-2");
  EXPECT_EQ(index[1]["id"], "export-1-1");
}

TEST_F(ExportHistoryTest, RemoveWritesTheIndexThenDeletesThePhotos) {
  const ExportRecord kept = runTask(retain("export-1-1", {"s1"}, {exported("01.png", 1)}));
  const ExportRecord gone = runTask(retain("export-2-2", {"s1"}, {exported("01.png", 1)}));
  ExportRecord unknown = gone;
  unknown.id = "export-9-9";
  const QByteArray before = indexBytes();
  // Removing an id that is not listed succeeds and leaves the index byte for byte the same.
  runTask(history_->remove(unknown));
  EXPECT_EQ(indexBytes(), before);

  runTask(history_->remove(gone));
  const auto loaded = runTask(history_->load());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].id, kept.id);
  EXPECT_FALSE(QFileInfo::exists(library_ + "/export-2-2"));
  EXPECT_TRUE(QFileInfo::exists(library_ + "/export-1-1/01.png"));
}

TEST_F(ExportHistoryTest, LoadTable) {
  EXPECT_TRUE(runTask(history_->load()).empty()) << "no index";
  writeIndex(R"({"id":"x"})");
  EXPECT_EQ(failure(history_->load()), "Export history could not be read. Your images are still kept.");
  const std::string valid =
      R"({"id":"export-1-1","project_id":"p","name":"n","destination":"folder","created":1,"bytes":1,"files":[FILES],"slide_ids":["s"],"overlays":false})";
  // The rows are an empty list, one digit, four digits, and the same name twice. Each makes the
  // whole load fail, not just its entry.
  for (const char* files : {"", R"("1.png")", R"("0001.png")", R"("01.png","01.png")"}) {
    std::string entry = valid;
    entry.replace(entry.find("FILES"), 5, files);
    writeIndex(QByteArray::fromStdString("[" + entry + "]"));
    EXPECT_EQ(failure(history_->load()), "Invalid export history entry.") << files;
  }
  std::string good = valid;
  // A prefix before the number and three digits are both allowed.
  good.replace(good.find("FILES"), 5, R"("DEMO-01.png","123.png")");
  writeIndex(QByteArray::fromStdString("[" + good + "]"));
  QFile pending(library_ + "/index.pending");
  pending.open(QIODevice::WriteOnly);
  pending.write("[garbage");
  pending.close();
  const auto loaded = runTask(history_->load());
  ASSERT_EQ(loaded.size(), 1u) << "a leftover pending index is ignored";
  EXPECT_EQ(loaded[0].files, (std::vector<std::string>{"DEMO-01.png", "123.png"}));
  // Only names listed in the record get a path, so 02.png throws although it is well formed.
  EXPECT_THROW(history_->photo(loaded[0], "02.png"), FormatException);
  EXPECT_EQ(history_->photo(loaded[0], "123.png"), library_ + "/export-1-1/123.png");
}

TEST_F(ExportHistoryTest, DamagedIndexIsSetAsideOnce) {
  const QByteArray damaged = R"({"not":"a list"})";
  writeIndex(damaged);
  EXPECT_FALSE(history_->olderHistorySetAside());
  // Retain does not fail on an index it cannot read. It moves the old bytes to a separate file,
  // starts a new list and raises the flag.
  const ExportRecord record = runTask(retain("export-1-1", {"s1"}, {exported("01.png", 1)}));
  EXPECT_TRUE(history_->olderHistorySetAside());
  const QStringList aside = QDir(library_).entryList({"index.damaged-*.json"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(library_ + "/" + aside[0]);
  kept.open(QIODevice::ReadOnly);
  EXPECT_EQ(kept.readAll(), damaged);
  EXPECT_EQ(runTask(history_->load()).size(), 1u);

  // A second damaged index at the same millisecond never overwrites the first one set aside.
  writeIndex("[1]");
  // The content [1] is a list, but its entry is invalid, so it is set aside as well. This shows
  // that remove takes the same path as retain.
  runTask(history_->remove(record));
  EXPECT_EQ(QDir(library_).entryList({"index.damaged-*.json"}, QDir::Files).size(), 2);
}

TEST(ExportHistoryFolders, AccountIdsNeverReachAPathUnchecked) {
  EXPECT_EQ(ExportHistory::libraryFolder("/s", std::nullopt), "/s/export-library");
  EXPECT_EQ(ExportHistory::libraryFolder("/s", QString("acc-1")), "/s/cloud-workspaces/acc-1/export-library");
  // An id that could change the path, through a separator, a dot name, a line break or being
  // empty, is replaced by its SHA-256 in hex. A plain id such as acc-1 is used as it stands.
  for (const QString& id : {QString(""), QString("."), QString(".."), QString("a/b"), QString("a\\b"), QString("a\nb")}) {
    const QString folder = ExportHistory::libraryFolder("/s", id);
    EXPECT_EQ(folder, "/s/cloud-workspaces/" + QString::fromStdString(sha256Hex(id.toStdString())) + "/export-library");
  }
  // Generated ids must pass the same format check; several are drawn because they may differ from
  // call to call.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(isExportId(ExportHistory::newId()));
}

}  // namespace
}  // namespace korvel
