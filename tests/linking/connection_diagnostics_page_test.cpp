#include "linking/connection_diagnostics_page.h"

#include "base/completer.h"
#include "base/platform/clipboard.h"
#include "base/state_exception.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;
namespace texts = diagnostics_page_texts;

// The text is stored before the answer is given, so a refused write is still listed in writes.
struct MemoryClipboard final : Clipboard {
  bool writeText(const QString& text) override {
    writes.push_back(text);
    return accepts;
  }
  std::vector<QString> writes;
  bool accepts = true;
};

struct DiagnosticsPage : ::testing::Test {
  // The lambda owns a share of the store, and each log made here uses the same one. That lets a
  // second log find what the first one saved.
  std::shared_ptr<KorvelDiagnostics> makeLog() {
    KorvelDiagnostics::Options options;
    std::shared_ptr<PreferenceStore> store = preferences;
    options.preferences = [store] { return store; };
    return std::make_shared<KorvelDiagnostics>(options);
  }
  std::shared_ptr<ConnectionDiagnosticsPage> makePage() {
    ConnectionDiagnosticsServices services;
    services.clipboard = &clipboard;
    services.temporaryFolder = folder.path();
    // Reads the fixture's log at each call, so a log replaced during a test is picked up.
    services.current = [this] { return log; };
    // Decided once per page: changing withShare later affects only pages made after that.
    if (withShare) {
      services.share = [this](QString path, QString mime) {
        shares.push_back({path, mime});
        return shareDone.wait();
      };
    }
    auto page = ConnectionDiagnosticsPage::create(services);
    runTask(page->open());
    return page;
  }
  // An absent file and an empty one both give an empty string.
  QString sharedFile() const {
    QFile file(folder.filePath(QString::fromUtf8(texts::kFileName)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }
  void settle() { testing::processEvents(); }

  testing::FakeClock clock;
  // Declared after the clock it refers to, so it is destroyed first.
  testing::ScopedAppClock installed{clock};
  // Must stay above log: makeLog() copies this pointer while the members are being initialised,
  // and in the other order it would not be set yet.
  std::shared_ptr<testing::MemoryPreferenceStore> preferences = std::make_shared<testing::MemoryPreferenceStore>();
  std::shared_ptr<KorvelDiagnostics> log = makeLog();
  MemoryClipboard clipboard;
  QTemporaryDir folder;
  bool withShare = true;
  std::vector<std::pair<QString, QString>> shares;
  Completer<void> shareDone;
};

TEST_F(DiagnosticsPage, AnEmptyLogShowsTheCountZeroAndNothingElse) {
  auto page = makePage();
  EXPECT_EQ(page->heading(), QStringLiteral("0 recent events"));
  EXPECT_TRUE(page->events().isEmpty());
  EXPECT_TRUE(page->summary().isEmpty());
  EXPECT_TRUE(page->message().isEmpty());
  EXPECT_FALSE(page->busy());
}

TEST_F(DiagnosticsPage, ListsEventsNewestFirstWithEveryOtherFieldInStoredOrder) {
  log->record("sync.catalog", Json{{"peer", "abc123"}, {"changed_projects", 2}, {"force", true}});
  // The counts are 1 pending local, 3 pending remote and 0 blocked.
  log->recordSyncState("peer-1", 1, 3, 0, false, "checked");
  log->record("transport.client", Json{{"kind", "initial"}, {"peer", nullptr}});
  auto page = makePage();

  EXPECT_EQ(page->heading(), QStringLiteral("3 recent events"));
  const QVariantList rows = page->events();
  ASSERT_EQ(rows.size(), 3);
  // One time serves all three rows because the fake clock never moves in this test.
  const QString time = QString::fromStdString(log->entries()[0]["time"].get<std::string>());
  struct Row {
    QString title;
    QString details;
  };
  const Row expected[] = {
      // Names without a title of their own are shown as they are.
      {"transport.client", "time: " + time + " · kind: initial · peer: null"},
      {"Project sync checked",
       "time: " + time + " · peer: " + QString::fromStdString(KorvelDiagnostics::id("peer-1")) +
           " · pending_local: 1 · pending_remote: 3 · blocked_projects: 0 · settings_pending: false · reason: checked"},
      {"Compared saved project lists", "time: " + time + " · peer: abc123 · changed_projects: 2 · force: true"},
  };
  for (int i = 0; i < 3; ++i) {
    const QVariantMap row = rows[i].toMap();
    EXPECT_EQ(row.value("title").toString(), expected[i].title) << i;
    EXPECT_EQ(row.value("details").toString(), expected[i].details) << i;
  }
  // The summary comes from the sync state although a transport event is newer. Pending remote 3
  // reads as "to this device" and pending local 1 as "to the connected korvel"; the zero blocked
  // count is left out.
  EXPECT_EQ(page->summary(), QStringLiteral("Last sync check: 3 to this device · 1 to the connected korvel."));
}

TEST_F(DiagnosticsPage, ARestoredLogShowsItsSavedEventsOnceOpened) {
  log->record("sync.paused");
  // The event has to be in the store before the new log is made, since the store is all the two
  // logs share.
  runTask(log->flush());
  // Another session of the same account: the new log has not read the saved events yet.
  log = makeLog();
  // Built by hand because makePage() opens the page, and the state before opening is checked here.
  ConnectionDiagnosticsServices services;
  services.current = [this] { return log; };
  auto page = ConnectionDiagnosticsPage::create(services);
  EXPECT_EQ(page->heading(), QStringLiteral("0 recent events"));
  int redraws = 0;
  QObject::connect(page.get(), &ConnectionDiagnosticsPage::changed, [&redraws] { ++redraws; });
  runTask(page->open());
  // At least one, since the number of redraws during opening is not part of the rule.
  EXPECT_GE(redraws, 1);
  ASSERT_EQ(page->events().size(), 1);
  EXPECT_EQ(page->events()[0].toMap().value("title").toString(), QStringLiteral("Sync paused"));
}

TEST_F(DiagnosticsPage, CopyLogPutsTheExportOnTheClipboard) {
  log->record("sync.finished");
  auto page = makePage();
  page->copyLog();
  settle();
  ASSERT_EQ(clipboard.writes.size(), 1u);
  const Json exported = parseJson(clipboard.writes[0].toStdString()).value_or(Json());
  EXPECT_EQ(exported["format"], "slideshow-connection-diagnostics-v1");
  EXPECT_EQ(exported["events"].size(), 1u);
  EXPECT_EQ(page->message(), QString::fromUtf8(texts::kCopied));
  EXPECT_FALSE(page->busy());

  // A clipboard that did not take the text is not reported as copied.
  clipboard.accepts = false;
  page->copyLog();
  settle();
  EXPECT_EQ(page->message(), QString::fromUtf8(texts::kFailed));
  EXPECT_FALSE(page->busy());
}

TEST_F(DiagnosticsPage, ShareLogWritesTheFileAndOffersIt) {
  // An earlier file of 5000 bytes, far longer than this one-event export. If the page wrote over
  // it without truncating, the old tail would break the comparison below.
  QFile earlier(folder.filePath(QString::fromUtf8(texts::kFileName)));
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write(QByteArray(5000, 'x'));
  earlier.close();
  log->record("sync.plan");
  auto page = makePage();
  page->shareLog();
  settle();
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].first, folder.filePath(QString::fromUtf8(texts::kFileName)));
  EXPECT_EQ(shares[0].second, QStringLiteral("application/json"));
  EXPECT_EQ(sharedFile().toStdString(), runTask(log->export_()));
  // The file is written, but the action lasts as long as the sheet is open.
  EXPECT_TRUE(page->busy());
  shareDone.complete();
  settle();
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(page->message().isEmpty());
  EXPECT_EQ(log->entries().size(), 1u);
}

