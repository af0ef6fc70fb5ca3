// Presses, drags, handles and adding callouts on the photo frame.
#include "editors/editor_fixture.h"

#include "overlay/model/callout_layout.h"

#include <QRandomGenerator>

namespace korvel {
namespace {

using testing::calloutsOf;
using testing::EditorFixture;

// Frame of 448 × 768: 1/8 of its width is exactly 56 px, so handle ties are exact.
const QSizeF kFrame(448, 768);

// 0 and 1 overlap (1 on top); 2 has a blank caption and an arrow ending on caption 1.
const char* kThree = R"([
  {"text":"Leakproof lid","x":0.45,"y":0.44,"width":0.5,"size":0.064,"rotation":0,"arrow":null,"manualPlacement":true},
  {"text":"Soft grip","x":0.45,"y":0.47,"width":0.5,"size":0.064,"rotation":0,"arrow":null,"manualPlacement":true},
  {"text":"  ","x":0.2,"y":0.6,"width":0.5,"size":0.064,"rotation":0,
   "arrow":{"sx":0.25,"sy":0.75,"cx":0.375,"cy":0.75,"ex":0.45,"ey":0.47},"manualPlacement":true}])";

// One press on the kThree callouts and the state expected after it. The point is in pixels of
// kFrame while callouts store fractions, so caption 1 at (0.45, 0.47) is centred on (201.6,
// 360.96).
struct PressCase {
  const char* name;
  int selectedBefore;
  QPointF point;
  const char* dragTarget;  // "" for none
  int selected;
  const char* tool;
  // Checked for text presses too: the rows that grab neither handle expect "end".
  const char* arrowHandle;
};

class Press : public EditorFixture, public ::testing::WithParamInterface<PressCase> {};

TEST_P(Press, GrabsWhatLiesUnderThePoint) {
  const PressCase& c = GetParam();
  open(calloutsOf(kThree));
  // The selection is set before the press because it changes what the point hits: the handles
  // belong to the selected arrow.
  editor->select(c.selectedBefore);
  editor->startDrag(c.point, kFrame);
  EXPECT_EQ(editor->dragTarget(), c.dragTarget);
  EXPECT_EQ(editor->selected(), c.selected);
  EXPECT_EQ(editor->tool(), c.tool);
  EXPECT_EQ(editor->arrowHandle(), c.arrowHandle);
  EXPECT_EQ(editor->revision(), 0) << "a press edits nothing";
}

// The arrow runs from (112, 576) by way of (168, 576) to (201.6, 360.96). Its body point is the
// quadratic curve at t = 0.5: x = 0.25 · 112 + 0.5 · 168 + 0.25 · 201.6 = 162.4.
// OtherArrowWithin20 presses 15.76 px below that point, and BlankCaptionIsNotGrabbed presses the
// exact centre of callout 2.
INSTANTIATE_TEST_SUITE_P(
    ThreeCallouts, Press,
    ::testing::Values(
        // The selected arrow's end handle lies on caption 1.
        PressCase{"HandleBeatsCaption", 2, {204, 364}, "end", 2, "arrow", "end"},
        // Start and curve are shown 56 px apart: the point between them is 28 px from both.
        PressCase{"HandleTieGoesToStart", 2, {140, 576}, "start", 2, "arrow", "start"},
        PressCase{"SelectedArrowBody", 2, {162.4, 522.24}, "arrow", 2, "arrow", "end"},
        PressCase{"TopmostOverlappingCaption", 0, {201, 350}, "text", 1, "text", "end"},
        PressCase{"CaptionBesideTheSelectedArrow", 2, {201, 325}, "text", 0, "text", "end"},
        PressCase{"OtherArrowWithin20", 0, {162.4, 538}, "arrow", 2, "arrow", "end"},
        PressCase{"BlankCaptionIsNotGrabbed", 0, {89.6, 460.8}, "", 0, "text", "end"},
        PressCase{"EmptyPhotoKeepsTheSelection", 1, {420, 60}, "", 1, "text", "end"}),
    [](const auto& info) { return std::string(info.param.name); });

using Drag = EditorFixture;

