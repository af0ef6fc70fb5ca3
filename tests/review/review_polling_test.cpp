// The open project's polling and the overlay-task refresh, over a fake home, a fake clock and a
// recording in-process store behind a real client.

#include "review/review_polling.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/completer.h"
#include "support/async.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// Answers every /projects read from `reply` or `error`, held while a gate is set, and records it.
class RecordingStore final : public LocalImageStore {
 public:
  // Claims project paths only; the single-project reads and their encoded ids in these tests all
  // begin with this prefix.
  bool handles(const std::string& path) const override { return path.starts_with("/projects"); }
  Task<Json> request(std::string method, std::string path, Body, std::optional<KorvelQuery>) override {
    // Recorded before the answer is awaited, so a read that is still held, or that will fail,
    // already counts in the number of calls.
    calls.push_back(method + " " + path);
    return answer(reply, error, gate);
  }
  Task<QByteArray> bytes(std::string path) override {
    calls.push_back("BYTES " + path);
    return noBytes();
  }
  // Affects requests made from now on; one that already started keeps the gate, or the lack of
  // one, that it was given.
  void hold() { gate = Completer<void>(); }
  void release() {
    // The gate is cleared before it is completed, because completing it may resume the waiting
    // read, and a request sent as a result must not be held again. Without a gate nothing happens.
    auto g = gate;
    gate.reset();
    if (g) g->complete();
  }

  std::vector<std::string> calls;
  Json reply;
  std::optional<ApiException> error;
  std::optional<Completer<void>> gate;

 private:
  // The arguments are taken by value so that the coroutine answers with what was set when the
  // request was made. A test can therefore put a new reply in the store while a read is held, and
  // the held read still returns the old one. Copies of the gate share one completion, which is how
  // release() reaches the copy kept here.
  static Task<Json> answer(Json reply, std::optional<ApiException> error, std::optional<Completer<void>> gate) {
    // The wait comes before the throw, so a failing reply can be held like a successful one.
    if (gate) co_await gate->wait();
    if (error) throw *error;
    co_return reply;
  }
  static Task<QByteArray> noBytes() { co_return QByteArray(); }
};

// The defaults describe a home in which polling may read: mounted, at the review stage, connected,
// with no user step, settings page or other read in the way. A test changes the one condition it
// is about, and the counters and lists show what polling asked of the home. The project itself is
// null until the fixture sets it.
struct FakePollHost final : ReviewPollHost {
  bool shown = true;
  Json open;
  int stageValue = 4;
  bool isBusy = false, settings = false, dashboard = false, isConnected = true, inFlight = false;
  QString scope = QStringLiteral("ws-1");
  std::shared_ptr<KorvelApi> client;
  std::set<QString> pending;
  std::int64_t approvals = 0;
  std::optional<ReviewOverlayTask> task;
  bool scrolled = false;
  int rebuilds = 0, replaces = 0, syncs = 0, headers = 0;
  std::vector<Json> milestones;
  std::vector<std::pair<bool, std::optional<QString>>> healths;
  std::vector<QString> notices;

  bool mounted() const override { return shown; }
  const Json& project() const override { return open; }
  int stage() const override { return stageValue; }
  bool busy() const override { return isBusy; }
  bool settingsOpen() const override { return settings; }
  bool dashboardShown() const override { return dashboard; }
  bool connected() const override { return isConnected; }
  bool refreshInFlight() const override { return inFlight; }
  void setRefreshInFlight(bool value) override { inFlight = value; }
  // Counts as a rebuild as well as a replacement, so tests that count rebuilds must know whether a
  // reply was applied. The flag can only turn the connection on here; turning it off goes through
  // markDisconnected().
  void replaceProject(Json record, bool markConnected) override {
    open = std::move(record);
    if (markConnected) isConnected = true;
    ++replaces;
    ++rebuilds;
  }
  void markDisconnected() override {
    isConnected = false;
    ++rebuilds;
  }
  void rebuild() override { ++rebuilds; }
  std::shared_ptr<KorvelApi> api() const override { return client; }
  QString workspaceScope() const override { return scope; }
  bool approvalPending(const QString& id) const override { return pending.count(id) > 0; }
  std::int64_t approvalChanges() const override { return approvals; }
  // Gives the same task whatever project is asked about, so a test that switches projects shows
  // that polling itself compares the ids.
  std::optional<ReviewOverlayTask> overlayTask(const QString&) const override { return task; }
  void observeMilestones(const Json& projects) override { milestones.push_back(projects); }
  void recordDirectConnectionHealth(bool healthy, std::optional<QString> failure) override {
    healths.emplace_back(healthy, std::move(failure));
  }
  // Decides by the message alone. A 502 carrying this phrase therefore counts as unreachable,
  // while a 500 with other words does not.
  bool connectivityFailure(const QString& text) const override {
    return text.contains(QStringLiteral("Cannot reach the backend"));
  }
  void requestNetworkSync() override { ++syncs; }
  void updateConnectionHeader() override { ++headers; }
  bool recentlyScrolled() const override { return scrolled; }
  void notice(const QString& message) override { notices.push_back(message); }
};

