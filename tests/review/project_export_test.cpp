// The review's export on an in-memory home: real temporary folders, real PNG decoding, the export
// library in a temporary folder, and injected choices, folder chooser, share sheet and album.
#include "review/project_export.h"

#include "demo/korvel_showcase_backend.h"
#include "device_backend/background_leases.h"
#include "review_fixture.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/memory_platform.h"
#include "support/png_output.h"
#include "support/restart_child.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace korvel {
namespace {

using namespace testing;

// A whole export setup for one test. Arrange the fields, call make, then run. make copies album,
// write and leases into the services, so these have to be set before it; sheetAnswer, dialogFails
// and ledger are read when the service is called and may change later.
struct ExportHome {
  // The same object as held, which owns it together with the exporter.
  FakeReviewActionsHost* host = nullptr;
  std::shared_ptr<FakeReviewActionsHost> held = std::make_shared<FakeReviewActionsHost>();
  FakeFolderChooser chooser;
  FakeShareSheet share;
  std::shared_ptr<FakeLedger> ledger = std::make_shared<FakeLedger>();
  std::shared_ptr<CountingLeases> leases = std::make_shared<CountingLeases>();
  // folder is what the chooser returns, and temporary is where exports for sharing or the album
  // are put together, so a test can check each for leftovers.
  QTemporaryDir folder, temporary;
  struct Shown {
    ExportCopy copy;
    std::optional<QString> message;
  };
  std::vector<Shown> dialogs;
  bool dialogFails = false;
  std::function<Task<AlbumSaveResult>(std::vector<QString>)> album;
  std::function<void(const QString&, const QByteArray&)> write;
  std::optional<Json> sheetAnswer;
  std::shared_ptr<ProjectExport> exporter;

  ExportHome() {
    host = held.get();
    chooser.folder = folder.path();
  }
  // The services hold pointers to this object and its members, so the home has to stay where it is
  // for as long as the exporter is used.
  ProjectExport& make() {
    ProjectExportServices s;
    s.folderChooser = &chooser;
    s.shareSheet = &share;
    // The cast gives the lambda the port's pointer type as its return type instead of the fake's.
    s.ledger = [this] { return std::static_pointer_cast<ExportLedgerPort>(ledger); };
    s.leases = leases;
    s.temporaryFolder = [this] { return temporary.path(); };
    s.showExportCopy = [this](ExportCopy copy, std::optional<QString> message, std::shared_ptr<KorvelApi>,
                              std::string) { return show(this, std::move(copy), std::move(message)); };
    s.captionSheet = [this](std::shared_ptr<KorvelApi>, Json) { return sheet(sheetAnswer); };
    // Left out when the test sets none, so the exporter meets a missing album service, or writes
    // files in its own way.
    if (album) s.saveToAlbum = album;
    if (write) s.writeFile = write;
    exporter = std::make_shared<ProjectExport>(held, std::move(s));
    return *exporter;
  }
  // The result is false only when the run was refused at the start. A failed export or a closed
  // choice still gives true, so tests have to read host->error as well.
  bool run(ExportOptions options = {}) { return runTask(exporter->export_(std::move(options))); }
  // The folders the run left under `root`.
  static QStringList folders(const QTemporaryDir& root) {
    return QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }
  // Sorted by name so that it can be compared with a fixed list; hidden files are not listed.
  static QStringList files(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }
  std::vector<ExportRecord> records() {
    // Without an export library on the host there is nothing to load, which counts as no records.
    if (!host->history) return {};
    return runTask(host->history->load());
  }

