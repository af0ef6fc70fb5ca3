/*
 * Builds the review screen from JSON records on a fake host and checks the returned description of
 * views, so nothing is drawn. The helpers flatten the view trees, find buttons by label and carry
 * along the explanation that surrounds them. A view refers to its action by an index into the list
 * of the same build; the tests run actions through it and then look at what the host recorded. The
 * later tests follow the photo cache, the network check and the project refresh, all of which run
 * as tasks against fakes.
 */
#include "review/review_screen.h"

#include "base/named_channel.h"
#include "support/async.h"
#include "review/fake_review_host.h"
#include "review/review_fixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace korvel {
namespace {

using testing::FakeReviewHost;

// Points into the tree that was walked, so it is valid only as long as the blocks it came from.
struct Node {
  const ReviewView* view = nullptr;
  QString reason;
  bool explained = false;
};

// A button found in a build, copied out of it.
struct Found {
  // Empty when no button matched, so it has to be checked wherever the button might be missing.
  std::optional<ReviewView> view;
  QString reason;  // of the nearest explanation around it
  bool explained = false;
};

void walk(const ReviewView& v, const Node& around, std::vector<Node>& out) {
  // Works on a copy of the surroundings, so an explanation reaches the views inside it but not its
  // siblings. An inner explanation replaces the outer one for its own children.
  Node here = around;
  if (v.kind == ReviewViewKind::explanation) {
    here.reason = v.reason;
    here.explained = true;
  }
  here.view = &v;
  out.push_back(here);
  for (const auto& c : v.children) walk(c, here, out);
}

// Lists parents before their children, in the order of the blocks; each block starts without an
// explanation.
std::vector<Node> flatten(const std::vector<ReviewView>& blocks) {
  std::vector<Node> out;
  for (const auto& b : blocks) walk(b, {}, out);
  return out;
}

// Copies each match before returning, so callers may pass a temporary such as the header of a
// screen built in the same expression.
std::vector<Found> buttons(const std::vector<ReviewView>& blocks, const QString& label) {
  std::vector<Found> out;
  for (const auto& f : flatten(blocks)) {
    const auto& v = *f.view;
    // The label must match in full, so "Regenerate" does not find a text such as "Regenerating".
    // Icon buttons are known by their tooltip.
    if ((v.kind == ReviewViewKind::button && v.text == label) ||
        (v.kind == ReviewViewKind::iconButton && v.tooltip == label))
      out.push_back({v, f.reason, f.explained});
  }
  return out;
}

Found button(const std::vector<ReviewView>& blocks, const QString& label) {
  auto all = buttons(blocks, label);
  return all.empty() ? Found{} : all.front();
}

// Looks for the words anywhere inside a view's text and a few data values, but a title has to
// equal them entirely. A data key that is not set reads as an empty string and cannot match.
bool shows(const std::vector<ReviewView>& blocks, const QString& words) {
  for (const auto& f : flatten(blocks)) {
    const auto& v = *f.view;
    if (v.text.contains(words) || v.title == words) return true;
    for (const char* key : {"text", "title", "subtitle", "pill", "stateText"})
      if (v.data.value(key).toString().contains(words)) return true;
  }
  return false;
}

// Leaves out the horizontal viewer, whose pages are kept apart from these four lists; a check on a
// page has to go through the viewer itself.
std::vector<ReviewView> all(const ReviewScreen& s) {
  std::vector<ReviewView> out = s.header;
  out.insert(out.end(), s.cards.begin(), s.cards.end());
  out.insert(out.end(), s.footer.begin(), s.footer.end());
  out.insert(out.end(), s.details.begin(), s.details.end());
  return out;
}

// Gives a home that is connected and at the review stage, with any JSON text as its project. Tests
// adjust the home before building, as each build reads its current state.
std::shared_ptr<FakeReviewHost> hostFor(const char* fixture) {
  auto host = std::make_shared<FakeReviewHost>();
  host->home.project = Json::parse(fixture);
  host->home.stage = 4;
  host->home.connected = true;
  host->home.busyLabel = "Working…";
  host->home.draftWorkspace = "|null";
  return host;
}

// Several controls share this reason, so it is compared as a whole to catch one that explains
// itself differently.
const QString kActive = "Wait for the active photos to finish before changing this setting.";

TEST(ReviewScreen, EightFinishedPhotosOnAMacBackEnd) {
  auto host = hostFor(testing::fixtures::eightComplete);
  const auto screen = reviewSlivers(*host, false, 800);
  ASSERT_FALSE(screen.horizontal);
  ASSERT_EQ(screen.cards.size(), 8u);
  EXPECT_TRUE(shows(screen.header, "8 of 8 photos ready · saved automatically"));
  EXPECT_TRUE(shows(screen.header, "Review your slideshow"));
  EXPECT_TRUE(shows(screen.header, "and 2 billed AI planning request(s)."));
  EXPECT_TRUE(shows(screen.header, "Photo generation uses your configured processor."));
  EXPECT_TRUE(shows(screen.header, "Started on a computer"));

  const auto first = button({screen.cards.front()}, "Move earlier");
  ASSERT_TRUE(first.view);
  EXPECT_FALSE(first.view->enabled);
  EXPECT_EQ(first.reason, "This photo is already first.");
  EXPECT_TRUE(button({screen.cards.front()}, "Move later").view->enabled);
  const auto last = button({screen.cards.back()}, "Move later");
  EXPECT_FALSE(last.view->enabled);
  EXPECT_EQ(last.reason, "This photo is already last.");

  const auto retry = button(screen.header, "Retry failed photos");
  EXPECT_FALSE(retry.view->enabled);
  EXPECT_EQ(retry.reason, "There are no failed photos to retry.");
  // A running step takes precedence: the reason becomes its label followed by a request to wait,
  // although there are still no failed photos. The photo checks below go on using the screen built
  // before this change.
  host->home.busy = true;
  host->home.busyLabel = "Saving changes…";
  EXPECT_EQ(button(reviewSlivers(*host, false, 800).header, "Retry failed photos").reason,
            "Saving changes… Please wait for this action to finish.");

  // A tap on a photo opens its full-size preview; its badge flips its approval.
  const auto& photo = screen.cards[2].children.at(0);
  ASSERT_EQ(photo.role, "photo");
  // The value stored with the photo is a position in this screen's action list. It must be used
  // with the same build, as another build makes its own list.
  screen.actions.at(static_cast<std::size_t>(photo.data.value("tapAction").toInt()))();
  ASSERT_EQ(host->previews.size(), 1u);
  EXPECT_EQ(host->previews[0], std::make_pair(QString("a3.png"), QString("3. Shot 3")));
  EXPECT_EQ(photo.data.value("approvalKey").toString(), "photo-approval-p1-s3");
  EXPECT_TRUE(photo.data.value("approvalEnabled").toBool());
  screen.actions.at(static_cast<std::size_t>(photo.data.value("approvalAction").toInt()))();
  EXPECT_EQ(host->toggled, std::vector<std::string>{"s3"});

  // Seven photos need one planning request.
  auto seven = hostFor(testing::fixtures::eightComplete);
  // With eight photos the text above speaks of 2 planning requests and with seven of 1, so the two
  // checks pin the step between them.
  seven->home.project["slides"].erase(seven->home.project["slides"].begin());
  EXPECT_TRUE(shows(reviewSlivers(*seven, false, 800).header, "and 1 billed AI planning request(s)."));

  // All finished: the footer offers more photos, both buttons naming where the job runs.
  host->home.busy = false;
  // Answers for one path only, so a destination on the button shows that the screen asked about
  // the path this button really sends.
  host->destinations = [](const QString& path) -> std::optional<KorvelActionDestination> {
    if (path.endsWith("/additional-photos")) return KorvelActionDestination{"Mac", "Runs on the Mac."};
    return std::nullopt;
  };
  const auto footer = reviewSlivers(*host, false, 800).footer;
  const auto more = button(footer, "Add more photos");
  ASSERT_TRUE(more.view && more.view->actionLabel && more.view->actionLabel->destination);
  EXPECT_EQ(more.view->actionLabel->path, "/projects/p1/additional-photos");
  EXPECT_EQ(more.view->actionLabel->destination->label, "Mac");
  EXPECT_TRUE(more.view->enabled);
}

// Where a request's job runs is asked once a build for each path, however many buttons send it:
// every card's generation buttons share one path, and each answer walks the linked devices.
TEST(ReviewScreen, EachPathsDestinationIsAskedOnceABuild) {
  auto host = hostFor(testing::fixtures::eightComplete);
  std::map<QString, int> asked;
  host->destinations = [&asked](const QString& path) -> std::optional<KorvelActionDestination> {
    ++asked[path];
    if (path.endsWith("/generate")) return KorvelActionDestination{"Mac", "Runs on the Mac."};
    return std::nullopt;
  };
  // The second build must ask again: a count equal to the build number means one question for each
  // path in each build, with no answer carried over from the earlier one.
  for (int build = 1; build <= 2; ++build) {
    const auto screen = reviewSlivers(*host, false, 800);
    ASSERT_EQ(screen.cards.size(), 8u);
    for (const auto& [path, count] : asked) EXPECT_EQ(count, build) << path.toStdString();
    // The loop above would also pass with no paths at all, so this makes sure that the shared path
    // was asked about.
    EXPECT_EQ(asked.count("/projects/p1/generate"), 1u);
    for (const char* name : {"Regenerate", "Fix proportions"}) {
      // Takes the last card because an answer remembered for the first button still has to reach
      // the later ones.
      const auto last = button({screen.cards.back()}, name);
      ASSERT_TRUE(last.view && last.view->actionLabel) << name;
      ASSERT_TRUE(last.view->actionLabel->destination) << name << " lost the destination its path was given";
      EXPECT_EQ(last.view->actionLabel->destination->label, "Mac");
    }
    const auto plan = button(screen.header, "Plan new shots");
    ASSERT_TRUE(plan.view && plan.view->actionLabel);
    EXPECT_FALSE(plan.view->actionLabel->destination) << "a path was given another path's destination";
  }
}

// Position 2 gives "03" and position 9 gives "10": numbers count from one and are padded only
// below ten.
TEST(ReviewScreen, CardsNumberTheirPhotosWithTwoDigits) {
  auto host = hostFor(testing::fixtures::tenSlides);
  const auto screen = reviewSlivers(*host, false, 800);
  ASSERT_EQ(screen.cards.size(), 10u);
  EXPECT_TRUE(shows({screen.cards[2]}, "03  Shot 3"));
  EXPECT_TRUE(shows({screen.cards[9]}, "10  Shot 10"));
  EXPECT_EQ(screen.cards[9].key, "review-photo-s10-true-true");
}

TEST(ReviewScreen, RunningAndFailedPhotos) {
  auto host = hostFor(testing::fixtures::busy);
  const auto screen = reviewSlivers(*host, false, 800);
  EXPECT_TRUE(shows(screen.header, "Creating your photos"));
  // Nothing was stored before, so the build itself writes the section's first state while photos
  // are being processed.
  EXPECT_EQ(host->storage.read("review-processing"), std::optional<bool>(true));  // open on first show

  const ReviewView& queued = screen.cards[0];
  EXPECT_TRUE(shows({queued}, "Regenerating · previous image retained"));
  // The queued slide keeps its earlier image and its buttons stay visible, but none of them may be
  // used until the new image is done.
  for (const char* label : {"Edit shot direction", "Regenerate", "Match lighting & center", "Compare versions",
                            "Fix proportions"}) {
    const auto b = button({queued}, label);
    ASSERT_TRUE(b.view) << label;
    EXPECT_FALSE(b.view->enabled) << label;
  }
  for (const char* label : {"Plan new shots", "Bundle contents & dimensions"}) {
    const auto b = button(screen.header, label);
    ASSERT_TRUE(b.view) << label;
    EXPECT_FALSE(b.view->enabled) << label;
    EXPECT_EQ(b.reason, kActive) << label;
  }
  // Moving is blocked on every card, including the failed one, as long as some photo is active.
  // The failed card's own retry further down is not.
  for (const auto& card : screen.cards)
    for (const char* label : {"Move earlier", "Move later"}) EXPECT_EQ(button({card}, label).reason, kActive) << label;
  const auto references = button(screen.header, "Choose references");
  EXPECT_FALSE(references.view->enabled);
  // The reference choice gives its own reason, so the shared text is not expected here.
  EXPECT_EQ(references.reason, "Wait for photo processing to finish before changing references.");

  const ReviewView& failed = screen.cards[1];
  EXPECT_TRUE(shows({failed}, "Needs attention"));
  EXPECT_TRUE(shows({failed}, "The image service timed out."));
  const auto retry = button({failed}, "Retry");
  ASSERT_TRUE(retry.view);
  EXPECT_TRUE(retry.view->enabled);  // only its own slide's state counts

  // "Retry failed photos" sends the failed slides' ids to the generation step.
  const auto retryAll = button(screen.header, "Retry failed photos");
  ASSERT_TRUE(retryAll.view->enabled);
  screen.actions.at(static_cast<std::size_t>(retryAll.view->action))();
  ASSERT_EQ(host->requests.size(), 1u);
  EXPECT_EQ(host->requests[0].step, ReviewStep::retryFailed);
  // Only the failed slide is sent; the queued first slide must not be started a second time.
  EXPECT_EQ(host->requests[0].slideIds, std::vector<std::string>{"s2"});

  // The user's choice of the section is kept over later builds.
  host->storage.write("review-processing", false);
  reviewSlivers(*host, false, 800);
  EXPECT_EQ(host->storage.read("review-processing"), std::optional<bool>(false));
}

TEST(ReviewScreen, APendingShotPlanHoldsBackGenerateOnEveryCard) {
  auto host = hostFor(testing::fixtures::planPending);
  const auto screen = reviewSlivers(*host, false, 800);
  // Searches every list of the screen, so a button that escaped the block somewhere other than on
  // a card would be found too.
  const auto generates = buttons(all(screen), "Generate");
  ASSERT_EQ(generates.size(), 2u);
  for (const auto& g : generates) EXPECT_FALSE(g.view->enabled);
  EXPECT_EQ(host->storage.read("review-tools"), std::optional<bool>(true));  // plan pending opens the tools
}

TEST(ReviewScreen, ADemoProjectShowsNoPlanningOrReferenceChoices) {
  auto host = hostFor(testing::fixtures::demo);
  host->home.localHandlingOff = true;  // the offline demo
  const auto screen = reviewSlivers(*host, false, 800);
  ASSERT_TRUE(screen.horizontal);
  // The check covers all lists because in the horizontal layout tools and references stand in the
  // details and not in the header.
  const auto blocks = all(screen);
  for (const char* label : {"Plan varied shots", "Plan new shots", "Retry shot plan", "Choose references", "AI check & details"})
    EXPECT_TRUE(buttons(blocks, label).empty()) << label;
  EXPECT_TRUE(shows(blocks, "Saved demo reference photos"));
  EXPECT_TRUE(shows(blocks, "Demo mode makes simple illustrations locally."));
  EXPECT_FALSE(shows(blocks, "Photo generation uses your configured processor."));
  EXPECT_FALSE(shows(blocks, "billed AI planning"));
  // The vertical header is not shown horizontally; its badge is, vertically.
  host->home.localHandlingOff = false;
  EXPECT_TRUE(shows(reviewSlivers(*host, false, 800).header, "Demo project · illustrated samples"));
}

TEST(ReviewScreen, LayoutFollowsTheLibraryAndHowTheProjectWasOpened) {
  struct Row {
    const char* name;
    bool localHandlingOff, productFirst;
    std::optional<QString> openedFromDashboard;
    std::optional<std::pair<QString, QString>> selection;
    const char* fixture;
    bool horizontal;
    int selected;
  } const rows[] = {
      {"cloud, demo or NAS", true, false, {}, {}, testing::fixtures::eightComplete, true, 0},
      {"Mac back end", false, false, {}, {}, testing::fixtures::eightComplete, false, 0},
      {"product-first", false, true, {}, {}, testing::fixtures::eightComplete, true, 0},
      {"opened from the dashboard", false, false, QString("p1"), {}, testing::fixtures::eightComplete, true, 0},
      {"another project opened from the dashboard", false, false, QString("p9"), {}, testing::fixtures::eightComplete, false, 0},
      {"remembered selection", true, false, {}, std::make_pair(QString("p1"), QString("s3")), testing::fixtures::eightComplete, true, 2},
      {"selection of another project", true, false, {}, std::make_pair(QString("p9"), QString("s3")), testing::fixtures::eightComplete, true, 0},
      {"no slides", true, false, {}, {}, testing::fixtures::noSlides, false, 0},
  };
  // An opening from the dashboard counts only when it names the open project, and so does a
  // remembered photo: s3 selects index 2 for p1, but the same photo remembered for p9 falls back
  // to 0. A project without slides stays vertical even when another condition asks for the
  // horizontal layout.
  for (const auto& r : rows) {
    auto host = hostFor(r.fixture);
    host->home.localHandlingOff = r.localHandlingOff;
    host->home.productFirstLayout = r.productFirst;
    host->home.horizontalReviewProject = r.openedFromDashboard;
    host->home.selectedReviewPhoto = r.selection;
    const auto screen = reviewSlivers(*host, false, 800);
    EXPECT_EQ(screen.horizontal, r.horizontal) << r.name;
    EXPECT_EQ(screen.selectedIndex, r.selected) << r.name;
    if (r.horizontal) {
      EXPECT_EQ(screen.viewer.key, "review-slideshow-p1") << r.name;
      // Slides are named from s1 upward, so index 2 belongs to s3.
      EXPECT_EQ(screen.viewer.selectedId, QString("s%1").arg(r.selected + 1)) << r.name;
      EXPECT_EQ(screen.viewer.pages.size(), screen.viewer.slides.size()) << r.name;
    }
  }
}

TEST(ReviewScreen, HorizontalSectionsKeepTheirStateUnderTheProjectsKeys) {
  auto host = hostFor(testing::fixtures::eightComplete);
  host->home.localHandlingOff = true;
  const auto screen = reviewSlivers(*host, true, 600);
  std::vector<QString> keys;
  for (const auto& d : screen.details)
    if (d.kind == ReviewViewKind::section && d.key.startsWith("horizontal-review-")) keys.push_back(d.key);
  const std::vector<QString> expected = {"horizontal-review-details-p1", "horizontal-review-photo-tools-p1",
                                         "horizontal-review-settings-p1", "horizontal-review-processing-p1",
                                         "horizontal-review-references-p1"};
  // Compares the order as well as the names. The project id ends each key, so the open or closed
  // state of a section is kept for each project apart.
  EXPECT_EQ(keys, expected);
  // "Photo tools" has no move buttons and its buttons are full-width rows.
  const auto& tools = screen.details[2];
  EXPECT_TRUE(buttons({tools}, "Move earlier").empty());
  const auto regenerate = button({tools}, "Regenerate");
  ASSERT_TRUE(regenerate.view);
  EXPECT_TRUE(regenerate.view->fullWidth);
  EXPECT_TRUE(shows(screen.details, "8/8 photos saved · Ready to review"));
  // max(124 + 48 + 2 × 1.18 × 22, 600 − 22)
  EXPECT_DOUBLE_EQ(screen.viewer.height, 578);
  // Here 100 − 22 = 78 is less than the 223.92 that the fixed parts and the two text lines need,
  // so the larger value is used. With 600 above, 578 wins instead.
  EXPECT_NEAR(reviewViewerHeight(false, 100, 1), 124 + 48 + 51.92, 1e-9);
}

// A cache that loads the focused photo and asks the check before each neighbour, as the cloud
// cache does; an error of the check ends the round.
class FakeMediaCache final : public ReviewMediaPort {
 public:
  std::vector<std::string> fetched;
  std::vector<std::optional<std::string>> lastPaths;
  int lastIndex = -1;
  std::optional<std::pair<int, int>> lastOnScreen;
  // The prefix makes a derived view recognisable, so a test can tell whether a path went through
  // the cache.
  std::optional<std::string> reviewPath(const std::string& path) override { return "review/" + path; }
  void focusReview(std::vector<std::optional<std::string>> paths, int index, std::function<Task<bool>()> check,
                   std::optional<std::pair<int, int>> onScreen) override {
    lastPaths = paths;
    lastIndex = index;
    lastOnScreen = onScreen;
    // Runs the whole round before returning, so the list of fetched photos is complete as soon as
    // the screen has been built.
    testing::runTask(round(paths, index, check));
  }

