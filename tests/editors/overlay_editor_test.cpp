/*
 * Drives an OverlayEditor on top of a CalloutEditor and the fake host. view() builds both and
 * selects the first callout; a test then runs quick tools, sliders, keys, back or zoom through the
 * overlay. Results are mostly read from the core editor's layers, undo stack and revision, or from
 * what the host recorded. Several tests also send each edited callout through JSON and back, since
 * an edit must leave values that can be stored.
 */
#include "editors/overlay_editor.h"

#include "base/text_units.h"
#include "editor_fixture.h"

namespace korvel {
namespace {

using testing::calloutsOf;
using testing::EditorFixture;
using testing::kTwoCallouts;

class OverlayEditorTest : public EditorFixture {
 protected:
  // Fills the inputs itself instead of calling open(), which has no way to set the review flag or
  // the title. There is a previous title but no next one, so stepping works only to the left.
  OverlayEditor& view(const char* layers = kTwoCallouts, bool fromReview = false) {
    CalloutEditorInputs in;
    in.layers = calloutsOf(layers);
    in.fromPhotoReview = fromReview;
    in.previousTitle = "Photo 1";
    in.surroundings = surroundings;
    in.clock = &clock;
    in.renderPreparation = &preparation;
    host.wire(in);
    editor = std::make_unique<CalloutEditor>(std::move(in));
    overlay = std::make_unique<OverlayEditor>(editor.get());
    editor->select(0);
    return *overlay;
  }
  void TearDown() override {
    // The overlay was given a bare pointer to the editor, so it goes first.
    overlay.reset();
    EditorFixture::TearDown();
  }
  // Looks the callout up anew at each call, so it follows edits, undo and redo.
  const PhotoCallout& first() const { return editor->layers()[0]; }
  // Every edit leaves a callout list that still reads back.
  void expectRoundTrip() {
    for (const PhotoCallout& c : editor->layers()) {
      EXPECT_NO_THROW(PhotoCallout::fromJson(c.toJson())) << writeJson(c.toJson());
    }
  }
  std::unique_ptr<OverlayEditor> overlay;
};

// The step is 0.004, from 0.064 to 0.068 at first. Reaching 0.09 takes six more steps, the last
// one cut short, and 0.03 is 15 steps below that. The loops run longer, so the exact comparisons
// prove that the size stops at the limits.
TEST_F(OverlayEditorTest, LargerAndSmallerTextStepWithinTheirRange) {
  auto& v = view();
  const double start = first().size();
  ASSERT_TRUE(v.runQuickTool("larger"));
  EXPECT_NEAR(first().size(), start + 0.004, 1e-12);
  for (int i = 0; i < 20; ++i) v.runQuickTool("larger");
  EXPECT_EQ(first().size(), 0.09);
  for (int i = 0; i < 30; ++i) v.runQuickTool("smaller");
  EXPECT_EQ(first().size(), 0.03);
  // A size the slider put below the range: shrinking leaves it, growing raises it to the range.
  v.setSlider("textSize", 0.01);
  EXPECT_EQ(first().size(), 0.01);
  v.runQuickTool("smaller");
  EXPECT_EQ(first().size(), 0.01);
  // One step from 0.01 would give 0.014, still below the range, so the result is lifted to 0.03.
  v.runQuickTool("larger");
  EXPECT_EQ(first().size(), 0.03);
  EXPECT_EQ(v.quickTool("larger")->tooltip, QStringLiteral("Larger text"));
}

// The step is 3 degrees. 29 + 3 = 32 passes 30 and starts again at -30, while 27 + 3 lands on 30
// and stays there.
TEST_F(OverlayEditorTest, RotateWrapsPastThirtyDegrees) {
  auto& v = view();
  for (auto [from, to] : {std::pair{29.0, -30.0}, {27.0, 30.0}, {-30.0, -27.0}}) {
    v.setSlider("tilt", from);
    v.runQuickTool("rotate");
    EXPECT_EQ(first().rotation(), to) << from;
  }
}

// With an empty list there is nothing to select or undo, so each tool but "details" must be off
// and give its reason. Running a tool that is off returns false.
TEST_F(OverlayEditorTest, QuickToolsExplainWhyTheyAreOff) {
  auto& v = view("[]");
  for (const auto& t : v.quickTools()) {
    if (t.id == "details") {
      EXPECT_TRUE(t.enabled);
      continue;
    }
    EXPECT_FALSE(t.enabled) << t.id;
    EXPECT_EQ(t.reason, QStringLiteral("Select an item or make a change first.")) << t.id;
  }
  EXPECT_FALSE(v.runQuickTool("larger"));
  // Adding gives both a selection and one history entry, which turns undo on but leaves redo
  // without anything to do.
  editor->add(false);
  EXPECT_TRUE(v.quickTool("undo")->enabled);
  EXPECT_FALSE(v.quickTool("redo")->enabled);
  // The arrow tool names its own steps and has no rotation.
  editor->setTool("arrow");
  EXPECT_EQ(v.quickTool("larger")->tooltip, QStringLiteral("Thicker arrow"));
  EXPECT_FALSE(v.quickTool("rotate"));
}

// Centring shifts the arrow so that the midpoint of its ends, here (0.95, 0.95), comes to (0.5,
// 0.5), a shift of -0.45. The control would land at x = -0.9 - 0.45 = -1.35 and is held at -1,
// while y = 1.9 - 0.45 = 1.45 fits. The ends keep their exact centring, so the curve may change
// shape.
TEST_F(OverlayEditorTest, CentringAnArrowKeepsItsControlPointStorable) {
  auto& v = view(R"([{"text":"Lid","x":0.2,"y":0.2,"width":0.5,"size":0.05,"rotation":0,"manualPlacement":true,
                      "arrow":{"sx":0.9,"sy":0.9,"cx":-0.9,"cy":1.9,"ex":1.0,"ey":1.0}}])");
  editor->setTool("arrow");
  ASSERT_TRUE(v.runQuickTool("center"));
  const auto& a = *first().arrow();
  EXPECT_NEAR((a.start.x() + a.end.x()) / 2, 0.5, 1e-12);
  EXPECT_NEAR((a.start.y() + a.end.y()) / 2, 0.5, 1e-12);
  EXPECT_EQ(a.control.x(), -1);
  EXPECT_EQ(a.control.y(), 1.45);
  expectRoundTrip();
  // Later history steps still parse the layers.
  editor->undo();
  EXPECT_EQ(first().arrow()->control.x(), -0.9);
  editor->redo();
  EXPECT_EQ(first().arrow()->control.x(), -1);
  EXPECT_FALSE(editor->error());
}