 private:
  // A static coroutine with its data as parameters, because these are kept in the coroutine's own
  // frame. Captures of a coroutine lambda would be gone once the lambda object is destroyed.
  static Task<> show(ExportHome* self, ExportCopy copy, std::optional<QString> message) {
    // Noted before the failure below, so a dialog that could not open is still counted.
    self->dialogs.push_back({std::move(copy), std::move(message)});
    if (self->dialogFails) throw ApiException("The dialog could not open.");
    co_return;
  }
  static Task<std::optional<Json>> sheet(std::optional<Json> answer) { co_return answer; }
};

TEST(ProjectExport, WritesTheChosenPhotosAsPngsNamedByTheirPlaceInOneNewFolder) {
  struct Case {
    bool demo;
    const char* prefix;
  };
  for (const Case& c : {Case{false, ""}, Case{true, "DEMO-"}}) {
    SCOPED_TRACE(c.demo);
    ExportHome home;
    Json project = projectOf(5);
    if (c.demo) project["demo"] = true;
    project["slides"][3]["asset"] = "assets/s4.jpg";  // a JPEG photo is written as a PNG too
    home.host->open(project);
    // The key starts with a slash because the photo is read by its path on the server, while the
    // slide stores it without one.
    home.host->backend->assetBytes["/assets/s4.jpg"] = photoBytes(Qt::red, "JPEG");
    // Chosen out of order on purpose for the check: files and record follow the places in the
    // slideshow, so s4 and s2 become 02.png and 04.png and are recorded as s2, s4.
    chooseOnPush(home.host->nav(), {"s4", "s2"});
    home.make();

    ASSERT_TRUE(home.run());
    EXPECT_EQ(home.host->error, "");
    EXPECT_EQ(home.chooser.labels, std::vector<std::string>{"Export images here"});
    const QStringList made = ExportHome::folders(home.folder);
    ASSERT_EQ(made.size(), 1);
    // The digits are the export's time in microseconds since 1970, which has sixteen digits for
    // any date between 2001 and 2286.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1Slideshow-\\d{16}$").arg(QString::fromLatin1(c.prefix)))
                    .match(made[0])
                    .hasMatch())
        << made[0].toStdString();
    const QString dir = QDir(home.folder.path()).filePath(made[0]);
    const QString p = QString::fromLatin1(c.prefix);
    EXPECT_EQ(ExportHome::files(dir), (QStringList{p + "02.png", p + "04.png"}));
    for (const QString& name : ExportHome::files(dir)) {
      QFile file(QDir(dir).filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const QByteArray bytes = file.readAll();
      // The signature and the decoding are both checked, so JPEG bytes merely given a .png name
      // would fail.
      EXPECT_TRUE(bytes.startsWith("\x89PNG")) << name.toStdString();
      EXPECT_FALSE(QImage::fromData(bytes, "PNG").isNull()) << name.toStdString();
    }

    ASSERT_EQ(home.dialogs.size(), 1u);
    EXPECT_EQ(home.dialogs[0].message->toStdString(), "Exported 2 images to " + dir.toStdString());
    EXPECT_EQ(home.dialogs[0].copy.title, "My bottle");
    const auto records = home.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].destination, "folder");
    EXPECT_EQ(records[0].slideIds, (std::vector<std::string>{"s2", "s4"}));
    EXPECT_EQ(records[0].files.size(), 2u);
    ASSERT_EQ(home.ledger->records.size(), 1u);
    EXPECT_EQ(home.ledger->records[0].first, "folder");
    // One lease covers the whole run, however many photos it has, and is given back at its end.
    EXPECT_EQ(home.leases->acquired, 1);
    EXPECT_EQ(home.leases->released, 1);
    EXPECT_FALSE(home.host->exporting());
    EXPECT_FALSE(home.host->busy());
    EXPECT_EQ(home.host->labels, std::vector<std::string>{"Preparing selected images for export\u2026"});
  }
}

TEST(ProjectExport, TheProgressLineCountsPhotosAndTheResultNamesTheFolder) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> lines;
    const char* result;
  };
  // Each photo gets a line that counts those already done, followed by two closing lines: three
  // photos give five lines and one photo gives three. A single photo also takes the singular, "1
  // photo ready" and "1 image".
  const std::vector<Case> cases{
      {{"s1", "s2", "s3"},
       {"Preparing photo 1 of 3\u2026", "1 of 3 ready. Preparing photo 2\u2026", "2 of 3 ready. Preparing photo 3\u2026",
        "3 photos ready. Finishing export\u2026", "Adding finished photos to your export library\u2026"},
       "Exported 3 images to "},
      {{"s2"},
       {"Preparing photo 1 of 1\u2026", "1 photo ready. Finishing export\u2026",
        "Adding finished photos to your export library\u2026"},
       "Exported 1 image to "},
  };
  for (const Case& c : cases) {
    ExportHome home;
    home.host->open(projectOf(3));
    chooseOnPush(home.host->nav(), c.ids);
    home.make();
    ASSERT_TRUE(home.run());
    EXPECT_EQ(home.host->nav().statuses, c.lines);
    ASSERT_EQ(home.dialogs.size(), 1u);
    const std::string message = home.dialogs[0].message->toStdString();
    // Only the beginning is fixed, as the rest is the path of a new folder. The message ends with
    // that path, so a full stop would look like part of the name.
    EXPECT_TRUE(message.starts_with(c.result)) << message;
    EXPECT_FALSE(message.ends_with(".")) << message;
  }
}