// A status means that something answered the request, while the transport failure below means that
// no answer came; the failure tests rest on this difference.
ApiException::Options withStatus(int status) {
  ApiException::Options options;
  options.statusCode = status;
  return options;
}
ApiException::Options withTransport(KorvelTransportFailure failure) {
  ApiException::Options options;
  options.transportFailure = failure;
  return options;
}

// A project with one photo still generating.
Json generating() {
  return Json::parse(R"({"id": "p1", "title": "Berry Protein Mix",
    "slides": [{"id": "s1", "status": "complete", "asset": "a1"}, {"id": "s2", "status": "running"}]})");
}
// Differs from generating() only in the second slide, which is now complete. It shows no activity,
// so once this record is open an ordinary poll has nothing to read.
Json finishedCopy() {
  return Json::parse(R"({"id": "p1", "title": "Berry Protein Mix",
    "slides": [{"id": "s1", "status": "complete", "asset": "a1"}, {"id": "s2", "status": "complete", "asset": "a2"}]})");
}

// Starts with a running photo in the home and the finished record in the store, so a plain poll()
// both sends a read and receives something new. The polling object is declared last and is
// destroyed first, while the host and clock it works on still exist.
struct Polling {
  FakeClock clock;
  std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
  FakePollHost host;
  std::unique_ptr<ReviewPolling> polling;

  Polling() {
    host.client = KorvelApi::create();
    host.client->localStore = store;
    host.open = generating();
    store->reply = finishedCopy();
    polling = std::make_unique<ReviewPolling>(host, clock);
  }
  void poll() { runTask(polling->poll()); }
  // Counts every recorded call, byte requests included, so an unexpected download would also break
  // the expected numbers.
  int gets() const { return int(store->calls.size()); }
};

