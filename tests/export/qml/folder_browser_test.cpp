// The folder chooser's place: where it opens, moving through folders, and what it lists.
#include "export/ui/folder_browser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(FolderBrowser, OpensInTheGivenFolderElseInPictures) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  struct Case {
    const char* name;
    QString start;
    QString expected;
  };
  // The last folder is missing while its parent exists, so the fallback is shown to go to Pictures
  // and not to the nearest folder that is left.
  const std::vector<Case> cases = {
      {"a folder", root.path(), QDir(root.path()).absolutePath()},
      {"nothing", QString(), FolderBrowser::picturesFolder()},
      {"a folder that is gone", QDir(root.path()).filePath("gone"), FolderBrowser::picturesFolder()},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderBrowser(c.start).folder(), c.expected) << c.name;
  // The cases above compare paths only and would pass even if the fallback folder did not exist.
  EXPECT_TRUE(QDir(FolderBrowser::picturesFolder()).exists());
}

TEST(FolderBrowser, ListsOnlyFoldersAndMovesInUpAndAlongThePath) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QDir top(root.path());
  // mkpath makes beta and inner in one call; inner must not appear in the listing below, which
  // holds direct children only.
  ASSERT_TRUE(top.mkpath("beta/inner") && top.mkpath("Alpha") && top.mkpath("empty"));
  QFile file(top.filePath("photo.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  FolderBrowser browser(root.path());
  EXPECT_EQ(browser.subfolders(), (QStringList{"Alpha", "beta", "empty"}));
  EXPECT_TRUE(browser.emptyText().isEmpty());
  browser.enter("photo.png");  // a file is no place
  browser.enter("missing");
  // Both refused names leave the browser where it was.
  EXPECT_EQ(browser.folder(), top.absolutePath());

  browser.enter("empty");
  EXPECT_EQ(browser.folder(), top.filePath("empty"));
  EXPECT_EQ(browser.folderName(), "empty");
  EXPECT_TRUE(browser.subfolders().isEmpty());
  EXPECT_FALSE(browser.emptyText().isEmpty());
  const QVariantList crumbs = browser.crumbs();
  // Guards the index size() - 2 below, which would be -1 with a single crumb.
  ASSERT_GE(crumbs.size(), 2);
  // The crumbs run from the outermost folder inwards: the last is the current folder, the one
  // before it its parent.
  EXPECT_EQ(crumbs.back().toMap()["path"].toString(), top.filePath("empty"));
  EXPECT_EQ(crumbs[crumbs.size() - 2].toMap()["path"].toString(), top.absolutePath());

  browser.up();
  EXPECT_EQ(browser.folder(), top.absolutePath());
  // Takes a full path and may cross several levels at once, where enter takes the name of a
  // subfolder. A path that does not exist changes nothing.
  browser.goTo(top.filePath("beta/inner"));
  EXPECT_EQ(browser.folder(), top.filePath("beta/inner"));
  browser.goTo(top.filePath("nowhere"));
  EXPECT_EQ(browser.folder(), top.filePath("beta/inner"));

  // The file system's root has no parent, so up must leave the folder as it is.
  FolderBrowser atTop(QDir::rootPath());
  EXPECT_FALSE(atTop.canGoUp());
  atTop.up();
  EXPECT_EQ(atTop.folder(), QDir::rootPath());
}

}  // namespace
}  // namespace korvel