// The callout has no manual placement, so the edits also start from automatic geometry.
TEST_F(OverlayEditorTest, EveryToolSliderChipAndSwitchLeavesAStorableCallout) {
  auto& v = view(R"([{"text":"Lid","x":0.5,"y":0.9,"width":0.5,"size":0.05,"rotation":0,
                      "arrow":{"sx":0.1,"sy":0.1,"cx":0.9,"cy":0.9,"ex":0.5,"ey":0.5}}])");
  const char* tools[] = {"larger", "smaller", "rotate", "center", "delete"};
  for (const char* tool : {"text", "arrow"}) {
    for (const char* id : tools) {
      // Selected again each time, because "delete" can take the callout away. The undo at the end
      // of the round brings back the same starting callout for the next tool.
      editor->select(0);
      editor->setTool(tool);
      v.runQuickTool(id);
      expectRoundTrip();
      editor->undo();
    }
  }
  editor->select(0);
  for (const char* handle : {"start", "curve", "end"}) {
    editor->setTool("arrow");
    editor->setArrowHandle(handle);
    for (const auto& s : v.sliders()) {
      // 5 beyond either end is more than the control can show, so the setter has to limit the
      // value itself.
      for (double value : {s.minimum - 5, s.minimum, s.maximum, s.maximum + 5}) {
        v.setSlider(s.id, value);
        expectRoundTrip();
      }
    }
  }
  editor->setTool("text");
  for (const auto& s : v.sliders()) {
    for (double value : {s.minimum - 5, s.maximum + 5}) {
      v.setSlider(s.id, value);
      expectRoundTrip();
    }
  }
  for (bool right : {false, true})
    for (bool lower : {false, true}) {
      v.setCornerPreset(right, lower);
      expectRoundTrip();
    }
  // The callout survives the loss of its arrow because it still has the caption "Lid".
  v.setCurvedArrow(false);
  expectRoundTrip();
  EXPECT_FALSE(first().arrow());
  v.setCurvedArrow(true);
  expectRoundTrip();
  EXPECT_EQ(editor->tool(), "arrow");
  EXPECT_EQ(first().arrow()->control, QPointF(0.25, 0.4));
}