// Each drag() takes the movement since the previous call, not a total: 30 + 20 = 50 px gives 50 /
// 448 of the width. Both calls belong to one gesture, whose single undo entry holds the snapshot
// from before the press.
TEST_F(Drag, AMoveIsOneUndoEntryAndAReturnIsNone) {
  open(calloutsOf(kThree));
  std::string before = editor->snapshot();
  editor->startDrag({201, 350}, kFrame);
  editor->drag({30, 10}, kFrame);
  editor->drag({20, -5}, kFrame);
  editor->finishDrag();
  ASSERT_EQ(editor->undoStack().size(), 1u);
  EXPECT_EQ(editor->undoStack()[0], before);
  EXPECT_NEAR(editor->layers()[1].x(), 0.45 + 50 / 448.0, 1e-9);

  // The caption has moved, so the press follows it: 201 + 50 and 350 + 5. Going 40 px out and 40
  // px back ends where it began and adds no entry.
  editor->startDrag({251, 355}, kFrame);
  editor->drag({40, 0}, kFrame);
  editor->drag({-40, 0}, kFrame);
  editor->finishDrag();
  EXPECT_EQ(editor->undoStack().size(), 1u);
  EXPECT_TRUE(editor->dragTarget().empty());

  editor->startDrag({420, 60}, kFrame);  // nothing grabbed
  editor->drag({40, 40}, kFrame);
  editor->finishDrag();
  EXPECT_EQ(editor->undoStack().size(), 1u);
}

TEST_F(Drag, StopsAtTheLimitsAndAWholeArrowKeepsItsShape) {
  open(calloutsOf(kThree));
  editor->startDrag({201, 350}, kFrame);
  // Far past the limits on purpose: stored coordinates stop at -1 and 2.
  editor->drag({-1e5, 1e5}, kFrame);
  editor->finishDrag();
  EXPECT_EQ(editor->layers()[1].x(), -1);
  EXPECT_EQ(editor->layers()[1].y(), 2);

  editor->select(2);
  editor->startDrag({162.4, 522.24}, kFrame);
  ASSERT_EQ(editor->dragTarget(), "arrow");
  // Copied by value, because the drag changes the editor's own arrow.
  CalloutArrow a = *editor->layers()[2].arrow();
  editor->drag({1e5, -1e5}, kFrame);
  CalloutArrow b = *editor->layers()[2].arrow();
  // One shift serves all three points and is cut short by the first to reach a limit. In x the end
  // leads: it can move 1.55 from 0.45 to 2, which puts the start at 1.8 and the control at 1.925.
  // In y the end leads too, from 0.47 to -1. Limiting each point by itself would squash the arrow.
  EXPECT_DOUBLE_EQ(std::max({b.start.x(), b.control.x(), b.end.x()}), 2);
  EXPECT_DOUBLE_EQ(std::min({b.start.y(), b.control.y(), b.end.y()}), -1);
  EXPECT_NEAR((b.end - b.start).x(), (a.end - a.start).x(), 1e-9);
  EXPECT_NEAR((b.control - b.start).y(), (a.control - a.start).y(), 1e-9);

  editor->startDrag({140, 576}, kFrame);  // handles are where the arrow is now: this grabs nothing of it
  editor->finishDrag();
}

// An automatic caption is drawn away from its stored x and y, so moving the stored values would
// make it jump. The first drag() therefore stores the drawn centre and font size as fractions and
// marks the callout as manually placed; later movement adds to those.
TEST_F(Drag, AnAutomaticCalloutIsFrozenWhereDrawnBeforeItMoves) {
  // In the top band an automatic caption is drawn lower down, inside the safe region.
  open(calloutsOf(R"([{"text":"Stays cold for 24 hours","x":0.5,"y":0.05,"width":0.9,"size":0.09,"rotation":0}])"));
  const QSizeF kShown(360, 640);  // the editor's 9:16 frame
  // Both layouts are taken before the drag, while this reference still describes the untouched
  // callout.
  const PhotoCallout& original = editor->layers()[0];
  // Stored values are compared with the 1080 × 1920 layout, and what the user sees with the 360 ×
  // 640 one, a third of that scale.
  CalloutLayout drawn = calloutLayout(original, kPortraitFrame);
  CalloutLayout shown = calloutLayout(original, kShown);
  // Without this shift down from the stored 0.05, the checks below could pass with no freezing at
  // all.
  ASSERT_GT(drawn.center.y() / 1920, 0.15);

  editor->startDrag(shown.center, kShown);
  ASSERT_EQ(editor->dragTarget(), "text");
  // A movement of zero is enough to freeze, so the frozen values can be checked before a shift is
  // added.
  editor->drag({0, 0}, kShown);
  const PhotoCallout& frozen = editor->layers()[0];
  EXPECT_TRUE(frozen.manualPlacement());
  EXPECT_NEAR(frozen.x(), drawn.center.x() / 1080, 1e-9);
  EXPECT_NEAR(frozen.y(), drawn.center.y() / 1920, 1e-9);
  EXPECT_NEAR(frozen.size(), drawn.fontSize / 1080, 1e-9);
  CalloutLayout after = calloutLayout(frozen, kShown);
  EXPECT_NEAR(after.center.x(), shown.center.x(), 0.01);
  EXPECT_NEAR(after.center.y(), shown.center.y(), 0.01);
  EXPECT_EQ(after.painter.lineCount(), shown.painter.lineCount()) << "the caption does not rewrap";
  EXPECT_NEAR(after.textSize().width(), shown.textSize().width(), 0.01);

  // 36 of 360 px is 0.1 of the width. Freezing and moving are one gesture, hence the single undo
  // entry.
  editor->drag({36, 0}, kShown);
  EXPECT_NEAR(editor->layers()[0].x(), drawn.center.x() / 1080 + 0.1, 1e-9);
  editor->finishDrag();
  EXPECT_EQ(editor->undoStack().size(), 1u);
}