TEST(ProjectExport, PublishesLiveProgressAtTheMomentsOfTheRun) {
  ExportHome home;
  home.host->open(projectOf(3));
  chooseOnPush(home.host->nav(), {"s1", "s3"});
  home.make();
  struct Seen {
    std::string stage;
    bool active, successful;
    std::int64_t photos;
  };
  std::vector<Seen> seen;
  std::set<std::string> operations;
  // The observer sits on a shared instance and refers to this test's local variables, so it has to
  // be taken off again before they go out of scope.
  LiveSlideshowProgress::instance().setObserver({[&](const LiveProgressPublication& p) {
                                                   const Json progress = p.progress.toJson();
                                                   seen.push_back({p.progress.stageLabel, p.active,
                                                                   p.progress.phaseStatus == kPhaseComplete, p.photoCount});
                                                   operations.insert(p.operation);
                                                   EXPECT_EQ(p.kind, "export");
                                                   EXPECT_EQ(p.deviceLabel, "This device");
                                                   EXPECT_EQ(p.projectId, "p1");
                                                 },
                                                 nullptr, nullptr});
  ASSERT_TRUE(home.run());
  LiveSlideshowProgress::instance().setObserver({});
  // Two photos give three publications: two while the run is active and one that closes it.
  ASSERT_EQ(seen.size(), 3u) << "the folder's last file publishes nothing of its own";
  EXPECT_TRUE(seen[0].active);
  EXPECT_TRUE(seen[1].active);
  EXPECT_FALSE(seen[2].active);
  EXPECT_TRUE(seen[2].successful);
  EXPECT_EQ(seen[2].photos, 2);
  // All publications carry the same operation, which is what ties them to one run.
  EXPECT_EQ(operations.size(), 1u);
}

