/*
 * Renders the diagnostics page twice, once over a log with four events and once over an empty one,
 * and fails on a QML warning in either. The events are recorded under a fake clock, the page is
 * opened, and only then is it drawn, so the picture shows loaded content. Both pictures are saved
 * as PNG files; their pixels are not compared here.
 */
#include "linking/connection_diagnostics_page.h"

#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"
#include "support/render.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// The option's lambda holds the store by shared_ptr, so the store lives as long as the log that
// reads it.
std::shared_ptr<KorvelDiagnostics> memoryLog(std::shared_ptr<testing::MemoryPreferenceStore> store) {
  KorvelDiagnostics::Options options;
  options.preferences = [store]() -> std::shared_ptr<PreferenceStore> { return store; };
  return std::make_shared<KorvelDiagnostics>(options);
}

QImage render(const std::shared_ptr<ConnectionDiagnosticsPage>& page, QStringList& warnings) {
  return testing::renderQml(QStringLiteral("/qt/qml/Korvel/ConnectionDiagnosticsPage.qml"), 430, 760,
                            {{"model", QVariant::fromValue(static_cast<QObject*>(page.get()))}}, &warnings,
                            [](QQmlEngine&) {}, 100);
}

TEST(ConnectionDiagnosticsPageView, ListsTheEventsUnderTheSyncLineAndTheActions) {
  testing::FakeClock clock;
  testing::ScopedAppClock installed(clock);
  auto log = memoryLog(std::make_shared<testing::MemoryPreferenceStore>());
  log->record("peer.verified", Json{{"peer", KorvelDiagnostics::id("mac-backend")}, {"elapsed_ms", 84}});
  // Steps of 2, 1 and 1 seconds put the four entries at 0, 2, 3 and 4 seconds, so each has a time
  // of its own.
  clock.advance(std::chrono::seconds(2));
  log->record("sync.catalog", Json{{"peer", KorvelDiagnostics::id("nas-1")}, {"changed_projects", 2}});
  clock.advance(std::chrono::seconds(1));
  log->recordSyncState("nas-1", 0, 2, 1, true, "transfers_pending");
  clock.advance(std::chrono::seconds(1));
  log->record("image.slow_first_frame", Json{{"project", KorvelDiagnostics::id("/assets/a")}, {"elapsed_ms", 612}});
  ConnectionDiagnosticsServices services;
  services.current = [log] { return log; };
  auto page = ConnectionDiagnosticsPage::create(services);
  runTask(page->open());
  page->shareLog();  // no share sheet here: the page says so under its controls
  testing::processEvents();
  ASSERT_EQ(page->message(), QString::fromUtf8(diagnostics_page_texts::kFailed));

  QStringList warnings;
  const QImage shot = render(page, warnings);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  testing::savePng(shot, QStringLiteral("connection_diagnostics_page.png"));

  auto empty = ConnectionDiagnosticsPage::create(
      {.share = {}, .clipboard = nullptr, .temporaryFolder = {}, .current = [] {
         // Each call of `current` makes a new log over a new store, so the page finds no events
         // whenever it asks.
         return memoryLog(std::make_shared<testing::MemoryPreferenceStore>());
       }});
  runTask(empty->open());
  const QImage none = render(empty, warnings);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  testing::savePng(none, QStringLiteral("connection_diagnostics_page_empty.png"));
}

}  // namespace
}  // namespace korvel
