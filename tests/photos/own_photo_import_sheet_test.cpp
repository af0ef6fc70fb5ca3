/*
 * Runs the photo import sheet against a device library in a temporary folder, with scripted
 * chooser answers in place of a real dialog. The sheet calls the api, whose local store is a
 * logging wrapper around the library, so a test can count, fail or hold a named call and still
 * look at the library directly. Selections live in staging folders, so a second sheet over the
 * same folder plays the part of a restart. A test loads, picks and submits in that order, then
 * reads the outcome from labels, flags and card keys.
 */
#include "photos/own_photo_import_sheet.h"

#include "api/korvel_api.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"

#include "own_photo_fixtures.h"
#include "support/async.h"
#include "support/memory_photo_files.h"
#include "support/memory_platform.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;
namespace text = own_photo_sheet_text;

class OwnPhotoImportSheetTest : public ::testing::Test {
 protected:
  testing::ScopedMemoryPlatform platform;
  QTemporaryDir libraryDir;
  QTemporaryDir staging;
  std::shared_ptr<MobileKorvel> library;
  std::shared_ptr<testing::LoggedLibrary> logged;
  std::shared_ptr<KorvelApi> api = KorvelApi::create();
  testing::MemoryPhotoFiles files;
  // The guard lambda in opened() reads this member at each call, so a test can flip it after the
  // sheet is open to play a library change.
  bool current = true;
  // variant_id "v2" matches the second entry of the product's variants, which is where "Selected
  // option: Blue" comes from.
  Json settings{{"product_id", "p1"}, {"variant_id", "v2"}, {"scene", "Kitchen"},
                {"scene_constraints", ""}, {"style", "Bright"}};
  Json product{{"id", "p1"},
               {"title", "Lamp"},
               {"url", "https://www.tiktok.com/view/product/1"},
               {"references", {"https://p16.tiktokcdn.com/a.jpg"}},
               {"variants", {Json{{"id", "v1"}, {"name", "Red"}}, Json{{"id", "v2"}, {"name", "Blue"}}}}};

  // MobileKorvel is reset before opening as well as after the test, so nothing left by an earlier
  // test is picked up. The api talks to logged, while library stays at hand for assertions that
  // should not appear in the log.
  void SetUp() override {
    MobileKorvel::resetForTests();
    library = runTask(MobileKorvel::open(libraryDir.path(), Json::object()));
    logged = std::make_shared<testing::LoggedLibrary>(library);
    api->localStore = logged;
    // Shades run from 4 to 4 + 24 * 9 = 220, all different, so no two of the 25 files count as
    // repeats of each other.
    for (int i = 0; i < 25; ++i) files.files[QString("photo-%1.png").arg(i)] = testing::photoFile(4 + i * 9);
    files.files["animation.gif"] = testing::animatedGif();
  }
  // References are dropped from the outside in: the api's store, then the wrapper, then the
  // library, so the fixture holds none of them when MobileKorvel is reset.
  void TearDown() override {
    api->localStore.reset();
    logged.reset();
    library.reset();
    MobileKorvel::resetForTests();
  }

  // The staging path is fixed, so two calls in one test give two sheets over one saved selection.
  // The guard captures the fixture, so a sheet must not outlive it.
  std::unique_ptr<OwnPhotoImportSheet> opened() {
    auto sheet = std::make_unique<OwnPhotoImportSheet>(api, product, settings, [this] { return current; }, &files,
                                                       staging.filePath("selection"));
    runTask(sheet->load());
    return sheet;
  }
  static QStringList photos(int from, int count) {
    QStringList names;
    for (int i = from; i < from + count; ++i) names << QString("photo-%1.png").arg(i);
    return names;
  }
  // Queues one chooser answer and runs the pick to its end; an empty list plays a cancelled
  // chooser.
  void pick(OwnPhotoImportSheet& sheet, QStringList names) {
    files.picks.push_back(std::move(names));
    runTask(sheet.selectPhotos());
  }
  static QStringList keys(const OwnPhotoImportSheet& sheet) {
    QStringList list;
    for (const QVariant& card : sheet.cards()) list << card.toMap().value("key").toString();
    return list;
  }
};

