// "Slideshows on this device": what the page says after each kind of scan, its cards, the folder it
// is pointed to, its storage sums and its covers, over real library folders.

#include "dashboard/personal_library_page.h"

#include "base/file_system_exception.h"
#include "export/folder_chooser.h"
#include "support/async.h"
#include "support/scoped_time_zone.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace korvel {
namespace {

using testing::runTask;

// Hands out the scripted answers from the front and gives nullopt once they run out. A nullopt
// inside the list plays a cancelled dialog between two real choices.
class ListChooser final : public FolderChooser {
 public:
  std::vector<std::optional<QString>> answers;
  QStringList labels;
  Task<std::optional<QString>> chooseFolder(QString label) override {
    labels.push_back(label);
    std::optional<QString> answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.erase(answers.begin());
    }
    co_return answer;
  }
};

// Creates the parent folders first, so a test can name a deep path directly. ASSERT_TRUE returns
// from this helper only: after a failed open the calling test still goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Builds a real SQLite library under root with one row per body. The bodies are stored as plain
// text and never parsed here, which lets a test plant broken JSON beside good records.
void writeLibrary(const QString& root, const std::vector<std::string>& projects) {
  QDir().mkpath(root);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QDir(root).filePath("korvel.sqlite3").toUtf8().constData(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE projects (body TEXT)", nullptr, nullptr, nullptr);
  for (const std::string& body : projects) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO projects VALUES (?)", -1, &insert, nullptr);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not depend
    // on the string's lifetime.
    sqlite3_bind_text(insert, 1, body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
}

// A page over a temporary documents folder. The page is declared last and so destroyed first,
// while the log list its callback writes to, the chooser and the folder still exist.
struct Page {
  QTemporaryDir dir;
  QStringList logged;
  std::shared_ptr<ListChooser> chooser = std::make_shared<ListChooser>();
  std::unique_ptr<CloudPersonalLibraryPage> page;
  QString documents() const { return dir.filePath("docs"); }
  QString device() const { return dir.filePath("docs/device-korvel"); }
  // Without a scan the context's function stays empty and the page reads the real folders; a test
  // passes one to script results or failures.
  explicit Page(std::function<Task<PersonalLibraryScan>(QStringList)> scan = {}) {
    CloudPersonalLibraryContext context;
    context.documents = documents();
    context.executableDirectory = dir.filePath("app/bin");
    context.folderChooser = chooser;
    context.log = [this](const QString& line) { logged.push_back(line); };
    context.scan = std::move(scan);
    page = std::make_unique<CloudPersonalLibraryPage>(std::move(context));
  }
};

TEST(PersonalLibraryPage, SaysWhatTheScanFound) {
  {
    // Nothing was written under the documents folder, so the scan ends with no error and no
    // projects. Loading is already true before load() is called.
    Page p;
    EXPECT_TRUE(p.page->loading());
    runTask(p.page->load());
    EXPECT_FALSE(p.page->loading());
    EXPECT_EQ(p.page->error(), "");
    EXPECT_EQ(p.page->emptyText(), "No saved personal projects were found on this device.");
  }
  {
    Page p;
    // One row parses and one does not: the good one still gets its card, while the bad one gives
    // the error text and a single log line.
    writeLibrary(p.device(), {R"({"id":"a","slides":[]})", "{broken"});
    runTask(p.page->load());
    EXPECT_EQ(p.page->error(), "Some personal projects could not be read. Their files are unchanged.");
    EXPECT_EQ(p.page->cards().size(), 1);
    EXPECT_EQ(p.page->emptyText(), "");
    EXPECT_EQ(p.logged, QStringList{"KorvelPersonalLibrary: row-json"});
  }
  {
    Page p;
    // SQLite does not read a file's content on opening it, so bytes that are no database fail only
    // at the first read. The log line ends in SQLite's result code.
    writeFile(p.device() + "/korvel.sqlite3", QByteArray(1024, 'z'));
    runTask(p.page->load());
    EXPECT_EQ(p.page->error(), "This device\u2019s private library could not be opened. Its projects are unchanged.");
    EXPECT_EQ(p.page->emptyText(), "") << "the error stands instead of the empty line";
    EXPECT_EQ(p.logged, QStringList{"KorvelPersonalLibrary: sqlite-schema-26"});
  }
}

TEST(PersonalLibraryPage, AFailedWorkerKeepsTheEntriesShown) {
  struct Case {
    std::function<void()> fail;
    const char* logged;
  };
  for (const Case& c : {Case{[] { throw FileSystemException("gone"); }, "KorvelPersonalLibrary: worker-filesystem"},
                        Case{[] { throw std::runtime_error("no thread"); }, "KorvelPersonalLibrary: worker-unavailable"}}) {
    int runs = 0;
    // The counter and the case are captured by reference; both are declared before the page, so
    // they outlive the scan it holds.
    Page p([&runs, &c](QStringList) -> Task<PersonalLibraryScan> {
      // The first run sees 0 and returns an entry; the second sees 1 and throws from inside the
      // coroutine. The entry of the first run must still be there afterwards.
      if (runs++ > 0) c.fail();
      PersonalLibraryScan scan;
      scan.projects.push_back(Json{{"slideCount", 0}, {"savedPhotoCount", 0}, {"root", "/r"}, {"project", {{"id", "kept"}}}});
      co_return scan;
    });
    runTask(p.page->load());
    runTask(p.page->load());
    EXPECT_EQ(p.page->error(), "This device\u2019s private library could not be opened. Its projects are unchanged.");
    EXPECT_EQ(p.page->entries().size(), 1u);
    EXPECT_FALSE(p.page->loading());
    EXPECT_EQ(p.logged, QStringList{c.logged});
  }
}

TEST(PersonalLibraryPage, CardsShowCountsDatesAndIssues) {
  // Fixes the zone the dates are shown in: 1767225600 is midnight UTC on January 1, 2026, which in
  // New York, five hours behind, is still 7:00 PM on December 31, 2025.
  testing::ScopedTimeZone zone("America/New_York");
  Page p;
  // The image files are never created, so the photo counts come from the records alone. Of the
  // lamp's six slides, s3 has a web address, which leaves 5 of 6.
  writeLibrary(p.device(),
               {R"({"id":"a","name":"Desk Lamp","created":1767225600,"slides":[
                  {"id":"s1","asset":"assets/1.png"},{"id":"s2","asset":"assets/2.png"},
                  {"id":"s3","asset":"https://cdn/x.png"},{"id":"s4","asset":"assets/4.png"},
                  {"id":"s5","asset":"assets/5.png"},{"id":"s6","asset":"assets/6.png"}]})",
                R"({"id":"b","product":{"title":"Mug"},"created":"not a date",
                    "slides":[{"id":"s1","status":"failed","error":"quota"}]})",
                R"({"id":"c"})"});
  runTask(p.page->load());
  const QVariantList cards = p.page->cards();
  ASSERT_EQ(cards.size(), 3);
  const QVariantMap lamp = cards[0].toMap(), mug = cards[1].toMap(), bare = cards[2].toMap();
  EXPECT_EQ(lamp["title"], "Desk Lamp");
  EXPECT_EQ(lamp["photos"], "5 of 6 photos \u00b7 On this device");
  EXPECT_EQ(lamp["created"], "Created 12/31/2025 \u00b7 7:00 PM");
  EXPECT_EQ(lamp["expiry"], "Local copy \u00b7 No server expiration");
  const QVariantList covers = lamp["covers"].toList();
  // The local assets are 1, 2, 4, 5 and 6. The first four become covers, so index 2 holds 4.png
  // and 6.png is dropped.
  ASSERT_EQ(covers.size(), 4) << "at most four covers, web addresses left out";
  EXPECT_EQ(covers[2].toMap()["asset"], "assets/4.png");
  EXPECT_EQ(covers[0].toMap()["root"], QDir::cleanPath(p.device()));
  EXPECT_EQ(lamp["issue"], "");
  EXPECT_EQ(mug["title"], "Mug");
  EXPECT_EQ(mug["created"], "Creation date unavailable");
  // Comes from the slide that failed; only its presence is checked, not its wording.
  EXPECT_FALSE(mug["issue"].toString().isEmpty());
  EXPECT_EQ(bare["title"], "Untitled slideshow");
  EXPECT_EQ(bare["photos"], "0 of 0 photos \u00b7 On this device");
}