TEST(ProjectExport, MarksAWholeIdleSlideshowCompleteExceptForAShareOrAnActiveTask) {
  struct Case {
    const char* name;
    ExportDestination destination;
    bool taskActive;
    std::optional<Json> reply;  // none: the project record
    bool marked, reread;
  };
  // Only a folder export with no active task is marked. When the reply to the marking is a bare
  // acknowledgement, the project is read again with one GET; when it is the record itself, no read
  // follows.
  const std::vector<Case> cases{
      {"folder", ExportDestination::folder, false, std::nullopt, true, false},
      {"the demo's bare reply", ExportDestination::folder, false, Json{{"ok", true}}, true, true},
      {"active task", ExportDestination::folder, true, std::nullopt, false, false},
      {"share", ExportDestination::share, false, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHome home;
    home.host->open(projectOf(2));
    home.host->taskActive = c.taskActive;
    home.host->backend->completionReply = c.reply;
    // Only one of the two photos is chosen and the folder rows still expect the mark, so it does
    // not depend on exporting each photo.
    chooseOnPush(home.host->nav(), {"s1"}, c.destination);
    home.make();
    ASSERT_TRUE(home.run());
    EXPECT_EQ(home.host->backend->count("POST /projects/p1/task-completion"), c.marked ? 1 : 0);
    if (c.marked) {
      const Json& body = home.host->backend->bodies["POST /projects/p1/task-completion"];
      EXPECT_EQ(body["reason"], "export");
      // Holds for both kinds of reply, so the open record has to be replaced after the extra read
      // as well.
      EXPECT_TRUE(home.host->project().contains("task_completion")) << "the open record is the marked project";
      EXPECT_EQ(text(home.host->project(), "id"), "p1");
      EXPECT_GE(home.host->syncs, 1);
    }
    EXPECT_EQ(home.host->backend->count("GET /projects/p1"), c.reread ? 1 : 0);
  }
}

TEST(ProjectExport, ChoicesThatDeliverNothingRecordNothing) {
  struct Case {
    const char* name;
    std::function<void(ExportHome&)> arrange;
    const char* error;
    const char* recorded;  // the destination recorded, "" for none
    bool dialog;
  };
  // In the partial row the second of three photos fails. The record then names only s1 and s3,
  // under a destination of its own, and the error names 02.png so that just this one need be tried
  // again.
  const std::vector<Case> cases{
      {"dismissed share",
       [](ExportHome& h) {
         h.share.outcome = ShareOutcome::dismissed;
         chooseOnPush(h.host->nav(), {"s1", "s2"}, ExportDestination::share);
       },
       "", "", false},
      {"partial album save",
       [](ExportHome& h) {
         // A coroutine lambda without captures that takes its paths by value, so nothing it uses
         // can vanish while it is suspended.
         h.album = [](std::vector<QString> paths) -> Task<AlbumSaveResult> {
           co_return AlbumSaveResult{{QFileInfo(paths[0]).fileName().toStdString(),
                                      QFileInfo(paths[2]).fileName().toStdString()},
                                     {QFileInfo(paths[1]).fileName().toStdString()}};
         };
         chooseOnPush(h.host->nav(), {"s1", "s2", "s3"}, ExportDestination::photos);
       },
       "Saved 2 of 3 images to the Korvel album. Could not save 02.png. Retry only those images, or use Share images.",
       "partial_photos", false},
      {"no album handler",
       [](ExportHome& h) { chooseOnPush(h.host->nav(), {"s1"}, ExportDestination::photos); },
       "Install the updated mobile app to save to Photos. You can also use Share images.", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHome home;
    home.host->open(projectOf(3));
    c.arrange(home);
    home.make();
    ASSERT_TRUE(home.run());
    EXPECT_EQ(home.host->error.toStdString(), c.error);
    const auto records = home.records();
    // Tests the first character, which is the terminating zero for an empty text.
    if (*c.recorded) {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].destination, c.recorded);
      EXPECT_EQ(records[0].slideIds, (std::vector<std::string>{"s1", "s3"}));
    } else {
      EXPECT_TRUE(records.empty());
    }
    // None of these choices finishes the delivery, so the project must not be marked as done, not
    // even after a partial save.
    EXPECT_EQ(home.host->backend->count("POST /projects/p1/task-completion"), 0);
    EXPECT_EQ(home.dialogs.empty(), !c.dialog);
    EXPECT_FALSE(home.host->exporting());
    // Compared with the number taken and not with a fixed one, so it holds whether or not a row
    // got as far as taking a lease.
    EXPECT_EQ(home.leases->released, home.leases->acquired);
  }
}

