#include "views/horizontal_slideshow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace korvel {
namespace {

TEST(SlideshowLayout, PagesFollowWidthAndHeight) {
  struct Case {
    double width, height;
    double fraction;
  };
  const Case fractions[] = {{1440, 2000, 1.0 / 7}, {1439, 2000, 0.2}, {920, 2000, 0.2},
                            {919, 2000, 1.0 / 3}, {540, 2000, 1.0 / 3}, {520, 2000, 0.78}, {320, 2000, 0.78}};
  EXPECT_DOUBLE_EQ(slideshowViewportFraction(539), 0.78);
  for (const auto& c : fractions) {
    SCOPED_TRACE(c.width);
    const auto layout = slideshowLayout(c.width, c.height, 20, 9);
    EXPECT_DOUBLE_EQ(layout.fraction, c.fraction);
    EXPECT_DOUBLE_EQ(layout.viewerWidth, c.width) << "a tall area is limited by the width";
  }

  const auto square = slideshowLayout(1000, 800, 20, 9);
  EXPECT_EQ(square.labelHeight, 48);
  EXPECT_DOUBLE_EQ(square.viewerWidth, 1000);
  EXPECT_DOUBLE_EQ(square.pageWidth, 200);
  EXPECT_NEAR(square.photoHeight, 327.1, 0.05);
  EXPECT_DOUBLE_EQ(square.areaHeight, 744);

  const auto low = slideshowLayout(1600, 400, 20, 9);
  EXPECT_NEAR(low.viewerWidth, 1435, 1e-9);
  EXPECT_NEAR(low.pageWidth, 205, 1e-9);
  EXPECT_NEAR(low.photoHeight, 336, 1e-9);
  EXPECT_DOUBLE_EQ(low.areaHeight, 344);

  // Pages are never taller than 700, and a taller label row takes its height.
  EXPECT_LE(slideshowLayout(1600, 3000, 20, 3).photoHeight, 700 + 1e-9);
  EXPECT_EQ(slideshowLayout(1000, 800, 60, 3).labelHeight, 60);

  for (double width : {0.0, -5.0, double(INFINITY), double(NAN)}) EXPECT_TRUE(slideshowLayout(width, 800, 20, 3).empty);
  EXPECT_TRUE(slideshowLayout(1000, 800, 20, 0).empty);
  EXPECT_FALSE(slideshowLayout(1000, 10, 20, 1).empty) << "a tiny height still builds";
}

TEST(SlideshowLayout, ScaleAndOverlayBoxesFollowThePosition) {
  EXPECT_DOUBLE_EQ(slideshowScaleAt(2, 2, false), 1);
  EXPECT_DOUBLE_EQ(slideshowScaleAt(2, 2.5, false), 0.94);
  EXPECT_DOUBLE_EQ(slideshowScaleAt(0, 3, false), 0.88);
  EXPECT_DOUBLE_EQ(slideshowScaleAt(0, 3, true), 1);
  const auto range = slideshowOverlayRange(2.4, 1000, 200, 9);
  EXPECT_EQ(range.first, 0);
  EXPECT_EQ(range.last, 6);
  EXPECT_DOUBLE_EQ(slideshowOverlayLeft(2, 2, 1000, 200), 400);
  EXPECT_DOUBLE_EQ(slideshowOverlayLeft(3, 2.5, 1000, 200), 500);
  EXPECT_EQ(slideshowPageLabel(0, 3), QStringLiteral("Photo 1 of 3"));
}

// A strip of five pages (1000 wide, pages of 200) never leaves an end of itself empty: the left
// edge of page 0 and the right edge of the last page, seen on the strip, for each selection.
TEST(SlideshowLayout, AStripOfSeveralPagesIsNeverHalfEmpty) {
  struct Case {
    double position;
    int count;
    double firstLeft, lastRight;
  } cases[] = {
      {0, 9, 0, 1800},      // photo 1 selected: the row starts at the strip's left edge
      {1, 9, 0, 1800},      // still no room on the left to centre photo 2
      {2.5, 9, -100, 1700}, // the middle of the row centres the selection
      {4, 9, -400, 1400},
      {8, 9, -800, 1000},   // the last photo: the row ends at the right edge
      {6.5, 9, -800, 1000},
      {0, 3, 200, 800},     // three photos fit: the row is centred, whatever is selected
      {2, 3, 200, 800},
      {0, 5, 0, 1000},
      {4, 5, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    SCOPED_TRACE(c.count);
    const double shift = slideshowRowShift(c.position, 1000, 200, c.count);
    EXPECT_DOUBLE_EQ(slideshowOverlayLeft(0, c.position, 1000, 200) + shift, c.firstLeft);
    EXPECT_DOUBLE_EQ(slideshowOverlayLeft(c.count - 1, c.position, 1000, 200) + shift + 200, c.lastRight);
  }
  // One page with its neighbours' edges keeps the selection centred.
  EXPECT_DOUBLE_EQ(slideshowRowShift(0, 400, 312, 9), 0);
  EXPECT_DOUBLE_EQ(slideshowRowShift(0, 1000, 200, 0), 0);
}

// What the strip builds: the pages any of which is inside the width the strip is shown in, and,
// built ahead off screen, the pages on screen at rest, the next page beyond either edge of that
// screen and the pages the look-ahead asks for. The rest builds nothing.
TEST(SlideshowLayout, TheStripBuildsThePagesOnScreenAndThoseAhead) {
  using Load = SlideshowPageLoad;
  constexpr Load n = Load::none, s = Load::onScreen, a = Load::ahead;
  struct Case {
    const char* name;
    SlideshowPageWindow window;
    double position;
    int selected;
    std::vector<int> lookAhead;
    std::vector<Load> loads;
  } cases[] = {
      // Five pages of 200 in 1000: the first photo keeps the row at the left edge.
      {"first of nine", {1000, 1000, 200, 9}, 0, 0, {}, {s, s, s, s, s, a, n, n, n}},
      {"middle of nine", {1000, 1000, 200, 9}, 4, 4, {}, {n, a, s, s, s, s, s, a, n}},
      // Half way to the next photo a sixth page shows; the screen left behind stays built.
      {"moving on", {1000, 1000, 200, 9}, 4.5, 4, {}, {n, a, s, s, s, s, s, s, n}},
      {"look-ahead", {1000, 1000, 200, 9}, 4, 4, {8, 12, -1}, {n, a, s, s, s, s, s, a, a}},
      // One page of 78 % with its neighbours peeking in at both sides.
      {"narrow", {390, 390, 304.2, 5}, 2, 2, {}, {a, s, s, s, a}},
      {"narrow, last", {390, 390, 304.2, 5}, 4, 4, {}, {n, n, a, s, s}},
      // A strip narrower than its area (a low window) shows the pages beside it too.
      {"low window", {600, 1000, 200, 9}, 4, 4, {}, {n, a, s, s, s, s, s, a, n}},
      {"no pages", {1000, 1000, 200, 0}, 0, 0, {0}, {}},
      // Photos over the network: past the screen only the look-ahead builds, once the check allowed
      // it; the next page beyond an edge waits for it; what was on screen at rest stays built.
      {"network, not yet allowed", {1000, 1000, 200, 9, true, false}, 4, 4, {7, 8}, {n, n, s, s, s, s, s, n, n}},
      {"network, allowed", {1000, 1000, 200, 9, true, true}, 4, 4, {7, 8}, {n, n, s, s, s, s, s, a, a}},
      {"network, moving", {1000, 1000, 200, 9, true, true}, 4.5, 4, {}, {n, n, s, s, s, s, s, s, n}},
      {"network, narrow", {390, 390, 304.2, 5, true, true}, 1, 1, {2, 3}, {s, s, s, a, n}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Load> loads;
    for (int page = 0; page < c.window.count; ++page)
      loads.push_back(slideshowPageLoad(page, c.position, c.selected, c.window, c.lookAhead));
    EXPECT_EQ(loads, c.loads);
  }
  EXPECT_EQ(slideshowPageLoad(0, 0, 0, {1000, 1000, 0, 3}, {}), Load::none) << "no layout yet";
  EXPECT_EQ(slideshowPageLoad(9, 4, 4, {1000, 1000, 200, 9}, {9}), Load::none) << "past the last page";
}

TEST(SlideshowLayout, MalformedSlideFieldsCountAsAbsent) {
  EXPECT_EQ(slideId(Json{{"id", 12}}), "12");
  EXPECT_EQ(slideId(Json{{"id", "s1"}}), "s1");
  EXPECT_EQ(slideId(Json::array()), "");
  EXPECT_FALSE(slideAsset(Json{{"asset", ""}}));
  EXPECT_FALSE(slideAsset(Json{{"asset", 5}}));
  EXPECT_FALSE(slideComplete(Json{{"status", true}}));
  EXPECT_TRUE(slideComplete(Json{{"status", "complete"}}));
}

// The page strip: moves wait until the test finishes them, frames run when the test says.
struct FakeStrip : SlideshowStrip {
  bool attached() const override { return isAttached; }
  std::optional<double> page() const override { return current; }
  void jumpToPage(int page) override {
    current = page;
    ++jumps;
  }
  void animateToPage(int page, int, std::function<void()> done) override {
    animating = page;
    pendingDone = std::move(done);
    state->scrollStarted();
  }
  void afterFrame(std::function<void()> callback) override { frames.push_back(std::move(callback)); }
  void takeFocus() override { ++focus; }
  void selectionClick() override { ++clicks; }
  void changed() override {}

  void frame() {
    auto due = std::move(frames);
    frames.clear();
    for (auto& f : due) f();
  }
  // The move reaches its page (or is stopped where it is).
  void finishMove(bool reached = true) {
    ASSERT_TRUE(animating);
    if (reached) current = *animating;
    animating.reset();
    state->scrollEnded();
    if (auto done = std::move(pendingDone)) done();
  }
  void userSwipeTo(int page) {
    state->scrollStarted();
    current = page;
    state->scrollEnded();
  }

  HorizontalSlideshowState* state = nullptr;
  bool isAttached = true;
  std::optional<double> current = 0;
  std::optional<int> animating;
  std::function<void()> pendingDone;
  std::vector<std::function<void()>> frames;
  int jumps = 0, focus = 0, clicks = 0;
};

Json slide(const std::string& id, const std::string& status = "pending", const std::string& asset = "") {
  Json s{{"id", id}, {"status", status}};
  if (!asset.empty()) s["asset"] = asset;
  return s;
}

struct Slideshow : ::testing::Test {
  FakeStrip strip;
  std::unique_ptr<HorizontalSlideshowState> state;
  std::vector<std::string> selections;

  SlideshowConfig config(std::vector<Json> slides) {
    SlideshowConfig c;
    c.slides = std::move(slides);
    c.followCompletions = true;
    c.sourceKey = "ws|p1";
    return c;
  }
  void open(SlideshowConfig c) {
    state = std::make_unique<HorizontalSlideshowState>(strip, std::move(c));
    strip.state = state.get();
    strip.current = state->index();
    state->onSelected = [this](const std::string& id) { selections.push_back(id); };
  }
  void reconfigure(std::vector<Json> slides) {
    auto c = state->config();
    c.slides = std::move(slides);
    state->configure(std::move(c));
    strip.frame();  // the realignment
  }
};

TEST_F(Slideshow, KeysMoveOnlyOnPlainPresses) {
  open(config({slide("a"), slide("b"), slide("c")}));
  struct Case {
    const char* name;
    int key, modifiers;
    bool repeat, handled;
  };
  const Case ignored[] = {
      {"shift", Qt::Key_Right, Qt::ShiftModifier, false, false},
      {"control", Qt::Key_Right, Qt::ControlModifier, false, false},
      {"meta", Qt::Key_Right, Qt::MetaModifier, false, false},
      {"repeat", Qt::Key_Right, 0, true, false},
      {"other key", Qt::Key_Space, 0, false, false},
      {"left at the start is handled", Qt::Key_Left, 0, false, true},
  };
  for (const auto& c : ignored) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(state->keyEvent(c.key, c.modifiers, c.repeat), c.handled);
    EXPECT_FALSE(strip.animating);
  }
  EXPECT_TRUE(state->keyEvent(Qt::Key_Right, 0, false));
  ASSERT_EQ(strip.animating, 1);
  EXPECT_TRUE(state->keyEvent(Qt::Key_Right, 0, false)) << "a second press goes on from the target";
  EXPECT_EQ(strip.animating, 2);
  strip.finishMove();
  EXPECT_EQ(state->selected(), "c");
  EXPECT_EQ(selections, std::vector<std::string>{"c"});
  EXPECT_EQ(strip.clicks, 1);
  EXPECT_TRUE(state->keyEvent(Qt::Key_Right, 0, false)) << "handled at the end, nothing moves";
  EXPECT_FALSE(strip.animating);
}

TEST_F(Slideshow, ButtonsAreOffAtTheEndsAndWhenNotInteractive) {
  open(config({slide("a")}));
  EXPECT_FALSE(state->canMove(-1));
  EXPECT_FALSE(state->canMove(+1));
  reconfigure({slide("a"), slide("b")});
  EXPECT_FALSE(state->canMove(-1));
  EXPECT_TRUE(state->canMove(+1));

  auto c = state->config();
  c.interactive = false;
  state->configure(c);
  EXPECT_FALSE(state->canMove(+1));
  state->move(+1);
  EXPECT_TRUE(state->keyEvent(Qt::Key_Right, 0, false));
  EXPECT_FALSE(strip.animating);
}

TEST_F(Slideshow, FollowsEachNewImageOnce) {
  open(config({slide("a", "complete", "a1"), slide("b"), slide("c")}));
  strip.frame();
  EXPECT_FALSE(strip.animating) << "a photo complete at first view never moves it";

  reconfigure({slide("a", "complete", "a1"), slide("b", "complete", "b1"), slide("c")});
  strip.frame();
  ASSERT_EQ(strip.animating, 1);
  strip.finishMove();
  EXPECT_EQ(state->selected(), "b");
  EXPECT_EQ(strip.clicks, 0) << "no feedback for a move of its own";
  strip.frame();
  EXPECT_FALSE(strip.animating) << "once per new image";

  // A second new image for the same photo replaces the waiting entry.
  state->pointerDown(1);
  reconfigure({slide("a", "complete", "a2"), slide("b", "complete", "b1"), slide("c")});
  reconfigure({slide("a", "complete", "a3"), slide("b", "complete", "b1"), slide("c")});
  ASSERT_EQ(state->completions().size(), 1u);
  EXPECT_EQ(state->completions().front().asset, "a3");
}

TEST_F(Slideshow, ACompletionWaitsForTheFingerAndTheSettling) {
  open(config({slide("a"), slide("b"), slide("c")}));
  state->pointerDown(7);
  reconfigure({slide("a"), slide("b"), slide("c", "complete", "c1")});
  strip.frame();
  EXPECT_FALSE(strip.animating);
  state->scrollStarted();  // the finger drags
  state->pointerUp(7);
  strip.frame();
  EXPECT_FALSE(strip.animating) << "still scrolling";
  state->scrollEnded();
  strip.frame();
  EXPECT_EQ(strip.animating, 2);
}

TEST_F(Slideshow, AnInterruptedMoveIsRetried) {
  open(config({slide("a"), slide("b"), slide("c")}));
  reconfigure({slide("a"), slide("b"), slide("c", "complete", "c1")});
  strip.frame();
  ASSERT_EQ(strip.animating, 2);
  state->pointerDown(1);  // the user touches the strip
  strip.finishMove(false);
  EXPECT_EQ(state->selected(), "a");
  ASSERT_EQ(state->completions().size(), 1u);
  state->pointerUp(1);
  strip.frame();
  EXPECT_EQ(strip.animating, 2);
  strip.finishMove();
  EXPECT_EQ(state->selected(), "c");
}

TEST_F(Slideshow, ReducedMotionJumpsAndGivesNoFeedback) {
  auto c = config({slide("a"), slide("b")});
  c.reducedMotion = true;
  open(c);
  state->move(+1);
  EXPECT_FALSE(strip.animating);
  EXPECT_EQ(state->selected(), "b");
  EXPECT_EQ(strip.clicks, 0);
}

TEST_F(Slideshow, SelectionFollowsConfigurationAndSwipes) {
  open(config({slide("a"), slide("b"), slide("c"), slide("d")}));
  strip.userSwipeTo(2);
  EXPECT_EQ(state->selected(), "c");

  reconfigure({slide("a"), slide("b"), slide("d")});  // the selected slide goes
  EXPECT_EQ(state->selected(), "d");
  EXPECT_EQ(strip.current, 2) << "realigned after the frame";

  reconfigure({slide("a"), slide("b")});
  EXPECT_EQ(state->selected(), "b") << "or the last one";

  auto c = state->config();
  c.selectedId = "a";
  state->configure(c);
  EXPECT_EQ(state->selected(), "a");

  c.slides = {slide("x"), slide("y")};
  c.sourceKey = "ws|p2";
  c.selectedId = "a";
  state->configure(c);
  EXPECT_EQ(state->selected(), "x") << "a new source starts over";

  c.slides = {};
  state->configure(c);
  EXPECT_FALSE(state->selected());
  state->move(1);
  state->settle();
  EXPECT_FALSE(strip.animating);
}

TEST_F(Slideshow, OverlayPointersHoldTheStripOnlyWithoutAFingerOnIt) {
  open(config({slide("a"), slide("b")}));
  EXPECT_TRUE(state->overlayPointerDown(1));
  state->overlayPointerDown(2);
  EXPECT_FALSE(state->releaseOverlayPointer(1));
  EXPECT_TRUE(state->releaseOverlayPointer(2));
  state->pointerDown(3);
  EXPECT_FALSE(state->overlayPointerDown(4));
}

}  // namespace
}  // namespace korvel