TEST_F(OverlayEditorTest, SlidersShowTheirRangesAndAccessibleValues) {
  auto& v = view(R"([{"text":"Lid","x":0.5,"y":0.5,"width":0.5,"size":0.05,"rotation":0,"arrowWidth":0.013,
                      "arrow":{"sx":0.1,"sy":0.1,"cx":0.9,"cy":0.9,"ex":0.5,"ey":0.5}}])");
  auto textSliders = v.sliders();
  ASSERT_EQ(textSliders.size(), 3u);
  EXPECT_EQ(textSliders[0].minimum, 0.03);  // an automatic callout
  EXPECT_EQ(textSliders[0].accessibleValue, QStringLiteral("0.05"));
  v.setSlider("tilt", 4);  // frees the geometry: the text size may now go lower
  EXPECT_EQ(v.sliders()[0].minimum, 0.001);
  editor->setTool("arrow");
  // Choosing the whole arrow leaves one slider; a single point such as "curve" has three.
  editor->setArrowHandle("arrow");
  auto arrowSliders = v.sliders();
  ASSERT_EQ(arrowSliders.size(), 1u);
  EXPECT_EQ(arrowSliders[0].accessibleValue, QStringLiteral("14 pixels at 1080 wide"));
  editor->setArrowHandle("curve");
  EXPECT_EQ(v.sliders().size(), 3u);
}

// The limit counts code points, not UTF-16 units. 179 letters and one emoji are 180 code points
// but 181 units, and must be accepted. One more letter or emoji makes 181 code points, which is
// refused without touching the text or the revision.
TEST_F(OverlayEditorTest, TheTextFieldRefusesThe181stCodePoint) {
  auto& v = view();
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
  QString text;
  for (int i = 0; i < 179; ++i) text += QLatin1Char('a');
  EXPECT_TRUE(v.setText(text + emoji));
  EXPECT_EQ(codePointLength(first().text()), 180u);
  const std::string before = first().text();
  const int revision = editor->revision();
  EXPECT_FALSE(v.setText(text + emoji + QLatin1Char('b')));
  EXPECT_FALSE(v.setText(text + emoji + emoji));
  EXPECT_EQ(first().text(), before);
  EXPECT_EQ(editor->revision(), revision);
  // Each keystroke is its own checkpoint.
  const auto undo = editor->undoStack().size();
  v.setText(QStringLiteral("a"));
  v.setText(QStringLiteral("ab"));
  EXPECT_EQ(editor->undoStack().size(), undo + 2);
}

