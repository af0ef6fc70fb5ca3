// The App started as the executable starts it, offscreen over in-memory platform services and the
// fake clock, walked as a person would through the offline demo's Batch section and archive page:
// "Batch Korvel" lists "Canvas Tote" and "Pocket Vlog Camera" with their prints, and "Review photos"
// on the tote opens Review at it; Slideshows, "Manage", "Manage archive" lists the demo's slideshows
// and "Hydration Draft (archived)", moves one to the archive and restores it. PNGs of each step.
#include "runner/main_window.h"

#include "demo_walk.h"

#include "base/json.h"
#include "batches/batch_queue.h"
#include "batches/batch_review.h"
#include "cloud/preference_scope.h"
#include "batches/batch_workspace.h"
#include "library/project_archive_screen.h"
#include "shell/ui/korvel_engine.h"
#include "shell/ui/korvel_root.h"
#include "support/async.h"
#include "support/render.h"

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

namespace korvel {
namespace {

using testing::findVisible;

// Page objects for the walks: every lookup starts again from the live item tree and gives null or
// empty while its page is absent, so the tests can poll them inside runUntil. The C++ models
// behind the pages are reached through the QObject properties of named items. A test sets its
// prefix before the first save, because the file names carry it.
struct WorkspaceWalk : testing::DemoWalk {
  QQuickItem* startingWith(const QString& prefix) const {
    return findVisible(root(), [&](QQuickItem* i) { return i->objectName().startsWith(prefix); });
  }
  // Lets the app run on a little before rendering, so a change just made has turns to reach the
  // screen. The rising shot number keeps a walk's pictures in step order.
  void save(const char* name) {
    run(300);
    testing::savePng(testing::renderWindow(*window), QString("batch-workspace-app-%1-%2-%3.png").arg(prefix).arg(++shot).arg(name));
  }
  // Null both while no such view exists and when its property holds some other type, as
  // qobject_cast then fails.
  BatchWorkspace* workspace() const {
    QQuickItem* view = named("batch-workspace");
    return view ? qobject_cast<BatchWorkspace*>(view->property("workspace").value<QObject*>()) : nullptr;
  }
  ProjectArchiveScreen* archive() const {
    QQuickItem* page = named("projectArchivePage");
    return page ? qobject_cast<ProjectArchiveScreen*>(page->property("page").value<QObject*>()) : nullptr;
  }
  // The id of the workspace card titled `title`, empty when there is none.
  QString cardId(const QString& title) const {
    BatchWorkspace* w = workspace();
    if (!w) return {};
    // Only the front project of a group is looked at, so every group must hold at least one, and a
    // title borne only by a later member is not found. Of two cards with the same title the first
    // wins.
    for (const ProjectList& group : w->lists().groups) {
      BatchProjectCard* card = w->card(text(*group->front(), "id"));
      if (card && card->title() == title) return card->projectId();
    }
    return {};
  }
  // How many prints of the project show their photo.
  int printsShown(const QString& projectId) const {
    int shown = 0;
    // A std::function rather than a plain lambda, because the visit calls itself by name.
    const std::function<void(QQuickItem*, bool)> visit = [&](QQuickItem* item, bool inPrint) {
      if (!item->isVisible()) return;
      // The flag is passed by value, so it holds for everything below a print but not for the
      // print's siblings. The closing "-" keeps one project's id from matching a longer id that
      // starts with it.
      inPrint = inPrint || item->objectName().startsWith("batch-print-" + projectId + "-");
      if (inPrint)
        if (QObject* model = item->property("model").value<QObject*>(); model && model->property("usable").toBool()) {
          // Counts once and goes no deeper, so items nested under the photo that carry a usable
          // model too do not raise the number.
          ++shown;
          return;
        }
      for (QQuickItem* child : item->childItems()) visit(child, inPrint);
    };
    visit(root(), false);
    return shown;
  }
  // A row without a name gives an empty string instead of being skipped, so an index in this list
  // is also the index of the row.
  QStringList names(const QVariantList& rows) const {
    QStringList out;
    for (const QVariant& row : rows) out << row.toMap()["name"].toString();
    return out;
  }
};

TEST(AppBatchWorkspace, DemoQueueListsTheBatchAndOpensReviewAtTheTote) {
  WorkspaceWalk app;
  app.prefix = "queue";
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  app.click(app.labelled("Batch Korvel"));
  // An id stays empty until the workspace and the card both exist, so this one wait covers the
  // page opening and its cards arriving, and the workspace can be used without a null check below.
  ASSERT_TRUE(app.runUntil([&] { return !app.cardId("Canvas Tote").isEmpty() && !app.cardId("Pocket Vlog Camera").isEmpty(); },
                           15000));
  BatchWorkspace* w = app.workspace();
  EXPECT_EQ(w->tab(), 0);
  const QString tote = app.cardId("Canvas Tote");
  const QString camera = app.cardId("Pocket Vlog Camera");
  // Both cards stand in the list with their prints.
  ASSERT_TRUE(app.runUntil([&] {
    return app.startingWith("batch-print-" + tote + "-") != nullptr && app.startingWith("batch-print-" + camera + "-");
  }));
  EXPECT_TRUE(app.named("batch-card-" + tote));
  EXPECT_TRUE(app.named("batch-create"));
  // Waited for apart from the print items above, since a print can stand in the list before its
  // photo is usable. On a timeout the message gives the counts reached.
  EXPECT_TRUE(app.runUntil([&] { return app.printsShown(tote) == 4 && app.printsShown(camera) == 4; }, 15000))
      << app.printsShown(tote) << " and " << app.printsShown(camera) << " prints show their photos";
  app.save("queue");

  app.click(app.named("batch-options"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-clear-all") != nullptr; }));
  app.run(300);
  app.save("options-menu");
  // "Clear all finished" asks first; "Cancel" clears nothing.
  app.click(app.named("batch-clear-all"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("confirm-batch-clear-all") != nullptr; }));
  app.run(500);  // the dialog's opening transition
  app.save("clear-all-dialog");
  app.click(app.named("cancel-batch-clear-all"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("confirm-batch-clear-all") == nullptr; }));
  EXPECT_FALSE(app.cardId("Canvas Tote").isEmpty());

  const QString review = "batch-queue-" + tote + "-Review photos";
  ASSERT_TRUE(app.runUntil([&] { return app.named(review) != nullptr; }));
  app.reveal(app.named(review));
  app.click(app.named(review));
  // The tab, the review and its current card are tested in this order so that nothing null is
  // followed; the next line relies on all three.
  ASSERT_TRUE(app.runUntil([&] { return w->tab() == 1 && w->review() && w->review()->currentCard(); }));
  EXPECT_EQ(w->review()->currentCard()->name(), QString("Canvas Tote"));
  EXPECT_FALSE(w->createDocked());
  app.save("review-at-tote");
}

// A saved batch queue that cannot be read blocks batching until "Start a new queue": the old bytes
// are kept beside the preferences, and the Batch section works again.
TEST(AppBatchWorkspace, AnUnreadableQueueIsSetAsideForANewOne) {
  WorkspaceWalk app;
  app.prefix = "unreadable";
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  const std::optional<QString> account = KorvelPreferenceScope::accountId();
  // With an account id of "abc" the key is "account.abc." followed by the queue's own key; without
  // an account it is the bare key.
  const QString key = (account ? "account." + *account + "." : QString()) + QString::fromLatin1(kBatchSubmissionsKey);
  // JSON cut off inside its first object: neither the object nor the array is closed, so no parser
  // can accept it.
  const QString unreadable = QStringLiteral("[{\"id\": \"setup-aaaa\", ");
  testing::runTask(app.platform->preferences->setString(key, unreadable));
  // The app is started again over the stored text, and the workspace pointer is taken only after
  // this.
  app.restart();
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());