TEST(PersonalLibraryPage, AChosenFolderIsScannedOnce) {
  Page p;
  const QString mine = p.dir.filePath("mine");
  writeLibrary(mine, {R"({"id":"m"})"});
  runTask(p.page->load());
  // The first load found no projects, so the single entry counted below can come only from this
  // folder. The middle answer is a cancel, which must leave that entry in place.
  p.chooser->answers = {mine, std::nullopt, mine};
  runTask(p.page->chooseFolder());
  EXPECT_EQ(p.page->entries().size(), 1u);
  runTask(p.page->chooseFolder());  // cancelled
  runTask(p.page->chooseFolder());
  EXPECT_EQ(p.page->entries().size(), 1u) << "the same folder twice is read once";
  EXPECT_EQ(p.chooser->labels, (QStringList{"Open personal library", "Open personal library", "Open personal library"}));
  // A chosen folder goes ahead of the roots the page started with.
  EXPECT_EQ(p.page->roots().front(), mine);
}

TEST(PersonalLibraryPage, StorageDetailsSumOrSayUnverified) {
  Page p;
  // 1536 and 512 bytes make 2048, shown as 2.0 KB for the first project.
  writeFile(p.device() + "/assets/1.png", QByteArray(1536, 'x'));
  writeFile(p.device() + "/assets/2.png", QByteArray(512, 'x'));
  writeFile(p.dir.filePath("outside.png"), QByteArray(9, 'x'));
  // The link lies inside the library but leads to a file outside it. The second project uses it,
  // so its total is withheld altogether instead of showing the 1536 bytes that could be counted.
  QFile::link(p.dir.filePath("outside.png"), p.device() + "/assets/link.png");
  writeLibrary(p.device(), {R"({"id":"a","name":"Lamp","slides":[{"asset":"assets/1.png"},{"asset":"assets/2.png"}]})",
                            R"({"id":"b","name":"Mug","slides":[{"asset":"assets/1.png"},{"asset":"assets/link.png"}]})"});
  runTask(p.page->load());
  runTask(p.page->showStorageDetails(0));
  EXPECT_EQ(p.page->storage(), (QVariantMap{{"title", "Lamp"}, {"text", "Saved media on this device: 2.0 KB"}}));
  p.page->closeStorage();
  EXPECT_TRUE(p.page->storage().isEmpty());
  runTask(p.page->showStorageDetails(1));
  EXPECT_EQ(p.page->storage()["text"], "Some files are unavailable. The total media size could not be verified.");
}