 private:
  Task<> round(std::vector<std::optional<std::string>> paths, int index, std::function<Task<bool>()> check) {
    // The focused photo is loaded before any check is asked, so it arrives even when the check
    // fails. A slide without a photo has no path and is skipped.
    if (paths[static_cast<std::size_t>(index)]) fetched.push_back(*paths[static_cast<std::size_t>(index)]);
    try {
      for (std::size_t i = 0; i < paths.size(); ++i) {
        if (static_cast<int>(i) == index || !paths[i]) continue;
        // A false answer skips this neighbour and asks again before the next one, while an
        // exception leaves the loop and ends the round.
        if (!co_await check()) continue;
        fetched.push_back(*paths[i]);
      }
    } catch (const std::exception&) {
    }
  }
};

Task<bool> missingChannel() {
  throw std::runtime_error("No handler for korvel/cover_network.");
  // Not reached, but it makes the function a coroutine. The exception is then delivered to whoever
  // awaits the task instead of leaving the call directly.
  co_return false;
}

TEST(ReviewScreen, CloudMediaFocusFollowsTheSelectionAndTheNetworkCheck) {
  FakeMediaCache cache;
  auto host = hostFor(testing::fixtures::threeCloud);
  host->cache = &cache;
  host->home.localHandlingOff = true;
  host->home.selectedReviewPhoto = std::make_pair(QString("p1"), QString("s2"));

  // The check fails as it would without a registered channel handler. That must neither break the
  // build nor keep the selected photo from loading.
  host->coverNetwork = missingChannel;
  const auto screen = reviewSlivers(*host, false, 800);
  ASSERT_TRUE(screen.mediaFocus);
  EXPECT_EQ(cache.lastIndex, 1);
  // The draft is current on s1 (its photo, not the rendered image); s3 has no photo yet.
  const std::vector<std::optional<std::string>> paths = {"a1.png", "r2.png", std::nullopt};
  EXPECT_EQ(cache.lastPaths, paths);
  EXPECT_EQ(cache.fetched, std::vector<std::string>{"r2.png"});  // only the focused photo

  cache.fetched.clear();
  host->coverNetwork = [] { return testing::ready(true); };
  reviewSlivers(*host, false, 800);
  // The focused photo comes first and its neighbour after it; s3 has no path and is not asked for
  // even though the network is allowed.
  EXPECT_EQ(cache.fetched, (std::vector<std::string>{"r2.png", "a1.png"}));

  EXPECT_FALSE(cache.lastOnScreen) << "the strip's layout is not known yet";

  // With the strip's widths the cache hears which photos it shows at rest on the selected one:
  // pages of 200 in a strip of 400 centred in 800 show all three; a strip of one page, only that one.
  struct Case {
    SlideshowPageWindow strip;
    std::pair<int, int> onScreen;
  };
  for (const Case& c : {Case{{400, 800, 200, 0}, {0, 2}}, Case{{200, 200, 200, 0}, {1, 1}}}) {
    cache.fetched.clear();
    // Passing the strip's measures is what fills in the range; the builds above gave none and the
    // cache was told of no photos on screen. Both ends of the range are included, so {1, 1} means
    // the selected photo alone.
    reviewSlivers(*host, false, 800, c.strip);
    EXPECT_EQ(cache.lastOnScreen, c.onScreen) << c.strip.viewerWidth;
  }

  // Photos shown in the review go through the cache's derived views.
  const auto& page = screen.viewer.pages[1];
  EXPECT_EQ(page.data.value("preview").toMap().value("path").toString(), "review/r2.png");

  // No focus off the review, in the background or behind the dashboard.
  for (auto change : std::vector<std::function<void(ReviewHomeFields&)>>{
           [](ReviewHomeFields& h) { h.stage = 3; }, [](ReviewHomeFields& h) { h.foreground = false; },
           [](ReviewHomeFields& h) { h.dashboardShowing = true; }}) {
    // Starts from a fresh host each time, so each of the three conditions is shown to switch the
    // focus off by itself.
    auto quiet = hostFor(testing::fixtures::threeCloud);
    quiet->cache = &cache;
    change(quiet->home);
    EXPECT_FALSE(reviewSlivers(*quiet, false, 800).mediaFocus);
  }
}

TEST(ReviewScreen, TheCoverNetworkCheckTakesOnlyTheBooleanTrue) {
  ChannelMessenger messenger;
  // Has to run before the loop registers a handler. A missing handler is reported as an exception
  // and not as false, and that is the difference which ends a cache round.
  EXPECT_THROW(testing::runTask(coverNetworkAllowed(&messenger)), MissingChannelHandler);
  struct Row {
    QVariant reply;
    bool allowed;
  } const rows[] = {{true, true}, {false, false}, {QString("true"), false}, {1, false}, {QVariant(), false}};
  // Converting the reply to a boolean would accept both the text "true" and the number 1, so these
  // rows show that its type is looked at first.
  for (const auto& r : rows) {
    // The channel object is a temporary, but the handler stays with the messenger and answers the
    // call below. It holds its own copy of the reply.
    MethodChannel(QStringLiteral("korvel/cover_network"), &messenger)
        .setMethodCallHandler([reply = r.reply](const MethodCall& call, MethodResult result) {
          if (call.method == "allowed") result.success(reply);
          else result.notImplemented();
        });
    EXPECT_EQ(testing::runTask(coverNetworkAllowed(&messenger)), r.allowed) << r.reply.toString().toStdString();
  }
}

TEST(ReviewScreen, RefreshReplacesTheProjectOnlyWhileTheReviewStillShowsIt) {
  struct Row {
    const char* name;
    bool connected;
    bool switchProject;
    int replaced;
    std::size_t reads;
  } const rows[] = {
      {"fresh copy", true, false, 1, 1},
      {"connection check fails", false, false, 0, 0},
      {"another project opened meanwhile", true, true, 0, 1},
  };
  for (const auto& r : rows) {
    auto host = hostFor(testing::fixtures::oddId);
    host->connectionAnswer = r.connected;
    // A plain pointer, because the host stores the function made below; holding a shared pointer
    // to the host inside it would keep the host alive for good.
    FakeReviewHost* raw = host.get();
    const bool switchProject = r.switchProject;
    host->read = [raw, switchProject](std::string) -> Task<Json> {
      // Changes the open project while the read is under way, after the path was already chosen.
      // The fresh copy must then be thrown away, as it belongs to a project that is no longer
      // shown.
      if (switchProject) raw->home.project = Json{{"id", "other"}};
      return testing::ready(Json{{"id", "p/1"}, {"name", "Fresh"}});
    };
    testing::runTask(refreshProject(host));
    // The action is announced in every row, even when the connection check fails and no read is
    // sent.
    EXPECT_EQ(host->actions, std::vector<QString>{"Saving changes…"}) << r.name;
    EXPECT_EQ(host->replaced, r.replaced) << r.name;
    // A refresh that changes nothing on screen still says it ran.
    EXPECT_EQ(host->notices, r.replaced ? std::vector<QString>{kProjectRefreshed} : std::vector<QString>{}) << r.name;
    ASSERT_EQ(host->reads.size(), r.reads) << r.name;
    if (r.reads) EXPECT_EQ(host->reads[0], "/projects/p%2F1") << r.name;  // the id stays one segment
    // The busy flag must be cleared on each of the three ways out, or the home would stay blocked.
    EXPECT_FALSE(host->home.busy) << r.name;
  }
}

TEST(ReviewScreen, MalformedRecordsReadAsEmpty) {
  // Every field has a type other than the one expected: a map for the slides, text for the
  // references, a list for the plan and numbers for the id and the name. Each has to read as
  // absent, without an exception.
  auto host = hostFor(R"({"id": 5, "slides": {"a": 1}, "references": "x", "reference_failures": "2",
                          "scenario_plan": [], "name": 3})");
  const auto screen = reviewSlivers(*host, false, 800);
  EXPECT_FALSE(screen.horizontal);
  EXPECT_TRUE(screen.cards.empty());
  EXPECT_TRUE(shows(screen.header, "0 of 0 photos ready · saved automatically"));
  EXPECT_TRUE(shows(screen.header, "No saved reference photos yet."));
  EXPECT_TRUE(buttons(screen.footer, "Add more photos").empty());
  // A null project gives a screen marked as empty, unlike the malformed record above, which still
  // gets its header.
  EXPECT_TRUE(reviewSlivers(*hostFor("null"), false, 800).empty);
}

}  // namespace
}  // namespace korvel