  app.click(app.labelled("Batch Korvel"));
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-start-new-queue") != nullptr; }, 15000));
  BatchWorkspace* w = app.workspace();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->errorLine(), QString::fromUtf8(batch_queue_texts::kUnreadable));
  app.save("blocked");

  app.click(app.named("batch-start-new-queue"));
  // The button going is not enough: the notice is taken apart below and must have arrived too.
  ASSERT_TRUE(app.runUntil([&] { return app.named("batch-start-new-queue") == nullptr && !w->notice().isEmpty(); }));
  EXPECT_EQ(w->errorLine(), QString());
  EXPECT_TRUE(w->notice().startsWith(QString::fromUtf8(batch_queue_texts::kNewQueueStarted))) << w->notice().toStdString();
  EXPECT_EQ(app.platform->preferences->getString(key), QStringLiteral("[]"));
  // The notice is the fixed text, the path of the kept copy and one closing character. With a
  // fixed text of 10 characters, mid(10) leaves the path and that character, and chopped(1) drops
  // the latter. The fixed text has to be plain ASCII, since strlen counts bytes and mid counts
  // UTF-16 units.
  const QString kept = w->notice().mid(int(std::strlen(batch_queue_texts::kNewQueueStarted))).chopped(1);
  QFile copy(kept);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << kept.toStdString();
  // The copy must hold the cut-off text unchanged, not a repaired or emptied queue.
  EXPECT_EQ(QString::fromUtf8(copy.readAll()), unreadable);
  EXPECT_TRUE(app.named("batch-create") != nullptr);
  app.save("new-queue");
}

