// The photo library client against channel handlers of our own: one stands for the user's Pictures
// album and really copies the files; the others answer wrongly.
#include "export/photo_album.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/named_channel.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using Handler = MethodChannel::Handler;

// Runs one save to its end and turns the outcome into text the table can compare. The "format: "
// prefix tells a FormatException from an ApiException, so the expected string fixes the type as
// well as the sentence. A save that succeeds gives "no failure", which matches no case, and an
// exception of another type goes on to the test.
std::string failureOf(ChannelMessenger& messenger, std::vector<QString> paths) {
  try {
    // The client is a temporary that lives to the end of this statement, so it is still there
    // while runTask drives the task. Keeping the task in a variable and running it on the next
    // line would outlive the client.
    testing::runTask(PhotoAlbum(&messenger).save(std::move(paths)));
  } catch (const ApiException& e) {
    return e.message();
  } catch (const FormatException& e) {
    return "format: " + e.message();
  }
  return "no failure";
}

TEST(PhotoAlbum, MapsEveryFailureToItsSentence) {
  struct Case {
    const char* name;
    // Empty means that nothing is registered on the channel, which is another situation than a
    // handler that answers notImplemented, though both must end in the same sentence.
    std::optional<Handler> handler;
    int paths;
    std::string expected;
  };
  const auto answer = [](QVariant reply) -> Handler {
    // The reply is captured by copy because the handler runs long after answer has returned; a
    // reference to the parameter would dangle.
    return [reply](const MethodCall&, MethodResult result) { result.success(reply); };
  };
  // The number of paths matters where the counts are checked: two paths go out, but the answer
  // names one saved and none failed, and 1 + 0 is not 2. The handlers here ignore their arguments,
  // so the paths need not exist.
  const std::vector<Case> cases = {
      {"no paths", answer(QVariantMap{}), 0, "Choose at least one image."},
      {"no handler", std::nullopt, 1, "Install the updated mobile app to save to Photos. You can also use Share images."},
      {"handler without the method", Handler([](const MethodCall&, MethodResult r) { r.notImplemented(); }), 1,
       "Install the updated mobile app to save to Photos. You can also use Share images."},
      {"no answer", answer(QVariant()), 1, "Photo saving did not finish."},
      {"a list for a map", answer(QVariantList{QStringLiteral("a.png")}), 1, "Photo saving did not finish."},
      {"counts do not add up",
       answer(QVariantMap{{"saved", QVariantList{QStringLiteral("a")}}, {"failed", QVariantList{}}}), 2,
       "Photo saving could not be confirmed. Check your album before retrying."},
      {"error without message", Handler([](const MethodCall&, MethodResult r) { r.error(QStringLiteral("denied")); }), 1,
       "Could not save to Photos. Try Share images instead."},
      {"error with message",
       Handler([](const MethodCall&, MethodResult r) { r.error(QStringLiteral("denied"), QStringLiteral("Album is full.")); }),
       1, "Album is full."},
      {"saved is not a list", answer(QVariantMap{{"saved", QStringLiteral("a")}, {"failed", QVariantList{}}}), 1,
       "format: The photo library's answer could not be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new messenger for each case keeps the handler of the case before from answering in "no
    // handler".
    ChannelMessenger messenger;
    // The channel object is gone after this line; the handler stays reachable through the
    // messenger, which is what the client gets.
    if (c.handler) MethodChannel(kPhotoAlbumChannel, &messenger).setMethodCallHandler(*c.handler);
    std::vector<QString> paths;
    for (int i = 0; i < c.paths; ++i) paths.push_back(QStringLiteral("/tmp/%1.png").arg(i));
    EXPECT_EQ(failureOf(messenger, paths), c.expected);
  }
}

TEST(PhotoAlbum, APicturesAlbumSavesTheRealFilesAndNamesThem) {
  // Both folders are declared before the messenger, so they are destroyed after it and the
  // handler's reference to the album folder holds as long as the handler can be called.
  QTemporaryDir exportFolder;
  QTemporaryDir pictures;
  ChannelMessenger messenger;
  // Copies every file into the album and answers by file name; a file that is not there fails.
  MethodChannel(kPhotoAlbumChannel, &messenger).setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    if (call.method != kPhotoAlbumSaveMethod) return result.notImplemented();
    QVariantList saved, failed;
    for (const QVariant& path : call.arguments.toMap().value("paths").toList()) {
      const QFileInfo file(path.toString());
      // QFile::copy returns false for a missing source and also for a target that already exists,
      // as it does not overwrite.
      const bool ok = QFile::copy(file.filePath(), pictures.filePath(file.fileName()));
      (ok ? saved : failed).append(file.fileName());
    }
    result.success(QVariantMap{{"saved", saved}, {"failed", failed}});
  });
  std::vector<QString> paths;
  for (const char* name : {"01.png", "02.png"}) {
    // The file object ends with each turn of the loop, which closes it and flushes its bytes to
    // disk before the handler copies them.
    QFile file(exportFolder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content carries the file's own name, so a copy stored under the wrong name would show.
    file.write(QByteArray("png ") + name);
    paths.push_back(file.fileName());
  }
  paths.push_back(exportFolder.filePath("03.png"));  // never written

  // Two saved and one failed add up to the three paths sent, so a partial failure comes back as a
  // result and not as an exception.
  const AlbumSaveResult result = testing::runTask(PhotoAlbum(&messenger).save(paths));
  EXPECT_EQ(result.saved, (std::vector<std::string>{"01.png", "02.png"}));
  EXPECT_EQ(result.failed, (std::vector<std::string>{"03.png"}));
  // QDir sorts by name unless told otherwise, so the order is fixed. The exact list also shows
  // that the failed file left nothing behind.
  EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files), (QStringList{"01.png", "02.png"}));
  QFile copy(pictures.filePath("02.png"));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("png 02.png"));
}

}  // namespace
}  // namespace korvel