TEST_F(OwnPhotoImportSheetTest, OpensTheSavedSelectionOrSaysItCannot) {
  auto sheet = opened();
  EXPECT_TRUE(sheet->opened());
  EXPECT_TRUE(sheet->showSelect());
  EXPECT_EQ(sheet->progress(), "");
  EXPECT_EQ(sheet->mainLabel(), "Use 0 photos");
  EXPECT_EQ(sheet->variantLine(), "Selected option: Blue");
  pick(*sheet, photos(0, 2));
  const QStringList order = keys(*sheet);
  // Closed and opened again for the same library, product and variant: the same photos in order.
  sheet.reset();
  EXPECT_EQ(keys(*opened()), order);
  // A manifest that is no JSON: only Close is left.
  QFile manifest(QDir(staging.filePath("selection")).filePath("selection.json"));
  ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
  manifest.write("{");
  manifest.close();
  auto broken = opened();
  EXPECT_FALSE(broken->opened());
  EXPECT_EQ(broken->error(), text::kOpenFailed);
  EXPECT_FALSE(broken->canSubmit());
  EXPECT_FALSE(broken->showSelect());
  EXPECT_TRUE(broken->close());
}

TEST_F(OwnPhotoImportSheetTest, PickingCountsAddedRepeatedAndUnreadablePhotos) {
  auto sheet = opened();
  // The pick holds five more than the limit: 20 are kept and the limit is reported, instead of the
  // whole pick being refused.
  pick(*sheet, photos(0, 25));
  EXPECT_EQ(sheet->cards().size(), 20);
  EXPECT_EQ(sheet->error(), text::kUpTo20);
  EXPECT_FALSE(sheet->canAddMore());
  EXPECT_FALSE(sheet->busy());
  EXPECT_EQ(sheet->progress(), "");
  EXPECT_EQ(files.groups.back().label, "Photos");
  EXPECT_EQ(files.groups.back().extensions, (QStringList{"jpg", "jpeg", "png", "webp", "heic", "heif"}));

  auto other = std::make_unique<OwnPhotoImportSheet>(api, product, settings, [] { return true; }, &files,
                                                     staging.filePath("other"));
  runTask(other->load());
  // With the unreadable GIF in the middle, two cards show that the sheet goes on to photo-1.png
  // after a failed read.
  pick(*other, {"photo-0.png", "animation.gif", "photo-1.png"});
  EXPECT_EQ(other->cards().size(), 2);
  EXPECT_EQ(other->error(),
            "1 photo could not be read. Try a still JPEG, PNG or WebP under 40 MB; other selected photos are kept.");
  pick(*other, {"photo-1.png"});
  EXPECT_EQ(other->cards().size(), 2);
  EXPECT_EQ(other->error(), text::kRepeated);
  pick(*other, {"animation.gif", "missing.png"});
  EXPECT_EQ(other->error(), text::unreadableText(2));
  EXPECT_TRUE(other->error().startsWith("2 photos could not be read."));
}

TEST_F(OwnPhotoImportSheetTest, ACancelledOrFailedChooserChangesNothing) {
  auto sheet = opened();
  pick(*sheet, photos(0, 1));
  const QStringList order = keys(*sheet);
  pick(*sheet, {});
  EXPECT_EQ(keys(*sheet), order);
  EXPECT_EQ(sheet->error(), "");
  // Here the chooser itself fails, unlike the empty answer above, so an error is due. The busy
  // flag must be cleared on this path too.
  files.failing = true;
  pick(*sheet, photos(1, 1));
  EXPECT_EQ(keys(*sheet), order);
  EXPECT_EQ(sheet->error(), text::kPickerFailed);
  EXPECT_FALSE(sheet->busy());
  EXPECT_EQ(sheet->mainLabel(), "Use 1 photo");
}