TEST(AppBatchWorkspace, DemoArchiveMovesAndRestoresASlideshow) {
  WorkspaceWalk app;
  app.prefix = "archive";
  ASSERT_NO_FATAL_FAILURE(app.enterDemo());
  DashboardModel* model = app.rootState()->dashboardModel();
  ASSERT_TRUE(model);
  ASSERT_TRUE(app.runUntil([&] { return !model->fields().projects->empty(); }, 20000));
  ASSERT_TRUE(app.pressTab(QStringLiteral("Slideshows")));
  ASSERT_TRUE(app.runUntil([&] { return app.named("manageSlideshows") != nullptr; }));
  app.click(app.named("manageSlideshows"));
  ASSERT_TRUE(app.runUntil([&] { return app.labelled("Manage archive") != nullptr; }));
  app.run(300);
  app.save("manage-menu");
  app.click(app.labelled("Manage archive"));
  // The page is looked up on each turn and tested first, as it is null until the screen is there.
  ASSERT_TRUE(app.runUntil([&] { return app.archive() && !app.archive()->busy() && !app.archive()->activeRows().isEmpty(); },
                           10000));
  ProjectArchiveScreen* page = app.archive();
  EXPECT_TRUE(page->cloud());
  EXPECT_TRUE(page->canEdit());  // the demo checks versions
  EXPECT_TRUE(app.names(page->activeRows()).contains("Canvas Tote"));
  // Compared as a whole list: exactly one slideshow is archived before the move.
  EXPECT_EQ(app.names(page->archivedRows()), QStringList{"Hydration Draft (archived)"});
  app.run(600);
  app.save("archive");

  // A copy of the row, taken before the move changes the list it came from.
  const QVariantMap first = page->activeRows()[0].toMap();
  const QString name = first["name"].toString();
  // A row's key is also the object name of the item to press.
  app.click(app.named(first["key"].toString()));
  ASSERT_TRUE(app.runUntil([&] { return app.named("confirm-archive-move") != nullptr; }));
  app.run(500);  // the dialog's opening transition
  app.save("move-dialog");
  app.click(app.named("confirm-archive-move"));
  ASSERT_TRUE(app.runUntil([&] { return !page->busy() && app.names(page->archivedRows()).contains(name); }, 10000));
  // Gone from the active rows as well, so the slideshow was moved and not listed twice.
  EXPECT_FALSE(app.names(page->activeRows()).contains(name));
  EXPECT_EQ(page->errorText(), QString());
  app.save("moved");

  // Never -1 here, as the wait above saw the name among the archived rows. The key is read again
  // from the archived row rather than reused from the active one.
  int row = int(app.names(page->archivedRows()).indexOf(name));
  const QString restore = page->archivedRows()[row].toMap()["key"].toString();
  // Restoring takes a single press, with no dialog to confirm as the move has.
  app.click(app.named(restore));
  ASSERT_TRUE(app.runUntil([&] { return !page->busy() && app.names(page->activeRows()).contains(name); }, 10000));
  EXPECT_FALSE(app.names(page->archivedRows()).contains(name));
  app.save("restored");
}

}  // namespace
}  // namespace korvel