TEST(PersonalLibraryPage, CoversResolveOnceOrShowThePlaceholder) {
  Page p;
  // The content is no real image: a cover resolves a path and does not need to decode the file.
  writeFile(p.device() + "/assets/1.png", "png");
  writeFile(p.dir.filePath("outside.png"), "png");
  QFile::link(p.dir.filePath("outside.png"), p.device() + "/assets/link.png");
  auto* good = qobject_cast<PersonalLibraryCover*>(p.page->cover(p.device(), "assets/1.png"));
  auto* linked = qobject_cast<PersonalLibraryCover*>(p.page->cover(p.device(), "assets/link.png"));
  // Asked again before the test waits for any result, so the same object must come back even while
  // its path may still be resolving.
  EXPECT_EQ(p.page->cover(p.device(), "assets/1.png"), good) << "one cover per root and asset";
  ASSERT_TRUE(testing::spinUntil([&] { return !good->source().isEmpty() && linked->failed(); }));
  // The expected path is made canonical too, because the temporary folder may itself be reached
  // through a link on some systems.
  EXPECT_EQ(good->source(), QUrl::fromLocalFile(QFileInfo(p.device() + "/assets/1.png").canonicalFilePath()));
  EXPECT_TRUE(linked->failed());
  EXPECT_TRUE(linked->source().isEmpty());
}

}  // namespace
}  // namespace korvel