// The order of the cases matters: undo, redo, undo, redo, each needing the state the one before it
// left. The last redo leaves an entry to undo, so the refusals that follow come from the
// modifiers, focus, key repeat or preview and not from an empty history.
TEST_F(OverlayEditorTest, UndoKeysAndArrowKeys) {
  auto& v = view();
  v.runQuickTool("larger");
  const double larger = first().size();
  struct Case {
    Qt::KeyboardModifiers mods;
    bool redo;
  };
  for (auto c : {Case{Qt::ControlModifier, false}, Case{Qt::ControlModifier | Qt::ShiftModifier, true},
                 Case{Qt::MetaModifier, false}, Case{Qt::MetaModifier | Qt::ShiftModifier, true}}) {
    EXPECT_TRUE(v.handleKey(Qt::Key_Z, c.mods, EditorFocus::None));
    EXPECT_EQ(first().size() == larger, c.redo);
  }
  EXPECT_FALSE(v.handleKey(Qt::Key_Z, Qt::NoModifier, EditorFocus::None));
  // The text field keeps its own undo; Alt with Z and held keys are not shortcuts.
  EXPECT_FALSE(v.handleKey(Qt::Key_Z, Qt::ControlModifier, EditorFocus::TextField));
  EXPECT_FALSE(v.handleKey(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, EditorFocus::None));
  EXPECT_FALSE(v.handleKey(Qt::Key_Z, Qt::ControlModifier, EditorFocus::None, /*autoRepeat=*/true));
  // A clean preview switches the shortcut off even without a focused field.
  v.setCleanPreview(true);
  EXPECT_FALSE(v.handleKey(Qt::Key_Z, Qt::ControlModifier, EditorFocus::None));
  v.setCleanPreview(false);
  // Arrows: never with a focused field or slider, never with modifiers, only towards a neighbour.
  EXPECT_FALSE(v.handleKey(Qt::Key_Left, Qt::NoModifier, EditorFocus::TextField));
  EXPECT_FALSE(v.handleKey(Qt::Key_Left, Qt::NoModifier, EditorFocus::Slider));
  EXPECT_FALSE(v.handleKey(Qt::Key_Left, Qt::ShiftModifier, EditorFocus::None));
  EXPECT_FALSE(v.handleKey(Qt::Key_Right, Qt::NoModifier, EditorFocus::None));  // no next title
  EXPECT_TRUE(host.steps.empty());
  EXPECT_FALSE(v.handleKey(Qt::Key_Left, Qt::NoModifier, EditorFocus::None, /*autoRepeat=*/true));
  // The one accepted arrow press: no modifier, no focus, no repeat, and a previous title to go to.
  // The host's list must hold this step alone, which also shows that none of the refused presses
  // got through.
  EXPECT_TRUE(v.handleKey(Qt::Key_Left, Qt::NoModifier, EditorFocus::None));
  testing::processEvents();
  EXPECT_EQ(host.steps, std::vector<int>{-1});
}

// Back is refused for two separate reasons, dealt with one at a time. The expanded layout blocks
// it even before an edit, and the first refused back only collapses that layout. The unsaved edit
// still blocks it, so the second one asks.
TEST_F(OverlayEditorTest, BackWithUnsavedEditsLeavesTheExpandedLayoutThenAsks) {
  auto& v = view();
  v.toggleExpanded();
  EXPECT_TRUE(v.expanded());
  EXPECT_FALSE(v.backAllowed());
  v.runQuickTool("larger");
  v.refusedBack();  // first back to the compact layout
  EXPECT_FALSE(v.expanded());
  EXPECT_TRUE(host.drafts.empty());
  EXPECT_FALSE(v.backAllowed());
  v.refusedBack();
  testing::processEvents();
  EXPECT_TRUE(v.core().confirmingClose());
  // While the question is open nothing has closed; the answer "save" saves once and then closes
  // with true.
  EXPECT_TRUE(surroundings->closes.empty());
  v.core().answerClose(QStringLiteral("save"));
  testing::processEvents();
  EXPECT_EQ(host.saves.size(), 1u);
  EXPECT_EQ(surroundings->closes, std::vector<std::optional<bool>>{true});
}