// Pins which fields make a poll worth sending. Slides, the caption and the quality review count
// when queued, but the shot plan, the reference analysis and the expansion only when running.
// Values of an unexpected type, such as the 7 among the slides or a numeric caption status, are
// passed over without an error.
TEST(ReviewPolling, ActivityDecidesWhetherTheProjectIsRead) {
  struct Case {
    const char* name;
    const char* project;
    bool reads;
  };
  const Case cases[] = {
      {"a slide queued", R"({"id": "p1", "slides": [{"status": "queued"}]})", true},
      {"a slide running among others", R"({"id": "p1", "slides": [7, {"status": "complete"}, {"status": "running"}]})", true},
      {"every slide complete", R"({"id": "p1", "slides": [{"status": "complete"}]})", false},
      {"slides that are not a list", R"({"id": "p1", "slides": {"status": "running"}})", false},
      {"a queued caption", R"({"id": "p1", "slides": [], "caption_status": "queued"})", true},
      {"a queued quality review", R"({"id": "p1", "quality_review": {"status": "queued"}})", true},
      {"a queued shot plan alone", R"({"id": "p1", "scenario_plan": {"status": "queued"}})", false},
      {"a running shot plan", R"({"id": "p1", "scenario_plan": {"status": "running"}})", true},
      {"a queued reference analysis", R"({"id": "p1", "reference_analysis": {"status": "queued"}})", false},
      {"a running reference analysis", R"({"id": "p1", "reference_analysis": {"status": "running"}})", true},
      {"a queued expansion", R"({"id": "p1", "expansion": {"status": "queued"}})", false},
      {"a running expansion", R"({"id": "p1", "expansion": {"status": "running"}})", true},
      {"a status of another type", R"({"id": "p1", "caption_status": 1, "expansion": "running"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polling f;
    f.host.open = Json::parse(c.project);
    // Moves the stopwatch off zero; otherwise a restarted one and an untouched one would read the
    // same. It counts in microseconds, so 3 s reads as 3'000'000.
    f.clock.advance(3s);
    f.poll();
    EXPECT_EQ(f.gets(), c.reads ? 1 : 0);
    // only a poll that found work restarts the stopwatch
    EXPECT_EQ(f.polling->sinceLastPoll(), c.reads ? 0 : 3'000'000);
    EXPECT_FALSE(f.host.inFlight);
  }
}

TEST(ReviewPolling, HomeStatesThatSendNoRead) {
  struct Case {
    const char* name;
    std::function<void(FakePollHost&)> set;
  };
  // The fixture's project has a running slide and would be read, so the single change in each row
  // is what stops the request. The last row has an id that is neither text nor a number and so
  // gives no path to ask for.
  const Case cases[] = {
      {"no project", [](FakePollHost& h) { h.open = Json(); }},
      {"another stage", [](FakePollHost& h) { h.stageValue = 3; }},
      {"a user step running", [](FakePollHost& h) { h.isBusy = true; }},
      {"another read under way", [](FakePollHost& h) { h.inFlight = true; }},
      {"the settings open", [](FakePollHost& h) { h.settings = true; }},
      {"the home gone", [](FakePollHost& h) { h.shown = false; }},
      {"an id of another type", [](FakePollHost& h) { h.open["id"] = Json::array(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polling f;
    c.set(f.host);
    f.poll();
    EXPECT_EQ(f.gets(), 0);
  }
}

// After 5 s the stopwatch is back at 0 although no request was sent, so this poll counts as made.
// The in-flight flag must not stay set on this way out, since polling refuses to read while it is.
TEST(ReviewPolling, APendingApprovalSendsNoReadButRestartsTheStopwatch) {
  Polling f;
  f.host.pending.insert(QStringLiteral("p1"));
  f.clock.advance(5s);
  f.poll();
  EXPECT_EQ(f.gets(), 0);
  EXPECT_EQ(f.polling->sinceLastPoll(), 0);
  EXPECT_FALSE(f.host.inFlight);
}

TEST(ReviewPolling, IdsReachThePathOnlyAsOneSegment) {
  struct Case {
    Json id;
    std::string call;
  };
  // Text and numeric ids are both accepted. Slash, question mark, equals sign and hash are
  // percent-encoded while dots stay as they are; an unencoded slash or question mark would change
  // which resource is asked for.
  for (const Case& c : {Case{"p1", "GET /projects/p1"}, Case{42, "GET /projects/42"},
                        Case{"../config?x=1#y", "GET /projects/..%2Fconfig%3Fx%3D1%23y"},
                        Case{"/evil.example/x", "GET /projects/%2Fevil.example%2Fx"}}) {
    SCOPED_TRACE(c.id.dump());
    Polling f;
    f.host.open["id"] = c.id;
    f.poll();
    ASSERT_EQ(f.gets(), 1);
    EXPECT_EQ(f.store->calls[0], c.call);
  }
}

TEST(ReviewPolling, AReplyReplacesTheRecordAndMarksTheConnection) {
  Polling f;
  f.poll();
  EXPECT_EQ(f.host.open, finishedCopy());
  EXPECT_EQ(f.host.replaces, 1);
  ASSERT_EQ(f.host.milestones.size(), 1u);
  // Milestones take a list of projects, so the single record arrives wrapped in an array of one.
  EXPECT_EQ(f.host.milestones[0], Json::array({finishedCopy()}));
  ASSERT_EQ(f.host.healths.size(), 1u);
  EXPECT_TRUE(f.host.healths[0].first);
  EXPECT_FALSE(f.host.inFlight);

  // an equal reply (key order and 1 against 1.0 aside) changes nothing while connected ...
  struct Case {
    bool connected;
    int replaces;
  };
  for (const Case& c : {Case{true, 0}, Case{false, 1}}) {
    SCOPED_TRACE(c.connected);
    Polling g;
    g.host.open = Json::parse(R"({"id": "p1", "n": 1, "slides": [{"status": "running"}]})");
    g.store->reply = Json::parse(R"({"slides": [{"status": "running"}], "n": 1.0, "id": "p1"})");
    g.host.isConnected = c.connected;
    g.poll();
    // ... and, while disconnected, rebuilds with the flag set
    EXPECT_EQ(g.host.replaces, c.replaces);
    EXPECT_TRUE(g.host.isConnected);
    // Equality skips the replacement but not the milestones: they are observed once in both cases.
    EXPECT_EQ(g.host.milestones.size(), 1u);
  }
}

// Each change is made between the request and its reply. An approval is noticed by the change
// counter although the record stays as it was, and a rename by the record itself although the id
// stays the same, so comparing ids alone would not be enough.
TEST(ReviewPolling, ALocalChangeDuringTheReadDropsTheReply) {
  struct Case {
    const char* name;
    std::function<void(FakePollHost&)> meanwhile;
  };
  const Case cases[] = {
      {"an approval toggled", [](FakePollHost& h) { ++h.approvals; }},
      {"a rename reply applied",
       [](FakePollHost& h) {
         Json renamed = generating();
         renamed["title"] = "Berry Mix";
         h.open = renamed;
       }},
      {"the review left", [](FakePollHost& h) { h.stageValue = 3; }},
      {"another project opened", [](FakePollHost& h) { h.open["id"] = "p2"; }},
      {"another workspace", [](FakePollHost& h) { h.scope = QStringLiteral("ws-2"); }},
      {"the home disposed", [](FakePollHost& h) { h.shown = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polling f;
    f.store->hold();
    // Starts the poll without waiting for its end, which leaves it suspended at the store's gate
    // while the home is changed.
    PendingTask<void> polling(f.polling->poll());
    ASSERT_TRUE(f.host.inFlight);
    const Json before = f.host.open;
    c.meanwhile(f.host);
    // Taken after the change, because some rows alter the open record themselves; the late reply
    // must leave exactly this state.
    const Json changed = f.host.open;
    f.store->release();
    ASSERT_TRUE(polling.waitDone());
    EXPECT_EQ(f.host.open, changed);
    EXPECT_EQ(f.host.replaces, 0);
    // Dropping a reply still has to clear the flag, or the next poll would find a read under way
    // and send nothing.
    EXPECT_FALSE(f.host.inFlight);
  }
}

// The change feed's word that the last photo finished, heard while an older read was out: the
// record must not keep that older read's count.
TEST(ReviewPolling, APollAskedDuringAReadReadsAgainOnceItIsDone) {
  Polling f;
  f.store->reply = generating();  // what the first read finds: a photo still running
  f.store->hold();
  PendingTask<void> first(f.polling->poll());
  ASSERT_TRUE(f.host.inFlight);
  // Both calls find a read under way and send nothing, but polling remembers that one was asked
  // for.
  f.poll();
  f.poll();
  EXPECT_EQ(f.gets(), 1) << "no second read while one is out";
  // The held read already has its own copy of the older reply, so this one is seen only by the
  // next request.
  f.store->reply = finishedCopy();
  f.store->release();
  ASSERT_TRUE(first.waitDone());
  EXPECT_FALSE(f.host.inFlight);
  EXPECT_EQ(f.host.open, generating());
  // The owed read is put on a timer without delay instead of being sent from within this call. The
  // count stays at 1 until the clock runs its due timers, which advancing by 0 ms is enough to do.
  f.polling->homeChanged();  // the home heard the read end
  EXPECT_EQ(f.gets(), 1) << "not inside the home's own change";
  f.clock.advance(0ms);
  EXPECT_EQ(f.gets(), 2);
  EXPECT_EQ(f.host.open, finishedCopy());
  // Asked twice, read once; nothing more is owed.
  f.polling->homeChanged();
  f.clock.advance(1s);
  EXPECT_EQ(f.gets(), 2);

  // Disposed meanwhile: the owed read never runs.
  Polling g;
  g.store->hold();
  PendingTask<void> out(g.polling->poll());
  g.poll();
  g.store->release();
  ASSERT_TRUE(out.waitDone());
  // Puts the owed read on the timer; the disposal that follows must cancel it, so the count stays
  // at 1.
  g.polling->homeChanged();
  g.polling->dispose();
  g.clock.advance(1s);
  EXPECT_EQ(g.gets(), 1);
}

TEST(ReviewPolling, FailuresClearTheConnectionOnlyWhenTheBackEndIsUnreachable) {
  struct Case {
    const char* name;
    std::optional<ApiException> error;  // none: a reply that is not a map
    bool connected;
    bool healthDown;
  };
  // An answer with a status such as 400 or 500 shows that the back end is there and keeps the
  // connection. A failure without a status or a reply of the wrong shape clears it, but only a
  // message that the host recognises as a connectivity failure is also recorded as bad health.
  // That message wins over the status, as the 502 shows.
  const Case cases[] = {
      {"the back end unreachable",
       ApiException("Cannot reach the backend. Start it on this computer.", withTransport(KorvelTransportFailure::socket)),
       false, true},
      {"a failure without a status", ApiException("The korvel reply was incomplete or too large."), false, false},
      {"a reply that is not a map", std::nullopt, false, false},
      {"a rejected request", ApiException("Some values are invalid.", withStatus(400)), true, false},
      {"a server error", ApiException("The korvel failed.", withStatus(500)), true, false},
      {"an unreachable proxy's answer", ApiException("Cannot reach the backend.", withStatus(502)), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polling f;
    if (c.error) f.store->error = c.error;
    else f.store->reply = Json::array({generating()});
    f.poll();
    EXPECT_EQ(f.host.isConnected, c.connected);
    EXPECT_EQ(f.host.replaces, 0);
    EXPECT_TRUE(f.host.notices.empty());
    EXPECT_FALSE(f.host.inFlight);
    if (c.healthDown) {
      ASSERT_EQ(f.host.healths.size(), 1u);
      EXPECT_FALSE(f.host.healths[0].first);
      // The error can be read here because both rows that expect bad health carry one.
      EXPECT_EQ(f.host.healths[0].second, QString::fromStdString(c.error->message()));
    } else {
      EXPECT_TRUE(f.host.healths.empty());
    }
    // the next tick reads again
    f.store->error.reset();
    f.store->reply = finishedCopy();
    // The open record still has its running slide, as no failure replaced it, so this poll finds
    // work. The good reply also turns the connection back on.
    f.poll();
    EXPECT_EQ(f.gets(), 2);
    EXPECT_TRUE(f.host.isConnected);
  }
}

// Both statuses are answers about the project and not about the connection, so the connection
// stays on and no health is recorded. The user is told once, and later polls of the same project
// send nothing.
TEST(ReviewPolling, AGoneProjectStopsPollingUntilItIsOpenedAgain) {
  for (int status : {404, 410}) {
    SCOPED_TRACE(status);
    Polling f;
    f.store->error = ApiException("Project not found.", withStatus(status));
    f.poll();
    EXPECT_TRUE(f.host.isConnected);
    EXPECT_TRUE(f.host.healths.empty());
    EXPECT_EQ(f.host.notices, std::vector<QString>{kProjectGoneText});
    EXPECT_EQ(f.host.open, generating());  // what the user sees is kept

    for (int tick = 0; tick < 3; ++tick) f.poll();
    f.polling->homeChanged();  // a change that leaves the project open
    f.poll();
    EXPECT_EQ(f.gets(), 1);
    EXPECT_EQ(f.host.notices.size(), 1u);

    // another project is read as usual, and leaving for the dashboard ends the stop
    f.host.open["id"] = "p2";
    // The store still fails with the same status, so this read is refused too. The count going
    // from 1 to 2 shows that the stop belongs to a project's id and does not end polling as a
    // whole.
    f.poll();
    EXPECT_EQ(f.gets(), 2);
    f.host.open["id"] = "p1";
    f.host.dashboard = true;
    f.polling->homeChanged();
    f.host.dashboard = false;
    f.store->error.reset();
    f.store->reply = finishedCopy();
    f.poll();
    EXPECT_EQ(f.gets(), 3);
    EXPECT_EQ(f.host.open, finishedCopy());
  }
}

// The request id is the same for all tasks made here, so two of them differ only by status, saved
// count or the active flag.
ReviewOverlayTask overlayTask(std::string status, std::int64_t saved, bool active) {
  return ReviewOverlayTask{"req-1", std::move(status), saved, active};
}

TEST(ReviewPolling, OverlayTaskChangesAreCoalescedAndReadOnce) {
  Polling f;
  // The finished record has no activity, so a read in this test can come only from the overlay
  // refresh.
  f.host.open = finishedCopy();
  f.store->reply = finishedCopy();
  f.store->reply["slides"][0]["overlay"] = Json{{"layers", Json::array()}};
  f.host.task = overlayTask("running", 1, true);
  // a burst within 250 ms gives one read, 250 ms after the last notification
  f.polling->overlayTasksChanged();
  f.clock.advance(100ms);
  f.polling->overlayTasksChanged();
  // The second notification, at 100 ms, restarts the wait. At 300 ms nothing has been sent, though
  // the first wait would have ended at 250 ms, and the read goes out at 350 ms.
  f.clock.advance(200ms);
  EXPECT_EQ(f.gets(), 0);
  f.clock.advance(50ms);
  processEvents();
  EXPECT_EQ(f.gets(), 1);
  // The header is updated once for each notification, without waiting for the read.
  EXPECT_EQ(f.host.headers, 2);
  EXPECT_EQ(f.host.open, f.store->reply);
  EXPECT_FALSE(f.host.isConnected && f.host.replaces == 0);
  EXPECT_EQ(f.host.milestones.size(), 1u);
  EXPECT_EQ(f.host.syncs, 1);
  EXPECT_FALSE(f.host.inFlight);

  // the same request, status and saved count again: nothing to read
  f.polling->overlayTasksChanged();
  f.clock.advance(1s);
  EXPECT_EQ(f.gets(), 1);
  // a new saved count reads again; an equal reply still asks for the network sync only
  f.host.task = overlayTask("running", 2, true);
  f.polling->overlayTasksChanged();
  f.clock.advance(250ms);
  processEvents();
  EXPECT_EQ(f.gets(), 2);
  EXPECT_EQ(f.host.replaces, 1);
  // Differs from poll(), which observes the milestones of an equal reply too; here the count stays
  // at 1.
  EXPECT_EQ(f.host.milestones.size(), 1u);
  EXPECT_EQ(f.host.syncs, 2);
}

TEST(ReviewPolling, OverlayTaskChangesThatReadNothing) {
  struct Case {
    const char* name;
    std::optional<ReviewOverlayTask> task;
    std::function<void(FakePollHost&)> set;
  };
  // An active task is worth a read only once it has saved something. The approval row does get as
  // far as its timer, and is turned away there.
  const Case cases[] = {
      {"an active task with nothing saved", overlayTask("running", 0, true), [](FakePollHost&) {}},
      {"no task", std::nullopt, [](FakePollHost&) {}},
      {"no project open", overlayTask("complete", 3, false), [](FakePollHost& h) { h.open = Json(); }},
      {"an approval pending when the timer fires", overlayTask("complete", 3, false),
       [](FakePollHost& h) { h.pending.insert(QStringLiteral("p1")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polling f;
    f.host.task = c.task;
    c.set(f.host);
    f.polling->overlayTasksChanged();
    // Four times the 250 ms delay, so a refresh that was merely put off for a round or two would
    // show up as well.
    f.clock.advance(1s);
    processEvents();
    EXPECT_EQ(f.gets(), 0);
    EXPECT_EQ(f.host.headers, 1);  // the header follows the tasks whatever happens
  }
}

TEST(ReviewPolling, TheOverlayRefreshWaitsForQuietAndDropsStaleReplies) {
  // busy, another read, or a scroll when the timer fires: it waits another 250 ms
  for (auto wait : std::vector<std::function<void(FakePollHost&, bool)>>{
           [](FakePollHost& h, bool on) { h.isBusy = on; }, [](FakePollHost& h, bool on) { h.inFlight = on; },
           [](FakePollHost& h, bool on) { h.scrolled = on; }}) {
    Polling f;
    f.host.open = finishedCopy();
    f.host.task = overlayTask("complete", 4, false);
    wait(f.host, true);
    f.polling->overlayTasksChanged();
    // The timer comes due at 250, 500, 750 and 1000 ms and finds the home occupied each time. It
    // sets itself again without a new notification, so the read follows at 1250 ms, after the
    // condition is lifted.
    f.clock.advance(1s);
    EXPECT_EQ(f.gets(), 0);
    wait(f.host, false);
    f.clock.advance(250ms);
    processEvents();
    EXPECT_EQ(f.gets(), 1);
  }

  // a user step that began during the read wins; the task state stays unseen, so it reads again
  Polling f;
  f.host.open = finishedCopy();
  f.host.task = overlayTask("complete", 4, false);
  // Differs from the open record, so applying it by mistake would be visible.
  f.store->reply = generating();
  f.store->hold();
  f.polling->overlayTasksChanged();
  f.clock.advance(250ms);
  ASSERT_EQ(f.gets(), 1);
  f.host.isBusy = true;
  f.store->release();
  processEvents();
  EXPECT_EQ(f.host.open, finishedCopy());
  EXPECT_EQ(f.host.syncs, 0);
  EXPECT_FALSE(f.host.inFlight);
  f.host.isBusy = false;
  // Nothing about the task has changed since the last notification. It still causes a read,
  // because a task state is marked as seen only when its reply was accepted.
  f.polling->overlayTasksChanged();
  f.clock.advance(250ms);
  processEvents();
  EXPECT_EQ(f.gets(), 2);

  // a failed read is silent and also leaves the state unseen
  f.store->error = ApiException("Cannot reach the backend.", withTransport(KorvelTransportFailure::reset));
  f.host.task = overlayTask("complete", 5, false);
  f.polling->overlayTasksChanged();
  f.clock.advance(250ms);
  processEvents();
  EXPECT_EQ(f.gets(), 3);
  // A background refresh leaves the connection flag alone, whereas the same kind of failure in
  // poll() would clear it.
  EXPECT_TRUE(f.host.isConnected);
  f.polling->overlayTasksChanged();
  f.clock.advance(250ms);
  processEvents();
  EXPECT_EQ(f.gets(), 4);

  // opening another project before the timer fires cancels the read
  f.store->error.reset();
  f.host.task = overlayTask("complete", 6, false);
  f.polling->overlayTasksChanged();
  // The id changes without any call to homeChanged(), so the refresh itself has to notice, when
  // its timer fires, that it was set for another project.
  f.host.open["id"] = "p2";
  f.clock.advance(1s);
  EXPECT_EQ(f.gets(), 4);
}

TEST(ReviewPolling, ApprovalAndGenerationListenersRebuild) {
  Polling f;
  f.host.open = finishedCopy();
  f.host.task = overlayTask("complete", 2, false);
  f.host.pending.insert(QStringLiteral("p1"));
  f.polling->approvalWritesChanged();
  EXPECT_EQ(f.host.rebuilds, 1);
  f.clock.advance(1s);
  // The rebuild happens at once, but the overlay read is held back while the approval is still
  // being written.
  EXPECT_EQ(f.gets(), 0);
  // once the write landed the overlay state is read
  f.host.pending.clear();
  f.polling->approvalWritesChanged();
  f.clock.advance(250ms);
  processEvents();
  EXPECT_EQ(f.gets(), 1);

  f.polling->generationSubmissionChanged();
  // Two approval notifications and one generation notification make three. The read between them
  // adds none, since its reply equals the open record and replaces nothing.
  EXPECT_EQ(f.host.rebuilds, 3);
  // Once the home is no longer mounted, neither listener may ask it to rebuild.
  f.host.shown = false;
  f.polling->generationSubmissionChanged();
  f.polling->approvalWritesChanged();
  EXPECT_EQ(f.host.rebuilds, 3);
}

TEST(ReviewPolling, DisposalCancelsThePendingRefresh) {
  Polling f;
  f.host.open = finishedCopy();
  f.host.task = overlayTask("complete", 2, false);
  f.polling->overlayTasksChanged();
  f.polling->dispose();
  f.clock.advance(1s);
  f.poll();
  f.polling->overlayTasksChanged();
  f.clock.advance(1s);
  EXPECT_EQ(f.gets(), 0);
  // Neither the refresh set before the disposal nor the notification after it may leave a timer
  // behind.
  EXPECT_EQ(f.clock.pendingTimers(), 0);
}

}  // namespace
}  // namespace korvel::testing
