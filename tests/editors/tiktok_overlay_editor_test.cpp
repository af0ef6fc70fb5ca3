// The TikTok-style editor's state: counting and switching photos, inline text, the text menu,
// arrow style and size steps, and what reaches the host's drafts across a photo switch.
#include "editors/editor_fixture.h"

#include "base/text_units.h"
#include "editors/tiktok_overlay_editor.h"

#include <random>

namespace korvel {
namespace {

using testing::calloutsOf;
using testing::FakeEditorHost;
using testing::kTwoCallouts;
using testing::layersText;
using testing::PendingTask;
using testing::processEvents;

// Keeps each published set of bar entries and counts route changes, so a test can check both the
// content and how often it was sent.
struct FakeBar final : EditorBarPort {
  std::vector<EditorBarActions> published;
  int routesChanges = 0;
  void publish(const EditorBarActions& actions) override { published.push_back(actions); }
  void routesChanged() override { ++routesChanges; }
};

// A host with one draft recorder per photo and an openPhoto that the test completes or fails.
class TiktokFixture : public ::testing::Test {
 protected:
  // The order matters. Destroying the editor can send a last draft through a raw host pointer, so
  // the hosts must still be alive. Held host work and openings are finished afterwards; openOn
  // then finds no editor and skips setInputs.
  void TearDown() override {
    editor.reset();
    for (auto& h : hosts)
      while (!h->waiting.empty()) h->finishOne();
    while (!opening.empty()) finishOpen();
    // The lifecycle object is shared by the whole process, so a state set by one test would
    // otherwise reach the next.
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
  }

  // Builds the inputs for one photo and adds a new host for them. Each call appends a host, so
  // hosts follow the order of calls and not the photo index.
  TiktokEditorInputs inputsFor(int index, CalloutList layers) {
    hosts.push_back(std::make_unique<FakeEditorHost>());
    TiktokEditorInputs in;
    in.base.layers = std::move(layers);
    in.base.surroundings = surroundings;
    in.base.clock = &clock;
    in.base.renderPreparation = &preparation;
    in.base.photoLabel = "Photo " + std::to_string(index + 1) + " of 5";
    hosts.back()->wire(in.base);
    // The pointer stays valid when hosts grows, because the vector moves the unique_ptrs and not
    // the hosts they own.
    FakeEditorHost* host = hosts.back().get();
    // Set after wire, so this handler is the one in force. It also logs to events, which lets a
    // test compare the order of drafts and openings.
    in.base.onDraft = [this, host, index](CalloutList l) {
      events.push_back("draft " + std::to_string(index));
      return FakeEditorHost::receive(host, &host->drafts, layersText(l), host->draftFailure, host->slowDrafts);
    };
    in.exportablePhotos = Json::array({Json::object(), Json::object(), Json::object(), Json::object(), Json::object()});
    in.activeIndex = index;
    // Each call takes a new token, so by default the editor sees another photo even when the index
    // is the same.
    in.photoToken = ++token;
    in.openPhoto = [this](int i) { return openOn(this, i); };
    return in;
  }

  // A static coroutine with the fixture as a parameter: parameters are copied into the coroutine
  // frame, while the captures of a lambda coroutine would live only as long as the lambda object.
  static Task<> openOn(TiktokFixture* f, int index) {
    f->events.push_back("open " + std::to_string(index));
    Completer<void> done;
    // The queued copy and the local one share one state: finishOpen completes the copy, and the
    // wait below resumes.
    f->opening.push_back(done);
    co_await done.wait();
    // The failure is read after the wait, so a test can set it at any time before finishOpen.
    // Throwing here leaves the editor on its present inputs.
    if (f->openFailure) throw ApiException(*f->openFailure);
    // The host rebuilds the page with the next photo's inputs before the future completes.
    if (f->editor) f->editor->setInputs(f->inputsFor(index, calloutsOf(kTwoCallouts)));
  }
  // Finishes the oldest opening. The queue must not be empty. The entry is removed before it is
  // completed, so code that resumes from it sees a consistent queue.
  void finishOpen() {
    Completer<void> done = opening.front();
    opening.pop_front();
    done.complete();
    processEvents();
  }