TEST_F(OwnPhotoImportSheetTest, ReordersAreSavedOrUndone) {
  auto sheet = opened();
  pick(*sheet, photos(0, 3));
  const QStringList order = keys(*sheet);
  // movePhoto takes the old index and then the new one: moving 2 to 0 turns a, b, c into c, a, b.
  runTask(sheet->movePhoto(2, 0));
  EXPECT_EQ(keys(*sheet), (QStringList{order[2], order[0], order[1]}));
  EXPECT_EQ(keys(*opened()), keys(*sheet));
  // A folder where the manifest's temporary file goes makes the next save fail.
  ASSERT_TRUE(QDir().mkpath(QDir(sheet->folder()).filePath("selection.tmp")));
  const QStringList saved = keys(*sheet);
  runTask(sheet->movePhoto(1, 0));
  EXPECT_EQ(keys(*sheet), saved);
  EXPECT_EQ(sheet->error(), text::kSaveFailed);
  // Removal needs the same save, so it is undone as well; once the blocking folder is gone, the
  // same call goes through.
  runTask(sheet->removePhoto(0));
  EXPECT_EQ(keys(*sheet), saved);
  QDir(QDir(sheet->folder()).filePath("selection.tmp")).removeRecursively();
  runTask(sheet->removePhoto(0));
  EXPECT_EQ(keys(*sheet), (QStringList{saved[1], saved[2]}));
  // Labels follow the position, not the photo: the card that was second is now "Photo 1" and has
  // nothing before it to move past.
  const QVariantMap first = sheet->cards().front().toMap();
  EXPECT_EQ(first.value("label"), "Photo 1");
  EXPECT_FALSE(first.value("canMoveEarlier").toBool());
  EXPECT_TRUE(sheet->cards().back().toMap().value("canMoveEarlier").toBool());
}

TEST_F(OwnPhotoImportSheetTest, AFailedCommitLeavesOnlyRetryAndClose) {
  auto sheet = opened();
  pick(*sheet, photos(0, 2));
  // The failure hits the last call of the commit, when the request is already frozen in the
  // manifest. Editing has to stay off from then on, because a retry sends that same request.
  logged->fail = [](const std::string& call) { return call == "POST /projects/import-photos"; };
  runTask(sheet->submit());
  EXPECT_EQ(sheet->error(), "The connection dropped.");
  auto check = [&](const OwnPhotoImportSheet& s) {
    EXPECT_TRUE(s.submitted());
    EXPECT_FALSE(s.showAddMore());
    EXPECT_TRUE(s.showSubmittedNote());
    EXPECT_EQ(s.mainLabel(), text::kRetry);
    EXPECT_TRUE(s.canSubmit());
    for (const QVariant& card : s.cards()) {
      EXPECT_FALSE(card.toMap().value("canRemove").toBool());
      EXPECT_FALSE(card.toMap().value("draggable").toBool());
    }
  };
  check(*sheet);
  const QStringList order = keys(*sheet);
  // Called directly, past the hidden controls, both must still leave the selection as it is.
  runTask(sheet->movePhoto(1, 0));
  runTask(sheet->selectPhotos());
  EXPECT_EQ(keys(*sheet), order);
  // After a restart, the same.
  sheet.reset();
  auto restarted = opened();
  check(*restarted);
  logged->fail = nullptr;
  std::optional<Json> closedWith;
  restarted->onFinish = [&] { closedWith = restarted->result(); };
  runTask(restarted->submit());
  ASSERT_TRUE(closedWith);
  EXPECT_EQ((*closedWith)["id"], restarted->session()->requestId());
  EXPECT_FALSE(QDir(restarted->folder()).exists());
  EXPECT_EQ(library->section(device_section::kProjects).size(), 1u);
}

