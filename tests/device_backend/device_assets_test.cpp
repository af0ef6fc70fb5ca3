/*
 * Checks which relative paths the library takes for images and receipts, and how it puts image
 * bytes on disk. The rule tests call the path functions directly, with no library and no files.
 * The store tests run a library over a temporary folder, save images through it and read the
 * folder back. Between them they hold one contract: a refused or failed save leaves the folder's
 * content as it was, with no temporary file beside it.
 */
#include "device_backend/device_assets.h"

#include "base/api_exception.h"
#include "device_backend/mobile_korvel.h"

#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

using testing::runTask;

TEST(DeviceAssetRule, AcceptsLibraryImagesAndRefusesEverythingElse) {
  struct Case {
    const char* path;
    bool valid;
  };
  // The refused rows each bend one part of the rule: a parent segment, another extension, a space,
  // a trailing newline, a backslash, a leading slash, another top folder or a missing name.
  const Case cases[] = {
      {"assets/network/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.png", true},
      {"assets/p/s-j.png", true},
      {"assets/p-1/s_2-1767000000123456-42-received.png", true},
      {"assets/demo-reference.png", true},
      {"assets/p/../../korvel.png", false},
      {"assets/../korvel.sqlite3.png", false},
      {"assets/p/..", false},
      {"assets/p/s.jpg", false},
      {"assets/p/my photo.png", false},
      {"assets/p/s.png\n", false},
      {"assets/p\\s.png", false},
      {"/assets/p/s.png", false},
      {"receipts/p/s-j-image-response.json", false},
      {"receipts/p/s.png", false},
      {"assets/.png", false},
      {"assets/p/..png", true},  // a name that begins with dots is not a parent segment
      {"", false},
  };
  // The folder stays empty, so a valid path must resolve without its file being there.
  QTemporaryDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(korvelAssetPathValid(c.path), c.valid) << c.path;
    if (c.valid) {
      EXPECT_EQ(korvelAssetFile(dir.path(), c.path), QDir(dir.path()).filePath(c.path)) << c.path;
    } else {
      // The exception must carry no status code. ADD_FAILURE inside the try records an accepted
      // path and lets the remaining rows run.
      try {
        korvelAssetFile(dir.path(), c.path);
        ADD_FAILURE() << "accepted " << c.path;
      } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "Invalid image path.") << c.path;
        EXPECT_FALSE(e.statusCode()) << c.path;
      }
    }
  }
}

TEST(DeviceAssetRule, ReceiptsHaveTwoPlainPartsUnderReceipts) {
  EXPECT_TRUE(korvelReceiptPathValid("receipts/p-1/s_1-j-image-response.json"));
  EXPECT_TRUE(korvelReceiptPathValid("receipts/layouts/1767000000123456-7.json"));
  EXPECT_FALSE(korvelReceiptPathValid("receipts/p/q/s.json"));
  EXPECT_FALSE(korvelReceiptPathValid("receipts/../s.json"));
  EXPECT_FALSE(korvelReceiptPathValid("receipts/p/s.json.pending"));
  EXPECT_FALSE(korvelReceiptPathValid("assets/p/s.json"));
  // The resolver must refuse by itself, since a caller may not have asked the validity check
  // first.
  EXPECT_THROW(korvelReceiptFile("/tmp", "receipts/p/../s.json"), ApiException);
}

class StoreAssetTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Built from dir.path(), so it must stay declared after dir: members are initialised in
  // declaration order.
  std::shared_ptr<MobileKorvel> library =
      std::make_shared<MobileKorvel>(dir.path(), Json::object(), Json{{"projects", Json::object()}}, true);

  QByteArray read(const QString& relative) {
    QFile file(QDir(dir.path()).filePath(relative));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
  }
  // QDir::Hidden also lists temporary files whose names begin with a dot, which a plain listing
  // would miss.
  QStringList leftovers(const QString& folder) {
    return QDir(QDir(dir.path()).filePath(folder)).entryList({"*.tmp"}, QDir::Files | QDir::Hidden);
  }
};

TEST_F(StoreAssetTest, WritesThroughATemporaryFileAndReplacesTheOldOne) {
  runTask(library->storeAsset("assets/p/s-j.png", "first"));
  EXPECT_EQ(read("assets/p/s-j.png"), "first");
  runTask(library->storeAsset("assets/p/s-j.png", "second"));
  EXPECT_EQ(read("assets/p/s-j.png"), "second");
  EXPECT_TRUE(leftovers("assets/p").isEmpty());
}

TEST_F(StoreAssetTest, BadPathWritesNothing) {
  EXPECT_THROW(runTask(library->storeAsset("assets/../x.png", "bytes")), ApiException);
  EXPECT_THROW(runTask(library->storeAsset("receipts/p/x.json", "bytes")), ApiException);
  // The empty listing also shows that no assets or receipts folder was made before the path was
  // refused.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(StoreAssetTest, FailedRenameKeepsWhatWasThereAndLeavesNoTemporaryFile) {
  // A folder in the file's place cannot be replaced by a file.
  ASSERT_TRUE(QDir(dir.path()).mkpath("assets/p/s-j.png/inside"));
  // The inner folder keeps the target from being empty, so neither a rename nor a plain folder
  // removal can clear the way.
  EXPECT_ANY_THROW(runTask(library->storeAsset("assets/p/s-j.png", "new bytes")));
  EXPECT_TRUE(QDir(QDir(dir.path()).filePath("assets/p/s-j.png/inside")).exists());
  EXPECT_TRUE(leftovers("assets/p").isEmpty());

  // A file where the parent folder should be: nothing can be created at all.
  runTask(library->storeAsset("assets/q.png", "old"));
  EXPECT_ANY_THROW(runTask(library->storeAsset("assets/q.png/x.png", "new")));
  EXPECT_EQ(read("assets/q.png"), "old");
  EXPECT_TRUE(leftovers("assets").isEmpty());
}

}  // namespace
}  // namespace korvel