  // Replaces any earlier editor. The first call in a test creates host 0, whatever index is
  // passed.
  TiktokOverlayEditor& open(CalloutList layers = calloutsOf(kTwoCallouts), int index = 0) {
    editor = std::make_unique<TiktokOverlayEditor>(inputsFor(index, std::move(layers)), &bar);
    return *editor;
  }
  CalloutEditor& core() { return editor->core(); }
  // The argument is the position in hosts, which equals the photo index only when the inputs were
  // built in that order.
  FakeEditorHost& hostOf(int photo) { return *hosts[std::size_t(photo)]; }
  // Makes one small real edit that raises the revision and can be undone. It needs at least one
  // callout, since it writes to l[0].
  void nudge() {
    core().change([](CalloutList& l) { l[0].setX(l[0].x() + 0.01); });
  }
  // Moves the fake clock and then runs the event loop, so work that became due is carried out
  // before the test looks at the result.
  void advance(int ms) {
    clock.advance(std::chrono::milliseconds(ms));
    processEvents();
  }

  // Members are destroyed in reverse order, so the editor, declared last, goes before the clock,
  // preparation and bar it was given pointers to.
  testing::FakeClock clock;
  testing::ScopedAppClock appClock{clock};
  OverlayRenderPreparation preparation;
  std::shared_ptr<testing::FakeEditorSurroundings> surroundings = std::make_shared<testing::FakeEditorSurroundings>();
  FakeBar bar;
  std::vector<std::unique_ptr<FakeEditorHost>> hosts;
  std::vector<std::string> events;
  std::deque<Completer<void>> opening;
  std::optional<std::string> openFailure;
  std::uint64_t token = 0;
  std::unique_ptr<TiktokOverlayEditor> editor;
};

// ---- counting

struct CountCase {
  // The first five values are the inputs of tiktokSlidePosition; total and active are what it must
  // return, with active counted from zero.
  const char* name;
  int exportable;
  int activeIndex;
  std::optional<std::string> label;
  bool previous, next;
  int total, active;
};

class Counting : public ::testing::TestWithParam<CountCase> {};

TEST_P(Counting, PhotosAndPosition) {
  const CountCase& c = GetParam();
  const SlidePosition p = tiktokSlidePosition(c.exportable, c.activeIndex, c.label, c.previous, c.next);
  EXPECT_EQ(p.total, c.total);
  EXPECT_EQ(p.active, c.active);
}

// Three sources, in order. Exportable photos win: 5 photos with index 9 give position 4, whatever
// the label says. Otherwise the label counts, so "Photo 3 of 7" gives total 7 and position 2.
// Without a readable label the total is one plus one for each neighbour, and the position is 1 if
// there is a previous photo: both neighbours give 3 and 1.
INSTANTIATE_TEST_SUITE_P(
    Tiktok, Counting,
    ::testing::Values(CountCase{"LabelThreeOfSeven", 0, 0, "Photo 3 of 7", false, false, 7, 2},
                      CountCase{"LabelPastTheEndIsClamped", 0, 0, "Photo 9 of 7", false, false, 7, 6},
                      CountCase{"OnlyNextTitle", 0, 0, std::nullopt, false, true, 2, 0},
                      CountCase{"OnlyPreviousTitle", 0, 0, std::nullopt, true, false, 2, 1},
                      CountCase{"NothingKnown", 0, 0, std::nullopt, false, false, 1, 0},
                      CountCase{"LabelOfAnotherFormFallsBack", 0, 0, "Third photo", true, true, 3, 1},
                      CountCase{"NumberTooLongReadsAsOne", 0, 0, "Photo 99999999999 of 4", false, false, 4, 0},
                      CountCase{"ExportablePhotosWin", 5, 9, "Photo 3 of 7", true, true, 5, 4},
                      CountCase{"AbsentFromExportableIsTheFirst", 5, 0, std::nullopt, false, false, 5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The target is index * 52 - 100: index 0 gives -100, index 1 gives -48, index 2 gives 4 and index
// 6 gives 212. Results that are not above zero come back as nullopt.
TEST(StripScroll, OnlyTargetsAboveZeroMove) {
  EXPECT_EQ(stripScrollTarget(0), std::nullopt);
  EXPECT_EQ(stripScrollTarget(1), std::nullopt) << "-48 stays";
  EXPECT_EQ(stripScrollTarget(2), std::optional<double>(4));
  EXPECT_EQ(stripScrollTarget(6), std::optional<double>(6 * 52 - 100));
}

// ---- switching photos

using Switching = TiktokFixture;

TEST_F(Switching, StoresTheEditInTheOldPhotosDraftBeforeAskingForTheNext) {
  open();
  nudge();
  const std::string edited = core().snapshot();
  // 100 ms is short of the 450 ms draft pause, so the draft seen below was sent by the switch
  // itself and not by the timer.
  advance(100);
  PendingTask<void> switching(editor->selectPhoto(1));
  processEvents();
  EXPECT_TRUE(core().busy());
  // The order is the point: if the photo were opened first, the edit could be lost or land in the
  // next photo's draft.
  EXPECT_EQ(events, (std::vector<std::string>{"draft 0", "open 1"}));
  ASSERT_EQ(hostOf(0).drafts.size(), 1u);
  EXPECT_EQ(hostOf(0).drafts[0], edited);

  finishOpen();
  ASSERT_TRUE(switching.done() && !switching.failed());
  EXPECT_EQ(editor->activeSlideIndex(), 1);
  EXPECT_EQ(editor->photoGeneration(), 1);
  EXPECT_FALSE(core().busy());
  EXPECT_FALSE(core().dirty());
  EXPECT_EQ(core().selected(), 0) << "the new photo's first callout";
  EXPECT_EQ(core().revision(), 0);
  const std::string before = core().snapshot();
  // This is an undo. If entries of the old photo had survived, it would put that photo's callouts
  // on the new one.
  core().restoreHistory(false);
  EXPECT_EQ(core().snapshot(), before) << "no history carries over";
  // Well past the 450 ms pause, so a timer left over from the old photo would have sent a second
  // draft by now.
  advance(1000);
  EXPECT_EQ(hostOf(0).drafts.size(), 1u);
}

TEST_F(Switching, AnOldDraftEndingAfterTheSwitchLeavesTheNewPhotoAlone) {
  open();
  hostOf(0).slowDrafts = true;
  nudge();
  // Exactly the draft pause: the draft is sent, and slowDrafts keeps it unfinished until
  // finishOne.
  advance(450);
  ASSERT_EQ(hostOf(0).drafts.size(), 1u);
  // The host shows the next photo while photo 1's draft is still being stored.
  editor->setInputs(inputsFor(1, calloutsOf(kTwoCallouts)));
  nudge();
  EXPECT_TRUE(core().dirty());
  // Both photos are at revision 1 after one edit each. If the old draft's end were credited to the
  // new photo, savedRevision would become 1 and the unsaved edit would count as stored.
  hostOf(0).finishOne();
  EXPECT_EQ(core().savedRevision(), 0);
  EXPECT_TRUE(core().dirty());
  EXPECT_FALSE(core().busy());
  EXPECT_TRUE(surroundings->toasts.empty());
  advance(450);
  ASSERT_EQ(hostOf(1).drafts.size(), 1u) << "the new photo's edit goes through its own onDraft";
  EXPECT_EQ(hostOf(0).drafts.size(), 1u);
  // Revisions start again at 0 for each photo, so the single nudge after the switch is revision 1.
  EXPECT_EQ(core().savedRevision(), 1);
}

TEST_F(Switching, SameInputsChangeNothing) {
  open();
  nudge();
  // The layers are empty on purpose. With the old token copied over they must be ignored; taking
  // them would drop the edit and its undo entry.
  TiktokEditorInputs same = inputsFor(0, {});
  same.photoToken = editor->inputs().photoToken;
  editor->setInputs(std::move(same));
  EXPECT_EQ(editor->photoGeneration(), 0);
  EXPECT_TRUE(core().canUndo());
  // Another token is another photo, even with the same index and label.
  editor->setInputs(inputsFor(0, {}));
  EXPECT_EQ(editor->photoGeneration(), 1);
  // The new photo has no callouts, so nothing is selected and the index is -1.
  EXPECT_EQ(core().selected(), -1);
}

struct IgnoredCase {
  const char* name;
  int index;
  bool busy;
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class IgnoredSwitch : public TiktokFixture, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredSwitch, DoesNothing) {
  open();
  if (GetParam().busy) {
    hostOf(0).slowSaves = true;
    PendingTask<void> saving(editor->save());
    processEvents();
    ASSERT_TRUE(core().busy());
  }
  PendingTask<void> switching(editor->selectPhoto(GetParam().index));
  processEvents();
  EXPECT_TRUE(switching.done());
  EXPECT_TRUE(opening.empty());
  EXPECT_EQ(editor->photoGeneration(), 0);
}

// The inputs carry five exportable photos, so 0 to 4 are valid and 5 is the first index past the
// end. WhileBusy uses index 1, which would be accepted if no save were running.
INSTANTIATE_TEST_SUITE_P(Tiktok, IgnoredSwitch,
                         ::testing::Values(IgnoredCase{"Active", 0, false}, IgnoredCase{"Negative", -1, false},
                                           IgnoredCase{"PastTheEnd", 5, false}, IgnoredCase{"WhileBusy", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Switching, AFailureShowsTheSentenceAndStays) {
  open();
  nudge();
  openFailure = "That photo changed. Reopen it to continue.";
  PendingTask<void> switching(editor->selectPhoto(2));
  processEvents();
  // The opening ends by throwing, because openFailure is set. Generation, layers and the dirty
  // state stay with the old photo.
  finishOpen();
  ASSERT_TRUE(switching.done());
  const std::string message =
      "Could not open this photo: That photo changed. Reopen it to continue. Your edits are still here; try again.";
  EXPECT_EQ(core().error().value_or(""), message);
  EXPECT_EQ(surroundings->toasts, std::vector<std::string>{message});
  EXPECT_EQ(editor->activeSlideIndex(), 0);
  EXPECT_FALSE(core().busy());
  EXPECT_TRUE(core().dirty());
}

TEST_F(Switching, AFailedStoreDoesNotAskForThePhoto) {
  open();
  // The draft fails before the switch gets to openPhoto, so no opening is queued and the edit
  // stays where it is.
  hostOf(0).draftFailure = "Offline";
  nudge();
  PendingTask<void> switching(editor->selectPhoto(1));
  processEvents();
  EXPECT_TRUE(opening.empty());
  // "Offline" has no full stop and gets one here, while the sentence in the test above already
  // ends with one and is not given a second.
  EXPECT_EQ(core().error().value_or(""), "Could not open this photo: Offline. Your edits are still here; try again.");
}

TEST_F(Switching, DisposalSendsTheLastEditsThroughThePresentPhotosDraft) {
  open();
  // Photo 3 gets the second host, because this is the second call of inputsFor. That is why its
  // drafts are read from hostOf(1).
  editor->setInputs(inputsFor(3, calloutsOf(kTwoCallouts)));
  nudge();
  const std::string edited = core().snapshot();
  // The pause has not run out, so the destructor has to send the waiting edit. Without that, the
  // last change before leaving would be lost.
  editor.reset();  // before the 450 ms
  processEvents();
  EXPECT_TRUE(hostOf(0).drafts.empty());
  ASSERT_EQ(hostOf(1).drafts.size(), 1u);
  EXPECT_EQ(hostOf(1).drafts[0], edited);
}

// ---- editing

using Editing = TiktokFixture;

TEST_F(Editing, OneInlineOpeningIsOneUndoEntryAndTheDraftHasTheTextOf450msLater) {
  open();
  editor->openInlineEditor();
  ASSERT_TRUE(editor->inlineEditing());
  EXPECT_EQ(editor->fieldText(), "Leakproof lid");
  const std::size_t undoBefore = core().undoStack().size();
  // Each change restarts the pause. After the loop 600 ms have passed since "L" but only 200 ms
  // since "Lea", so the callout still has its old text.
  for (const char* typed : {"L", "Le", "Lea"}) {
    editor->inlineTextChanged(QString::fromUtf8(typed));
    advance(200);
  }
  EXPECT_EQ(core().layers()[0].text(), "Leakproof lid") << "the photo changes only after a pause";
  // 200 + 250 makes the 450 ms since "Lea". The text is applied and one draft goes out, with no
  // drafts for "L" or "Le".
  advance(250);
  EXPECT_EQ(core().layers()[0].text(), "Lea");
  ASSERT_EQ(hostOf(0).drafts.size(), 1u);
  EXPECT_NE(hostOf(0).drafts[0].find("\"Lea\""), std::string::npos);
  editor->inlineTextChanged(QStringLiteral("Leak"));
  // Closing applies the waiting "Leak" at once instead of leaving it to the timer.
  editor->closeInlineEditor();
  EXPECT_FALSE(editor->inlineEditing());
  EXPECT_EQ(core().layers()[0].text(), "Leak");
  // "Lea" and "Leak" were applied separately but share the entry made for this opening, so one
  // undo goes back to the text from before it.
  EXPECT_EQ(core().undoStack().size(), undoBefore + 1);
  core().restoreHistory(false);
  EXPECT_EQ(core().layers()[0].text(), "Leakproof lid");
  EXPECT_FALSE(editor->inlineCheckpointed()) << "the next opening records a new entry";
}

TEST_F(Editing, AddingATextOpensTheInlineEditorOnIt) {
  open({});
  // The callout is added through the core and not through the editor, so the editor has to react
  // to the core's change.
  core().add(false);
  EXPECT_TRUE(editor->inlineEditing());
  EXPECT_EQ(core().selected(), 0);
  EXPECT_EQ(editor->fieldText(), "Add your text");
}

TEST_F(Editing, TheInlineFieldCutsAt180CodePoints) {
  open();
  editor->openInlineEditor();
  QString reset;
  QObject::connect(editor.get(), &TiktokOverlayEditor::inlineFieldReset, [&](const QString& t, bool) { reset = t; });
  // A pair of UTF-16 units at the 180th place stays whole.
  const QString emoji = QString(179, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("b");
  // The input is 181 code points but 182 UTF-16 units, as the emoji takes two. A cut at 180 units
  // would split that pair; a cut at 180 code points drops only the "b".
  editor->inlineTextChanged(emoji);
  EXPECT_EQ(codePointLength(editor->fieldText()), 180u);
  // The signal carries the shortened text, so the visible field can be brought back in line with
  // fieldText.
  EXPECT_EQ(reset, QString(179, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80"));
  // Code points, not user-perceived characters: a combining accent counts by itself.
  const QString accents = QString::fromUtf8(std::string(120, 'e').c_str()) + QString(60, QChar(0x0301)) + QStringLiteral("xyz");
  // 120 letters, 60 accents and "xyz" make 183 code points, so just the last three are cut.
  editor->inlineTextChanged(accents);
  EXPECT_EQ(codePointLength(editor->fieldText()), 180u);
  EXPECT_EQ(editor->fieldText().substr(0, 120), std::string(120, 'e'));
  // Exactly at the limit: 180 code points pass uncut.
  editor->inlineTextChanged(QString(180, QLatin1Char('z')));
  EXPECT_EQ(editor->fieldText(), std::string(180, 'z'));
}

TEST_F(Editing, ThicknessSteps) {
  open(calloutsOf(R"([{"text":"Lid","x":0.3,"y":0.3,"width":0.5,"size":0.064,"rotation":0,"manualPlacement":true,
                      "arrow":{"sx":0.3,"sy":0.4,"cx":0.4,"cy":0.5,"ex":0.5,"ey":0.6}}])"));
  // The JSON gives no arrow width, so this is the default, and it is not one of the steps.
  EXPECT_DOUBLE_EQ(core().layers()[0].arrowWidth(), 0.013);
  std::vector<double> seen;
  for (int i = 0; i < 4; ++i) {
    editor->cycleThickness();
    seen.push_back(core().layers()[0].arrowWidth());
  }
  // The steps are 0.008, 0.016 and 0.025. The default 0.013 moves on to 0.025, as 0.016 does, then
  // the cycle wraps to 0.008.
  EXPECT_EQ(seen, (std::vector<double>{0.025, 0.008, 0.016, 0.025}));
}

TEST_F(Editing, CurvatureOfAPointArrowAndAtTheEdgeOfTheArea) {
  open(calloutsOf(R"([{"text":"Lid","x":0.3,"y":0.3,"width":0.5,"size":0.064,"rotation":0,"manualPlacement":true,
                      "arrow":{"sx":0.5,"sy":0.5,"cx":0.5,"cy":0.5,"ex":0.5,"ey":0.5}},
                     {"text":"Edge","x":0.3,"y":0.6,"width":0.5,"size":0.064,"rotation":0,"manualPlacement":true,
                      "arrow":{"sx":-1,"sy":0.5,"cx":-1,"cy":0.7,"ex":-1,"ey":0.9}}])"));
  ASSERT_TRUE(editor->isArrowStraight());
  // Start and end coincide, so the arrow has no direction to bend across. It still has to bend,
  // and the control point moves 0.08 to the left: 0.5 - 0.08 = 0.42.
  editor->toggleCurvature();
  CalloutArrow a = *core().layers()[0].arrow();
  EXPECT_NEAR(a.control.x(), 0.42, 1e-12);
  EXPECT_NEAR(a.control.y(), 0.5, 1e-12);
  EXPECT_FALSE(editor->isArrowStraight());
  editor->toggleCurvature();
  EXPECT_TRUE(editor->isArrowStraight());
  // Straight means that the control point is back at the middle between start and end.
  EXPECT_EQ(core().layers()[0].arrow()->control, QPointF(0.5, 0.5));

  // Bending an arrow that lies along the left edge would put its control point at x -1.08.
  core().select(1);
  editor->toggleCurvature();
  const PhotoCallout& edge = core().layers()[1];
  // The strict reader is the reason for this limit: a callout that could be drawn but not read
  // back would spoil the stored draft.
  EXPECT_GE(edge.arrow()->control.x(), -1.0);
  EXPECT_NO_THROW(PhotoCallout::fromJson(edge.toJson()));
}

TEST_F(Editing, DeleteInArrowModeKeepsACalloutWithText) {
  open(calloutsOf(R"([{"text":"Lid","x":0.3,"y":0.3,"width":0.5,"size":0.064,"rotation":0,"manualPlacement":true,
                      "arrow":{"sx":0.3,"sy":0.4,"cx":0.4,"cy":0.5,"ex":0.5,"ey":0.6}},
                     {"text":" ","x":0.3,"y":0.6,"width":0.5,"size":0.064,"rotation":0,"manualPlacement":true,
                      "arrow":{"sx":0.3,"sy":0.7,"cx":0.4,"cy":0.8,"ex":0.5,"ey":0.9}}])"));
  // With the arrow tool, Delete removes the arrow and keeps "Lid". The tool then goes back to
  // text, as there is no arrow left to work on.
  core().setTool("arrow");
  editor->deleteSelected();
  ASSERT_EQ(core().layers().size(), 2u);
  EXPECT_FALSE(core().layers()[0].arrow());
  EXPECT_EQ(core().tool(), "text");

  // Selecting a callout that has an arrow brings the arrow tool back. Its text is a single space,
  // which counts as no text.
  core().select(1);
  ASSERT_EQ(core().tool(), "arrow");
  editor->deleteSelected();
  ASSERT_EQ(core().layers().size(), 1u) << "an arrow without text goes with its callout";
  EXPECT_EQ(core().selected(), 0);
  // "Lid" has lost its arrow by now, so this deletes the whole callout and leaves the list empty
  // with selection -1.
  editor->deleteSelected();
  EXPECT_TRUE(core().layers().empty());
  EXPECT_EQ(core().selected(), -1);
}

TEST_F(Editing, SizeStaysInRange) {
  open();
  // 1.08 to the power of 80 is over 400, so the steps run far past the upper limit and the size
  // has to stop at 0.09.
  for (int i = 0; i < 80; ++i) editor->resizeSelectedText(1.08);
  EXPECT_DOUBLE_EQ(core().layers()[0].size(), 0.09);
  // From 0.09, about 59 steps of 1 / 1.08 reach 0.001. The rest must leave it there, since a size
  // that shrank towards zero could fail the strict reader.
  for (int i = 0; i < 200; ++i) editor->resizeSelectedText(1 / 1.08);
  EXPECT_DOUBLE_EQ(core().layers()[0].size(), 0.001);
  EXPECT_NO_THROW(PhotoCallout::fromJson(core().layers()[0].toJson()));
}

TEST_F(Editing, AnEditDuringTheSaveKeepsTheEditorOpen) {
  open();
  hostOf(0).slowSaves = true;
  PendingTask<void> saving(editor->save());
  processEvents();
  ASSERT_EQ(hostOf(0).saves.size(), 1u);
  // The running save took the callouts as they were before this. Closing when it ends would throw
  // the deletion away.
  editor->deleteSelected();  // the text menu's Delete while the save runs
  hostOf(0).finishOne();
  ASSERT_TRUE(saving.done());
  EXPECT_TRUE(surroundings->closes.empty());
  EXPECT_TRUE(core().dirty());
  EXPECT_FALSE(core().busy());
  EXPECT_TRUE(surroundings->toasts.empty());

  // This save starts from the changed callouts and nothing is edited while it runs, so the editor
  // closes, reporting true.
  PendingTask<void> again(editor->save());
  processEvents();
  hostOf(0).finishOne();
  EXPECT_EQ(surroundings->closes, (std::vector<std::optional<bool>>{true}));
}

TEST_F(Editing, TextMenuLivesThreeSeconds) {
  open();
  editor->showTextMenu();
  advance(2999);
  EXPECT_TRUE(editor->textMenuShown());
  // Showing the menu again restarts its time: the check below comes 5998 ms after the first call
  // but only 2999 ms after this one.
  editor->showTextMenu();
  advance(2999);
  EXPECT_TRUE(editor->textMenuShown()) << "shown again: three seconds from then";
  advance(1);
  EXPECT_FALSE(editor->textMenuShown());
  editor->showTextMenu();
  // The menu belongs to the selected callout, so choosing another one hides it without waiting for
  // the timer.
  core().select(1);
  EXPECT_FALSE(editor->textMenuShown());
}

TEST_F(Editing, HandlesTakeTheArrowOrTheTextUnderThem) {
  open(calloutsOf(R"([{"text":"Lid","x":0.5,"y":0.5,"width":0.5,"size":0.064,"rotation":0,"manualPlacement":true,
                      "arrow":{"sx":0.5,"sy":0.5,"cx":0.6,"cy":0.6,"ex":0.7,"ey":0.7}}])"));
  const QSizeF frame(360, 640);
  // The handle views and the gutter call the core itself.
  core().grabArrow(QStringLiteral("end"));
  EXPECT_TRUE(editor->interacting());
  core().drag(QPointF(10, 0), frame);
  core().finishDrag();
  EXPECT_FALSE(editor->interacting());
  // Grab, drag and finish make one undo entry together, so one undo takes back the whole movement.
  EXPECT_EQ(core().undoStack().size(), 1u);
  // (180, 320) is the middle of the 360 by 640 frame, which is 0.5, 0.5 in photo terms and where
  // the text sits. The text wins over the arrow's start handle.
  core().tapHandle(QStringLiteral("start"), QPointF(180, 320), frame);
  EXPECT_EQ(core().tool(), "text");
  EXPECT_TRUE(editor->textMenuShown()) << "the text under the handle shows its menu";
  // (5, 5) is far from the text, so the tap goes to the handle itself and selects the curve.
  core().tapHandle(QStringLiteral("curve"), QPointF(5, 5), frame);
  EXPECT_EQ(core().tool(), "arrow");
  EXPECT_EQ(core().arrowHandle(), "curve");
}

// Whatever the user does, every callout stays a record the strict reader takes back.
TEST_F(Editing, RandomOperationsKeepEveryCalloutReadable) {
  open();
  // A fixed seed repeats the same run, so a failing step number can be traced again with the same
  // standard library.
  std::mt19937 random(102);
  const QSizeF frame(360, 640);
  // Positions and movements reach well outside the 360 by 640 frame, to push coordinates against
  // their limits.
  std::uniform_real_distribution<double> position(-200, 900), delta(-400, 400), factor(0.5, 2.0);
  for (int step = 0; step < 600; ++step) {
    const int count = int(core().layers().size());
    switch (random() % 11) {
      case 0: editor->arrowTool(); break;
      case 1: editor->toggleCurvature(); break;
      case 2: editor->cycleThickness(); break;
      case 3: editor->flipArrow(); break;
      case 4: editor->resizeSelectedText(factor(random)); break;
      case 5: editor->deleteSelected(); break;
      case 6: if (count < 8) core().add(random() % 2 == 0); break;
      // The check for an empty list comes first because a remainder by zero is undefined.
      case 7: if (count > 0) core().select(int(random() % unsigned(count))); break;
      case 8:
        editor->startDrag(QPointF(position(random), position(random)), frame, random() % 2 == 0);
        core().drag(QPointF(delta(random), delta(random)), frame);
        editor->finishDrag();
        break;
      case 9: core().setArrowHandle(QString::fromLatin1(kArrowHandleKeys[random() % 3].data())); break;
      default: core().restoreHistory(random() % 2 == 0); break;
    }
    // Some steps, such as adding a text, open the inline editor. Closing it applies any waiting
    // text and lets the next step start from the same state.
    editor->closeInlineEditor();
    for (const PhotoCallout& c : core().layers()) {
      // Checked after each step, so the message names the operation that first broke a callout and
      // prints its JSON.
      ASSERT_NO_THROW(PhotoCallout::fromJson(c.toJson())) << "step " << step << ": " << writeJson(c.toJson());
    }
  }
}

// ---- keys and navigation

using Surroundings = TiktokFixture;

TEST_F(Surroundings, MarksTheRouteImmersiveOnceWithNoBarEntries) {
  open();
  editor->updateNavigation();
  editor->updateNavigation();
  // The second call finds the entries already published and sends nothing, so repeated layout or
  // focus updates cause no further route changes.
  ASSERT_EQ(bar.published.size(), 1u);
  EXPECT_TRUE(bar.published[0].immersive);
  EXPECT_FALSE(bar.published[0].previous || bar.published[0].next || bar.published[0].expand || bar.published[0].tools);
  EXPECT_EQ(bar.routesChanges, 1);
}

// taken is the expected answer of handleKey: true when the editor uses the key, false when it is
// left to others.
struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  bool inline_, pointerDown;
  bool taken;
};

class Keys : public TiktokFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, TakenOnlyWhenFree) {
  open();
  // Gives undo something to take back before the key is tried.
  nudge();
  const KeyCase& k = GetParam();
  if (k.inline_) editor->openInlineEditor();
  EXPECT_EQ(editor->handleKey(k.key, k.modifiers, k.pointerDown), k.taken);
}

// Each refused case differs from an accepted one in a single condition: no Control or Meta, an
// added Shift, the inline editor open, or a pointer held down.
INSTANTIATE_TEST_SUITE_P(
    Tiktok, Keys,
    ::testing::Values(KeyCase{"ControlZ", Qt::Key_Z, Qt::ControlModifier, false, false, true},
                      KeyCase{"MetaZ", Qt::Key_Z, Qt::MetaModifier, false, false, true},
                      KeyCase{"PlainZ", Qt::Key_Z, Qt::NoModifier, false, false, false},
                      KeyCase{"Right", Qt::Key_Right, Qt::NoModifier, false, false, true},
                      KeyCase{"ShiftRight", Qt::Key_Right, Qt::ShiftModifier, false, false, false},
                      KeyCase{"RightWhileTyping", Qt::Key_Right, Qt::NoModifier, true, false, false},
                      KeyCase{"UndoWithPointerDown", Qt::Key_Z, Qt::ControlModifier, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Surroundings, BackIsRefusedWhileDirtyAndClosesTheInlineEditorFirst) {
  open();
  EXPECT_TRUE(editor->backAllowed());
  // Nothing has been changed yet; the open inline editor alone is enough to refuse back.
  editor->openInlineEditor();
  EXPECT_FALSE(editor->backAllowed());
  // The first refused back closes only the inline editor. The second, with an edit pending, asks
  // the user instead.
  editor->refusedBack();
  EXPECT_FALSE(editor->inlineEditing());
  nudge();
  EXPECT_FALSE(editor->backAllowed());
  editor->refusedBack();
  processEvents();
  EXPECT_TRUE(editor->core().confirmingClose()) << "changes are kept or thrown away by the user";
  // Discarding closes with false, in contrast to the true reported after a save.
  editor->core().answerClose(QStringLiteral("discard"));
  processEvents();
  EXPECT_EQ(surroundings->closes, (std::vector<std::optional<bool>>{false}));
}

}  // namespace
}  // namespace korvel