// A library that takes no import (the offline demo) is named at the main button and nothing is
// sent or locked; a product whose record cannot travel to the library says so before the check's
// own sentence about its link.
TEST_F(OwnPhotoImportSheetTest, ARefusedOrUnsharableImportSaysWhatStoppedIt) {
  auto sheet = opened();
  pick(*sheet, photos(0, 3));
  sheet->setRefusal(text::kDemoRefusal);
  runTask(sheet->submit());
  EXPECT_EQ(sheet->error(), text::kDemoRefusal);
  EXPECT_FALSE(sheet->submitted());
  EXPECT_FALSE(sheet->busy());
  EXPECT_TRUE(sheet->showAddMore());
  EXPECT_EQ(logged->count("POST /projects/import-photos"), 0);
  EXPECT_EQ(logged->count("POST /network/products"), 0);

  product["url"] = "https://shop.example.com/lamp";
  auto foreign = std::make_unique<OwnPhotoImportSheet>(api, product, settings, [] { return true; }, &files,
                                                       staging.filePath("foreign"));
  runTask(foreign->load());
  pick(*foreign, photos(0, 1));
  runTask(foreign->submit());
  EXPECT_TRUE(foreign->error().startsWith(own_photo_text::kProductNotPortable)) << foreign->error().toStdString();
  EXPECT_TRUE(foreign->error().endsWith("Use an HTTPS TikTok product or store URL.")) << foreign->error().toStdString();
  EXPECT_EQ(logged->count("POST /network/products"), 0);
}

TEST_F(OwnPhotoImportSheetTest, WhileCommittingNothingClosesIt) {
  auto sheet = opened();
  pick(*sheet, photos(0, 1));
  // A held call waits at the gate, which stops the commit midway until gate.complete() below.
  logged->held = [](const std::string& call) { return call == "POST /network/assets/check"; };
  std::vector<bool> backRefused;
  sheet->onBusyChanged = [&](bool busy) { backRefused.push_back(busy); };
  int finishes = 0;
  sheet->onFinish = [&] { ++finishes; };
  testing::PendingTask<void> submitting(sheet->submit());
  ASSERT_TRUE(testing::spinUntil([&] { return logged->count("POST /network/assets/check") == 1; }));
  EXPECT_TRUE(sheet->busy());
  EXPECT_FALSE(sheet->close());
  EXPECT_FALSE(sheet->closable());
  EXPECT_FALSE(sheet->canSubmit());
  EXPECT_EQ(finishes, 0);
  logged->gate.complete();
  ASSERT_TRUE(submitting.waitDone(30000));
  EXPECT_EQ(finishes, 1);
  // One change each way: busy is raised once for the whole commit, not once per step.
  EXPECT_EQ(backRefused, (std::vector<bool>{true, false}));
}

TEST_F(OwnPhotoImportSheetTest, TheLibraryChangingStopsTheCommitButNotAFinishedOne) {
  auto sheet = opened();
  pick(*sheet, photos(0, 1));
  current = false;
  runTask(sheet->submit());
  EXPECT_EQ(sheet->error(), own_photo_text::kLibraryChanged);
  EXPECT_TRUE(QDir(sheet->folder()).exists());
  // The wizard moves on once the commit's last guard has passed: the project is made and its
  // folder deleted, so the sheet closes with it rather than staying open over deleted files.
  int guards = 0;
  // The guard answers true for calls 1 to 9 and false from the tenth, so the number has to move
  // with any guard added or removed ahead of the import. The photo picked above is reused, still
  // unsubmitted because the first attempt stopped before the freeze.
  auto late = std::make_unique<OwnPhotoImportSheet>(api, product, settings, [&] { return ++guards <= 9; }, &files,
                                                    sheet->folder());
  runTask(late->load());
  ASSERT_FALSE(late->submitted());
  std::optional<Json> closedWith;
  late->onFinish = [&] { closedWith = late->result(); };
  runTask(late->submit());
  ASSERT_TRUE(closedWith);
  EXPECT_EQ((*closedWith)["id"], late->session()->requestId());
  EXPECT_FALSE(QDir(late->folder()).exists());
}

}  // namespace
}  // namespace korvel