TEST_F(DiagnosticsPage, ShareLogFailsWithThePageSentenceWithoutAShareSheet) {
  withShare = false;
  log->record("sync.plan");
  auto page = makePage();
  page->shareLog();
  settle();
  EXPECT_EQ(page->message(), QString::fromUtf8(texts::kFailed));
  EXPECT_FALSE(page->busy());
  EXPECT_EQ(log->entries().size(), 1u);
  EXPECT_TRUE(sharedFile().isEmpty()) << "no file is left for a sheet that is not there";

  // The sheet's own failure ends the same way.
  withShare = true;
  // A new page is needed, as the first was created without a share service.
  auto second = makePage();
  second->shareLog();
  settle();
  // Fails only after settling, so the error arrives while the sheet is open and not as the share
  // starts.
  shareDone.fail(std::make_exception_ptr(StateException("unavailable")));
  settle();
  EXPECT_EQ(second->message(), QString::fromUtf8(texts::kFailed));
}

TEST_F(DiagnosticsPage, ATapWhileAnActionRunsDoesNothing) {
  log->record("sync.visible");
  auto page = makePage();
  page->shareLog();
  settle();
  ASSERT_TRUE(page->busy());
  // Each of these taps would leave a trace if it ran: a clipboard write, an emptied log or a
  // second share.
  page->copyLog();
  page->clearLog();
  page->shareLog();
  settle();
  EXPECT_TRUE(clipboard.writes.empty());
  EXPECT_EQ(log->entries().size(), 1u);
  EXPECT_EQ(shares.size(), 1u);
  shareDone.complete();
  settle();

  // The same call that was ignored above now works, so the finished share has released the page.
  page->clearLog();
  settle();
  EXPECT_TRUE(log->entries().empty());
  EXPECT_EQ(page->heading(), QStringLiteral("0 recent events"));
  EXPECT_FALSE(page->busy());
}

TEST_F(DiagnosticsPage, LeavingDuringAnActionChangesNothingAfterwards) {
  auto page = makePage();
  page->shareLog();
  settle();
  ASSERT_TRUE(page->busy());
  int redraws = 0;
  // Connected once the share is running, so the redraws that led up to it are not counted.
  QObject::connect(page.get(), &ConnectionDiagnosticsPage::changed, [&redraws] { ++redraws; });
  // The order matters: both the failed share and the new log event come after dispose(), and
  // neither may touch the message or cause a redraw.
  page->dispose();
  shareDone.fail(std::make_exception_ptr(StateException("dismissed")));
  log->record("sync.check");
  settle();
  EXPECT_TRUE(page->message().isEmpty());
  EXPECT_EQ(redraws, 0);
}

}  // namespace
}  // namespace korvel