TEST_F(OverlayEditorTest, LayoutsZoomAndTheEditorBar) {
  // The tools move beside the photo at exactly 800 wide, and only the narrower layout scrolls.
  for (auto [w, beside] : {std::pair{799.0, false}, {800.0, true}}) {
    const auto body = editorBody(w, 850, false, false);
    EXPECT_EQ(body.toolsBeside, beside) << w;
    EXPECT_EQ(body.scrolls, !beside) << w;
  }
  // The smaller bound wins: 0.62 · 850 = 527 against 348 · 16 / 9, about 618.7.
  EXPECT_DOUBLE_EQ(editorBody(420, 850, false, false).photoRowHeight, std::min(0.62 * 850, (420 - 72) * 16.0 / 9));
  // 357 is 0.42 of the height 850.
  EXPECT_DOUBLE_EQ(editorBody(600, 850, true, true).toolsHeight, 357);
  EXPECT_TRUE(editorBody(1180, 850, true, true).toolsBeside);
  EXPECT_FALSE(editorBody(1180, 850, true, false).toolsShown);
  EXPECT_EQ(editorCanvasHeight(10, 10), 40);

  auto& v = view();
  const QPointF centre(300, 400);
  // 1.25 to the power of 20 is about 87, so the scale runs into its 400% limit. The centre must
  // still map to itself there, which fails if the scale is limited but the shift is worked out
  // from the full factor.
  for (int i = 0; i < 20; ++i) v.zoom(1.25, centre);
  EXPECT_EQ(zoomLabel(v.zoomTransform()), QStringLiteral("400%"));
  EXPECT_NEAR(v.zoomTransform().map(centre).x(), centre.x(), 1e-9);
  for (int i = 0; i < 20; ++i) v.zoom(0.8, centre);
  EXPECT_EQ(zoomLabel(v.zoomTransform()), QStringLiteral("70%"));
  EXPECT_NEAR(v.zoomTransform().map(centre).y(), centre.y(), 1e-9);
  v.fitPhoto();
  EXPECT_EQ(zoomLabel(v.zoomTransform()), QStringLiteral("100%"));

  struct Bar : EditorBarPort {
    void publish(const EditorBarActions& a) override { last = a; }
    void routesChanged() override { ++routes; }
    EditorBarActions last;
    int routes = 0;
  } bar;
  // A second overlay on the same core editor, this time with a bar. The bar is declared first so
  // that it outlives the overlay holding its pointer.
  OverlayEditor published(editor.get(), &bar);
  published.toggleExpanded();
  published.publishNavigation();
  EXPECT_TRUE(bar.last.previous);
  EXPECT_FALSE(bar.last.next);
  EXPECT_TRUE(bar.last.immersive);
  EXPECT_EQ(bar.routes, 1);
  EXPECT_EQ(published.title(), QStringLiteral("Fine-tune"));
  EXPECT_EQ(published.leadingLabel(), QStringLiteral("Exit expanded view"));
}

// Without its arrow a callout with a blank caption would show nothing, so the whole callout goes.
// "Grip" moves from index 1 to 0, and the selection must point at it.
TEST_F(OverlayEditorTest, RemovingTheArrowOfABlankCalloutRemovesIt) {
  auto& v = view(R"([{"text":" ","x":0.5,"y":0.5,"width":0.5,"size":0.05,"rotation":0,"manualPlacement":true,
                      "arrow":{"sx":0.1,"sy":0.1,"cx":0.9,"cy":0.9,"ex":0.5,"ey":0.5}},
                     {"text":"Grip","x":0.5,"y":0.5,"width":0.5,"size":0.05,"rotation":0,"manualPlacement":true}])");
  editor->setTool("arrow");
  v.runQuickTool("delete");
  ASSERT_EQ(editor->layers().size(), 1u);
  EXPECT_EQ(first().text(), "Grip");
  EXPECT_EQ(editor->selected(), 0);
}

}  // namespace
}  // namespace korvel