TEST_F(Drag, RandomOperationsKeepEveryCalloutStorable) {
  open(calloutsOf(kThree));
  // The fixed seed makes a failing step come up again on the next run.
  QRandomGenerator random(49);
  auto any = [&random](double lo, double hi) { return lo + (hi - lo) * random.generateDouble(); };
  for (int step = 0; step < 400; ++step) {
    switch (random.bounded(8)) {
      case 0:
        editor->add(random.bounded(2) == 1);
        break;
      case 1:
        editor->undo();
        break;
      case 2:
        editor->redo();
        break;
      case 3:
        // Ranges from -1, no selection, to the last index. With an empty list the draw is
        // bounded(1) - 1 = -1.
        editor->select(random.bounded(int(editor->layers().size()) + 1) - 1);
        break;
      case 4:
        if (editor->current()) editor->setTool(random.bounded(2) ? "arrow" : "text");
        break;
      case 5: {
        static const char* keys[] = {"start", "curve", "end", "arrow"};
        editor->grabArrow(keys[random.bounded(4)]);
        break;
      }
      // Draws 6 and 7 land here, so about a quarter of the steps are drags. A press may start
      // outside the frame, and a movement may span several frames, which drives coordinates into
      // their limits.
      default: {
        editor->startDrag({any(-50, 500), any(-50, 800)}, kFrame);
        for (int i = 0; i < 3; ++i) editor->drag({any(-3000, 3000), any(-3000, 3000)}, kFrame);
        editor->finishDrag();
      }
    }
    // Checked after every operation, so the message names the step that first broke a callout.
    for (const PhotoCallout& c : editor->layers()) {
      ASSERT_NO_THROW(PhotoCallout::fromJson(c.toJson())) << "step " << step << ": " << writeJson(c.toJson());
    }
    ASSERT_NO_THROW(parseCallouts(*parseJson(editor->snapshot()), true));
  }
}

// Handles are 56 px boxes: a centre keeps 28 px from each edge, and two boxes are clear of each
// other once their centres differ by 56 px in x or y. The points are the middle, two spots near
// opposite corners and one outside the frame, where the handles have to spread inwards.
TEST(ArrowHandles, CoincidentPointsAreShownApartAndInside) {
  const QSizeF frame(360, 640);
  for (QPointF p : {QPointF(180, 320), QPointF(2, 3), QPointF(359, 639), QPointF(-80, 700)}) {
    SCOPED_TRACE(::testing::Message() << p.x() << "," << p.y());
    HandlePositions shown = arrowHandlePositions({p, p, p}, frame);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_GE(shown[i].x(), 28);
      EXPECT_LE(shown[i].x(), 360 - 28);
      EXPECT_GE(shown[i].y(), 28);
      EXPECT_LE(shown[i].y(), 640 - 28);
      for (std::size_t j = 0; j < i; ++j) {
        QPointF d = shown[i] - shown[j];
        EXPECT_TRUE(std::abs(d.x()) >= 56 || std::abs(d.y()) >= 56) << i << " and " << j;
      }
    }
  }
  HandlePositions same = arrowHandlePositions({QPointF(50, 60), QPointF(150, 260), QPointF(300, 500)}, frame);
  EXPECT_EQ(same[1], QPointF(150, 260)) << "handles already apart stay at their points";

  // At 40 px wide the two bounds cross: 28 from the left edge, but 40 - 28 = 12 from the right.
  // Any x from the middle, 20, up to 28 is accepted.
  HandlePositions narrow = arrowHandlePositions({QPointF(0, 100), QPointF(20, 100), QPointF(40, 100)}, QSizeF(40, 640));
  for (QPointF h : narrow) {
    EXPECT_GE(h.x(), 20);
    EXPECT_LE(h.x(), 28);
  }
}