TEST(ProjectExport, AFailedRunRemovesOnlyWhatItMadeAndAPausedFolderExportKeepsItsImages) {
  struct Case {
    const char* name;
    ExportDestination destination;
    bool paused;  // the third photo's read ends for want of background time, else its write fails
    int keptFiles;  // -1: no export folder is left
    const char* error;
  };
  // The cause and the destination decide what is left. A pause keeps the two finished images in
  // the folder the user chose, but a share's images lie in the temporary folder and are removed; a
  // failed write removes the export folder even from the chosen place.
  const std::vector<Case> cases{
      {"write failure", ExportDestination::folder, false, -1, "Could not write 03.png."},
      {"paused folder export", ExportDestination::folder, true, 2, kExportPausedKept},
      {"paused share", ExportDestination::share, true, -1, kExportPaused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHome home;
    home.host->open(projectOf(5));
    int writes = 0;
    if (c.paused) {
      // Fails the read of the third photo, when the first two are already written.
      home.host->backend->beforeBytes = [](const std::string& path) {
        if (path == "/assets/s3.png") throw BackgroundUnavailable();
      };
    } else {
      home.write = [&writes](const QString& path, const QByteArray& bytes) {
        // The third write leaves ten bytes behind before it fails, so the clean-up has to remove a
        // broken file too and not only the finished ones.
        if (++writes == 3) {
          QFile partial(path);
          partial.open(QIODevice::WriteOnly);
          partial.write(bytes.left(10));
          throw ApiException("Could not write 03.png.");
        }
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        file.write(bytes);
      };
    }
    // A file of the user's in the chosen folder stays whatever happens.
    QFile mine(QDir(home.folder.path()).filePath("mine.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    chooseOnPush(home.host->nav(), {"s1", "s2", "s3", "s4", "s5"}, c.destination);
    home.make();
    ASSERT_TRUE(home.run());
    EXPECT_EQ(home.host->error.toStdString(), c.error);
    // Folder exports are made in the chosen folder, and shares in the temporary one.
    const QTemporaryDir& root = c.destination == ExportDestination::folder ? home.folder : home.temporary;
    const QStringList left = ExportHome::folders(root);
    if (c.keptFiles < 0) {
      EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString();
    } else {
      ASSERT_EQ(left.size(), 1);
      EXPECT_EQ(ExportHome::files(QDir(root.path()).filePath(left[0])), (QStringList{"01.png", "02.png"}));
    }
    EXPECT_TRUE(QFileInfo::exists(mine.fileName()));
    // Even the paused folder export, which keeps two images, is not recorded as an export.
    EXPECT_TRUE(home.records().empty());
    EXPECT_TRUE(home.dialogs.empty());
    // The run ends early in each row, yet its lease is given back exactly once.
    EXPECT_EQ(home.leases->released, 1);
    EXPECT_FALSE(home.host->exporting());
  }
}

TEST(ProjectExport, ATakenFolderNameGetsANewTimestampAndStaysUntouched) {
  FakeClock clock;
  // With the test's clock in place, the run asks for the same time that the test reads below and
  // so tries the taken name first.
  setAppClock(&clock);
  ExportHome home;
  home.host->open(projectOf(1));
  chooseOnPush(home.host->nav(), {"s1"});
  home.make();
  const std::int64_t now = appClock().epochMicros();
  const QString taken = exportFolderName(false, now);
  ASSERT_TRUE(QDir(home.folder.path()).mkdir(taken));
  // Kept in a variable so that the clock is unset before the assertion: a failing ASSERT_TRUE
  // returns at once and would leave the app with a pointer to a destroyed clock.
  const bool ran = home.run();
  setAppClock(nullptr);
  ASSERT_TRUE(ran);
  EXPECT_EQ(home.host->error, "");
  EXPECT_TRUE(ExportHome::files(QDir(home.folder.path()).filePath(taken)).isEmpty());
  // The next name tried is one microsecond later, and the photo has to be there and not in the
  // folder that already existed.
  EXPECT_EQ(ExportHome::files(QDir(home.folder.path()).filePath(exportFolderName(false, now + 1))),
            QStringList{"01.png"});
}

TEST(ProjectExport, RunsOneAtATimeAndAlwaysClearsTheRunningFlag) {
  {
    ExportHome home;
    home.host->open(projectOf(2));
    home.make();
    // Sets one obstacle at a time on the same home. Each of the three has to stop the run before a
    // page opens, which the empty routes confirm at the end.
    home.host->exporting_ = true;
    EXPECT_FALSE(home.run()) << "ignored while one runs";
    home.host->exporting_ = false;
    home.host->busy_ = true;
    EXPECT_FALSE(home.run()) << "ignored while another step runs";
    home.host->busy_ = false;
    home.host->flushOk = false;
    EXPECT_FALSE(home.run()) << "approvals not confirmed";
    EXPECT_TRUE(home.host->nav().routes.empty());
  }
  struct Case {
    const char* name;
    std::function<void(ExportHome&)> arrange;
    // Means that the run throws, not that the export fails: a photo that cannot be read is
    // reported through the host and the run still returns true.
    bool fails;
  };
  const std::vector<Case> cases{
      {"closed choice", [](ExportHome& h) { h.host->nav().onPush = [](QuickRoute& r) { r.pop(); }; }, false},
      {"failed run",
       [](ExportHome& h) {
         h.host->backend->failingAssets.insert("/assets/s1.png");
         chooseOnPush(h.host->nav(), {"s1"});
       },
       false},
      {"failing dialog",
       [](ExportHome& h) {
         h.dialogFails = true;
         chooseOnPush(h.host->nav(), {"s1"});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHome home;
    home.host->open(projectOf(2));
    c.arrange(home);
    home.make();
    if (c.fails) {
      // The exception of the result dialog passes out of the run, so the flags checked below have
      // to be cleared on that way out too.
      EXPECT_THROW(home.run(), ApiException);
    } else {
      EXPECT_TRUE(home.run());
    }
    EXPECT_FALSE(home.host->exporting());
    EXPECT_FALSE(home.host->busy());
    for (const auto& route : home.host->nav().routes) EXPECT_FALSE(route->present) << "every page closed";
  }
}

TEST(ProjectExport, PostTextEditedInTheChoiceReachesTheExportButNotTheOpenProject) {
  ExportHome home;
  home.host->open(projectOf(2));
  // A separate copy for the caption sheet to return, so the open project changes only if the
  // exporter writes the edit back to it.
  Json edited = projectOf(2);
  edited["caption"] = {{"title", "Edited title"}, {"description", "New words"}};
  edited["caption_status"] = "complete";
  home.sheetAnswer = edited;
  home.host->nav().onPush = [](QuickRoute& route) {
    // Other pages can be pushed during the run as well; only the choice has this model, and the
    // rest are left alone.
    auto* dialog = dynamic_cast<ExportDialog*>(route.request.model.get());
    if (!dialog) return;
    // The page's step bar shows the seven creation steps, at "Export & post".
    EXPECT_EQ(dialog->stepLabels().size(), 7);
    EXPECT_EQ(dialog->stepLabels().value(dialog->stepIndex()), "Export & post");
    auto* section = qobject_cast<PostTextSection*>(dialog->headerModel());
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->editAction()->label(), "Edit title & description");
    EXPECT_EQ(section->editAction()->key(), "edit-post-copy");
    // Pressed before finish, so that the edited text is in place when the choice is handed on.
    section->editAction()->press();
    dialog->finish(ExportDestination::folder);
  };
  home.make();
  ASSERT_TRUE(home.run());
  ASSERT_EQ(home.dialogs.size(), 1u);
  EXPECT_EQ(home.dialogs[0].copy.title, "Edited title");
  const auto records = home.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].copy.title, "Edited title");
  // The edit goes into the dialog and the export record, while the open project keeps its own
  // title.
  EXPECT_EQ(home.host->project()["caption"]["title"], "My bottle");
}

TEST(ProjectExport, FailedRecordingOrMarkingAddsItsSentenceToTheResult) {
  struct Case {
    const char* name;
    std::function<void(ExportHome&)> arrange;
    std::string tail;
  };
  // In each row the photos are delivered and only a later step fails. A ledger failure and a
  // library failure share one sentence, and a failed marking has its own.
  const std::vector<Case> cases{
      {"ledger", [](ExportHome& h) { h.ledger->fail = true; }, kExportCopyNotKept},
      {"library", [](ExportHome& h) { h.host->libraryFails = true; }, kExportCopyNotKept},
      {"marking", [](ExportHome& h) { h.host->backend->failCompletion = true; }, kExportNotMarked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHome home;
    home.host->open(projectOf(2));
    c.arrange(home);
    chooseOnPush(home.host->nav(), {"s1", "s2"});
    home.make();
    ASSERT_TRUE(home.run());
    ASSERT_EQ(home.dialogs.size(), 1u);
    const std::string message = home.dialogs[0].message->toStdString();
    EXPECT_TRUE(message.starts_with("Exported 2 images to ")) << message;
    EXPECT_TRUE(message.ends_with(c.tail)) << message;
    // The export itself worked, so the trouble is told in the result dialog and not as an error.
    EXPECT_EQ(home.host->error, "");
  }
}

// The share of pixels that differ clearly between two images of one size.
double changedShare(const QImage& a, const QImage& b) {
  // Images of different sizes cannot be compared pixel by pixel and count as wholly changed.
  if (a.size() != b.size()) return 1.0;
  // Brings both to 32 bits a pixel, so that a scan line can be read as QRgb values whatever format
  // the image was decoded to.
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  qint64 changed = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      // The sum of the three colour differences, from 0 to 765. A pixel off by 20 in each colour
      // gives 60 and does not count yet; 61 does, so slight rounding from drawing or scaling is
      // ignored.
      const int d = std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                    std::abs(qBlue(p[col]) - qBlue(q[col]));
      changed += d > 60 ? 1 : 0;
    }
  }
  // Widened before multiplying, so the pixel count of a large image does not overflow an int.
  return double(changed) / double(qint64(x.width()) * x.height());
}

TEST(ProjectExport, TheDemosSampleSlideshowExportsItsCalloutsAndItsOnScreenText) {
  ExportHome home;
  // Makes the showcase answer this client's requests, so the project and its photos both come from
  // the demo.
  installShowcaseBackend(*home.host->api());
  Json berry;
  for (Json* p : KorvelShowcaseBackend::instance().activeProjects())
    if (text(*p, "name") == "Berry Protein Mix") berry = *p;
  // Also catches a renamed sample, as berry stays null when no project matches.
  ASSERT_TRUE(berry.is_object());
  home.host->open(berry);
  std::vector<std::string> ids;
  for (const Json& slide : berry["slides"])
    if (canExportSlide(slide)) ids.push_back(text(slide, "id"));
  ASSERT_EQ(ids.size(), 5u);
  chooseOnPush(home.host->nav(), ids);
  home.make();
  ASSERT_TRUE(home.run());
  ASSERT_EQ(home.host->error, "");
  const QStringList made = ExportHome::folders(home.folder);
  ASSERT_EQ(made.size(), 1);
  const QString dir = QDir(home.folder.path()).filePath(made[0]);
  const QStringList names = ExportHome::files(dir);
  ASSERT_EQ(names.size(), 5);
  // The files sort by place, so file i belongs to slide i as long as the exportable slides are the
  // first ones in the project.
  for (int i = 0; i < names.size(); ++i) {
    QFile file(QDir(dir).filePath(names[i]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    // The bare photo differs from what was written: the callouts are drawn in.
    const Json& slide = berry["slides"][std::size_t(i)];
    const QImage written = QImage::fromData(png, "PNG");
    // Reads the photo through the same client as the export, but without anything drawn on it.
    const QImage photo = QImage::fromData(runTask(home.host->api()->bytes("/" + text(slide, "asset"))));
    ASSERT_FALSE(written.isNull());
    // More than half a percent of the pixels has to differ clearly: for a photo of 1000 by 1000,
    // that is over 5000 pixels.
    EXPECT_GT(changedShare(written, photo), 0.005) << names[i].toStdString();
    if (i == 0) savePng(written, "review-export-berry-01.png");
  }
  ASSERT_EQ(home.dialogs.size(), 1u);
  EXPECT_FALSE(home.dialogs[0].copy.text.empty());
  EXPECT_EQ(home.dialogs[0].copy.photoCount, 5);
}

TEST(ProjectExport, ABatchExportRunsOnlyWhileTheDashboardShowsTheSameView) {
  struct Case {
    const char* name;
    // Runs when the batch export sends a request, so the view changes after the export was started
    // and before it can go on.
    std::function<void(FakeReviewActionsHost&)> meanwhile;
    bool exports;
  };
  const std::vector<Case> cases{
      {"same view", [](FakeReviewActionsHost&) {}, true},
      {"another tab", [](FakeReviewActionsHost& h) { h.dashboard.tab = 3; }, false},
      {"another workspace", [](FakeReviewActionsHost& h) { h.workspace = "ws-2"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportHome home;
    home.host->open(projectOf(2));
    FakeReviewActionsHost* host = home.host;
    // The hook outlives this statement, so it gets its own copy of the function and a plain
    // pointer to the host.
    auto meanwhile = c.meanwhile;
    home.host->backend->beforeRequest = [host, meanwhile](const std::string&) { meanwhile(*host); };
    home.host->nav().onPush = [](QuickRoute& route) {
      auto* dialog = dynamic_cast<ExportDialog*>(route.request.model.get());
      if (!dialog) return;
      EXPECT_TRUE(dialog->sheet());
      // Emptied first, as toggling a photo that was already selected would take it out; now
      // exactly s1 is chosen.
      dialog->clearSelection();
      dialog->toggle("s1");
      dialog->finish(ExportDestination::folder);
    };
    home.make();
    runTask(home.exporter->exportBatchProject(projectOf(2)));
    // No result dialog means that the export was dropped, and the user is not shown a result for a
    // view already left.
    EXPECT_EQ(home.dialogs.size(), c.exports ? 1u : 0u);
  }
}

TEST(ProjectExport, PhotoReadsStayOnTheClientsOrigin) {
  // A server that answers every photo read with a small PNG.
  FakeHttpServer server([](const FakeRequest&) {
    FakeResponse r;
    r.headers = {{"content-type", "image/png"}};
    r.body = photoBytes(Qt::blue);
    return r;
  });
  ExportHome home;
  // Without a local store the client reads over HTTP, and the next line points it at the test's
  // server.
  home.host->api()->localStore.reset();
  home.host->api()->base = server.base();
  // An active task keeps the project from being marked complete, so no such request follows and
  // the photo read is the last one the server sees.
  home.host->taskActive = true;
  Json project = projectOf(1);
  // The asset already starts with a slash, so adding the usual one gives two. Resolved as a URL
  // reference, such a path names another host; here it has to stay a plain path.
  project["slides"][0]["asset"] = "/evil.example/x";
  home.host->open(project);
  chooseOnPush(home.host->nav(), {"s1"});
  home.make();
  ASSERT_TRUE(home.run());
  EXPECT_EQ(home.host->error, "");
  ASSERT_FALSE(server.requests().empty());
  // The request arrived at this server with both slashes in its target, so the client did not go
  // to the host named in the path.
  EXPECT_EQ(server.requests().back().target.toStdString(), "//evil.example/x");
  EXPECT_EQ(home.dialogs.size(), 1u);
}

// The child: writes one image with the file size capped below it, so the kernel ends the process mid-write.
TEST(ExportWriteChild, IsCutOffWhileWritingAnImage) {
  // Present only when another test started this process, so an ordinary run of the whole suite
  // skips the test.
  const auto setup = testing::restartChildSetup();
  if (!setup) GTEST_SKIP() << "runs only as the child of the export write test";
  const QByteArray image(256 * 1024, 'x');
  // The image has 262144 bytes and the cap is 16384, so the write crosses it partway. The system
  // then sends SIGXFSZ, whose default action ends the process. The limit holds for the whole
  // process, which is why this needs a child.
  const rlimit cap{16 * 1024, 16 * 1024};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
  writeExportImageFile(QDir(setup->dir).filePath("01.png"), image);
  // Reached only if the write returns, which means that the cap did not end the process.
  FAIL() << "the write was not cut off";
}

TEST(ProjectExportFiles, AnImageCutOffMidWriteLeavesNoFileUnderItsName) {
  QTemporaryDir folder;
  // The last argument names the test the child runs, so it has to change together with that test's
  // suite or name.
  testing::RestartChild child(std::string(), folder.path(), "ExportWriteChild.IsCutOffWhileWritingAnImage");
  ASSERT_TRUE(child.waitUntilKilled()) << child.transcript();
  // The bytes go to a temporary file first and get the final name only when complete, so a cut-off
  // write leaves no half image that looks finished.
  EXPECT_FALSE(QFileInfo::exists(folder.filePath("01.png")));

  // A finished write is there whole, with no temporary file beside it; a taken name stays untouched.
  const QByteArray image = photoBytes(Qt::green);
  writeExportImageFile(folder.filePath("02.png"), image);
  QFile written(folder.filePath("02.png"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), image);
  // A second write under the same name has to throw and not replace the image, as the read below
  // confirms.
  EXPECT_THROW(writeExportImageFile(folder.filePath("02.png"), QByteArray("other")), ApiException);
  QFile again(folder.filePath("02.png"));
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), image);
  // Hidden files are included so that a temporary file cannot be missed. The finished and the
  // refused write leave none, so the one found is from the child.
  EXPECT_EQ(QDir(folder.path()).entryList({"*.png.*.part"}, QDir::Files | QDir::Hidden).size(), 1)
      << "only the cut-off write's own leftover";
}

TEST(ProjectExportFiles, ShareAndPhotoExportsAreStagedInAPrivateCacheFolder) {
  testing::ScopedMemoryPlatform platform;
  const QString cache = platform.folders->cache();
  const QString root = QDir(cache).filePath("korvel_export_staging");
  ASSERT_TRUE(QDir().mkpath(root));
  // Makes the folder readable by everyone beforehand, so the call has to tighten a folder that
  // already exists and not just create one with the right permissions.
  ASSERT_TRUE(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther));
  EXPECT_EQ(exportStagingFolder(), root);
  // Masks out the owner's bits and compares the rest with none, so any right left to read or enter
  // for the group or others fails the test.
  EXPECT_EQ(QFileInfo(root).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeGroup | QFileDevice::ExeOther),
            QFileDevice::Permissions());

  // A link in its place is refused, not followed.
  QTemporaryDir elsewhere;
  // The folder has to go first, as a link cannot be created under a name that is taken.
  ASSERT_TRUE(QDir(root).removeRecursively());
  ASSERT_TRUE(QFile::link(elsewhere.path(), root));
  // Following the link would stage the images in a folder elsewhere, so the call has to throw even
  // though the link leads to a real folder.
  EXPECT_THROW(exportStagingFolder(), ApiException);
}

}  // namespace
}  // namespace korvel