// The corner is the centre minus 28, held between 0 and the frame size minus 56. For (360, 640)
// that turns 332 into 304 and 612 into 584. At 40 px wide the upper bound would be -16, and 0
// wins.
TEST(ArrowHandles, TheHandleBoxNeverLeavesTheFrame) {
  struct Case {
    QPointF centre;
    QSizeF frame;
    QPointF topLeft;
  };
  const Case cases[] = {
      {{180, 320}, {360, 640}, {152, 292}},  {{0, 0}, {360, 640}, {0, 0}},
      {{360, 640}, {360, 640}, {304, 584}},  {{-500, 900}, {360, 640}, {0, 584}},
      {{20, 300}, {40, 640}, {0, 272}},  // narrower than a box: pinned to the left edge
  };
  for (const Case& c : cases) {
    QRectF box = handleBox(c.centre, c.frame);
    EXPECT_EQ(box.topLeft(), c.topLeft) << c.centre.x() << "," << c.centre.y();
    EXPECT_EQ(box.size(), QSizeF(56, 56));
  }
}

// The corners fill in the order upper left, upper right, lower left, lower right. After that the
// two lower places repeat, so the fifth callout lands on the spot of the third.
TEST_F(Drag, AddPlacesTheCornersThenAlternatesBelow) {
  open({});
  const QPointF expected[] = {{0.29, 0.23}, {0.71, 0.23}, {0.29, 0.76}, {0.71, 0.76}, {0.29, 0.76}, {0.71, 0.76}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    editor->add(i == 1);
    const PhotoCallout& c = editor->layers()[i];
    EXPECT_EQ(QPointF(c.x(), c.y()), expected[i]) << i;
    EXPECT_EQ(editor->selected(), int(i));
  }
  EXPECT_EQ(editor->layers()[0].text(), "Add your text");
  EXPECT_FALSE(editor->layers()[0].arrow());
  EXPECT_EQ(editor->layers()[1].text(), "");
  ASSERT_TRUE(editor->layers()[1].arrow());
  EXPECT_EQ(editor->layers()[1].arrow()->end, QPointF(0.56, 0.48)) << "points towards the middle";
  EXPECT_EQ(editor->undoStack().size(), std::size(expected));

  editor->select(1);
  EXPECT_EQ(editor->tool(), "arrow") << "an arrow-only callout opens with the arrow tool";
}

TEST_F(Drag, AddRefusesTheCalloutPastTheLimit) {
  // The list starts exactly at the limit, so one add must be refused: it sets the error and leaves
  // the list and the revision alone.
  CalloutList full(kMaxCalloutEntries, PhotoCallout("Lid", PhotoCalloutOptions{}));
  open(std::move(full));
  editor->add(false);
  EXPECT_EQ(editor->layers().size(), kMaxCalloutEntries);
  EXPECT_EQ(editor->revision(), 0);
  EXPECT_EQ(editor->error().value_or(""), kTooManyCalloutsMessage);
}

// The point outranks the named handle: (204, 364) lies on caption 1, which is selected although
// "start" was named. The curve point (168, 576) has no caption under it, so there the name
// decides.
TEST_F(Drag, TappingAHandleSelectsACaptionUnderItElseThatHandle) {
  open(calloutsOf(kThree));
  editor->select(2);
  editor->tapHandle("start", {204, 364}, kFrame);
  EXPECT_EQ(editor->selected(), 1);
  EXPECT_EQ(editor->tool(), "text");
  editor->select(2);
  editor->tapHandle("curve", {168, 576}, kFrame);
  EXPECT_EQ(editor->selected(), 2);
  EXPECT_EQ(editor->arrowHandle(), "curve");
  EXPECT_EQ(editor->tool(), "arrow");
}

// A missing title and another key order leave the tag equal; a new asset or a different first
// argument does not.
TEST(PhotoEditorTag, PairsOnlyTheSamePhoto) {
  Json slide = {{"id", "s1"}, {"asset", "a1"}, {"title", "x"}};
  Json same = {{"asset", "a1"}, {"id", "s1"}};
  Json newAsset = {{"id", "s1"}, {"asset", "a2"}};
  EXPECT_EQ(reviewPhotoEditorTag("p1", slide), reviewPhotoEditorTag("p1", same));
  EXPECT_NE(reviewPhotoEditorTag("p1", slide), reviewPhotoEditorTag("p1", newAsset));
  EXPECT_NE(reviewPhotoEditorTag("p1", slide), reviewPhotoEditorTag("p2", slide));
  EXPECT_EQ(reviewPhotoEditorTag("p1", slide).kind, "review-photo-editor");
}

}  // namespace
}  // namespace korvel
