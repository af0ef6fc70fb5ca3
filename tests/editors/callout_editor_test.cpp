// The editor core: autosave, history, save, close and leaving for app navigation.
#include "editors/editor_fixture.h"

#include "base/text_units.h"

namespace korvel {
namespace {

using testing::calloutsOf;
using testing::EditorFixture;
using testing::kTwoCallouts;
using testing::layersText;
using testing::PendingTask;
using testing::processEvents;

using Autosave = EditorFixture;

TEST_F(Autosave, EditsWithinTheDelayBecomeOneDraftOfTheLastLayers) {
  // The edits fall at 0, 100 and 200, and each restarts the 450 delay. The loop ends at 300, so
  // 349 more reaches 649, and the last 1 reaches 650, which is 200 + 450.
  open(calloutsOf(kTwoCallouts));
  for (int i = 0; i < 3; ++i) {
    nudge();
    advance(100);
  }
  advance(349);
  EXPECT_TRUE(host.drafts.empty());
  advance(1);
  ASSERT_EQ(host.drafts.size(), 1u);
  EXPECT_EQ(host.drafts[0], editor->snapshot());
  // One draft covers three revisions: the saved revision is that of the layers sent, not a count
  // of drafts.
  EXPECT_EQ(editor->savedRevision(), 3);
  advance(1000);
  EXPECT_EQ(host.drafts.size(), 1u) << "a flush with nothing new sends nothing";
}

TEST_F(Autosave, AnEditDuringASlowDraftIsSentRightAfterIt) {
  open(calloutsOf(kTwoCallouts));
  // A slow draft stays open until finishOne(), which lets the second edit's delay run out while
  // the first draft is still under way.
  host.slowDrafts = true;
  nudge();
  advance(450);
  ASSERT_EQ(host.drafts.size(), 1u);
  std::string first = host.drafts[0];
  nudge();
  advance(450);
  EXPECT_EQ(host.drafts.size(), 1u) << "one onDraft at a time";
  host.finishOne();
  // The clock is not advanced here: the end of the first draft is itself what sends the second.
  ASSERT_EQ(host.drafts.size(), 2u);
  EXPECT_NE(host.drafts[1], first);
  EXPECT_EQ(host.drafts[1], editor->snapshot());
  host.finishOne();
  // Both drafts are finished, so the saved revision has caught up with the edits.
  EXPECT_EQ(editor->savedRevision(), editor->revision());
}

TEST_F(Autosave, AFailureIsShownAndTheNextFlushSendsAgain) {
  open(calloutsOf(kTwoCallouts));
  host.draftFailure = "The server is busy";
  nudge();
  advance(450);
  const std::string message =
      "Could not save the draft: The server is busy. Your edits are still here; go back or Save to retry.";
  EXPECT_EQ(editor->error().value_or(""), message);
  EXPECT_EQ(surroundings->toasts, std::vector<std::string>{message});
  // A failed draft does not move the saved revision, which keeps the edit due for the next flush.
  EXPECT_EQ(editor->savedRevision(), 0);

  host.draftFailure.reset();
  PendingTask<void> flush(editor->flushDraft());
  processEvents();
  ASSERT_TRUE(flush.done() && !flush.failed());
  // The host also counts the failed attempt. The second one carries the same layers, since no edit
  // came between them.
  ASSERT_EQ(host.drafts.size(), 2u);
  EXPECT_EQ(host.drafts[1], host.drafts[0]);
  EXPECT_EQ(editor->savedRevision(), 1);
}

struct LifecycleCase {
  const char* name;
  AppLifecycleState state;
  // Whether entering the state stores the draft at once; if not, the draft must still be pending.
  bool flushes;
};

class LifecycleFlush : public EditorFixture, public ::testing::WithParamInterface<LifecycleCase> {};

TEST_P(LifecycleFlush, LeavingTheForegroundStoresAtOnce) {
  open(calloutsOf(kTwoCallouts));
  nudge();
  // The clock is not advanced, so a draft seen below comes from the change of state and not from
  // the autosave delay.
  AppLifecycle::instance().setState(GetParam().state);
  processEvents();
  EXPECT_EQ(host.drafts.size(), GetParam().flushes ? 1u : 0u);
  EXPECT_EQ(editor->draftPending(), !GetParam().flushes);
}

// The name of each case becomes part of the test's name, so a failure shows which state it was.
INSTANTIATE_TEST_SUITE_P(States, LifecycleFlush,
                         ::testing::Values(LifecycleCase{"inactive", AppLifecycleState::inactive, true},
                                           LifecycleCase{"paused", AppLifecycleState::paused, true},
                                           LifecycleCase{"hidden", AppLifecycleState::hidden, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Autosave, ALifecycleFlushFailureHasItsOwnMessage) {
  open(calloutsOf(kTwoCallouts));
  host.draftFailure = "Offline";
  nudge();
  AppLifecycle::instance().setState(AppLifecycleState::paused);
  processEvents();
  // The wording differs from that of a failed autosave, which says "the draft" and offers a retry.
  EXPECT_EQ(editor->error().value_or(""), "Could not save the latest draft: Offline. Your edits are still here.");
}

TEST_F(Autosave, DisposalSendsTheEditsOfTheLastPauseOnce) {
  open(calloutsOf(kTwoCallouts));
  host.slowDrafts = true;
  nudge();
  // 100 is short of the 450 delay, so the edit has not been sent when the editor goes.
  advance(100);
  // Taken before the reset, because there is no editor to ask afterwards.
  std::string expected = editor->snapshot();
  editor.reset();
  processEvents();
  ASSERT_EQ(host.drafts.size(), 1u);
  EXPECT_EQ(host.drafts[0], expected);
  // A timer left running could fire into an editor that no longer exists.
  EXPECT_EQ(clock.pendingTimers(), 0);
  host.finishOne();  // the step ends after the editor is gone
  EXPECT_TRUE(surroundings->toasts.empty());
  EXPECT_EQ(surroundings->routeMarksRemoved, 1);
  // The handler has to be cleared as well, or app navigation would call into a destroyed editor.
  EXPECT_EQ(surroundings->closeHandler, nullptr);
}

TEST_F(Autosave, AFailureAfterDisposalShowsNothing) {
  open(calloutsOf(kTwoCallouts));
  host.slowDrafts = true;
  host.draftFailure = "Offline";
  nudge();
  advance(450);
  // dispose() is used instead of a reset so that error() can still be read below. The draft is
  // already running at this point, and its failure arrives afterwards.
  editor->dispose();
  host.finishOne();
  EXPECT_TRUE(surroundings->toasts.empty());
  EXPECT_FALSE(editor->error());
}

using History = EditorFixture;

TEST_F(History, KeepsTheLatestFiftyCheckpoints) {
  open(calloutsOf(kTwoCallouts));
  std::string second;
  for (int i = 0; i < 51; ++i) {
    // The 51 edits leave checkpoints of the states before edits 0 to 50. The limit of 50 drops the
    // oldest, so the first one left is the state before the second edit.
    if (i == 1) second = editor->snapshot();
    nudge(0.001);
  }
  ASSERT_EQ(editor->undoStack().size(), 50u);
  EXPECT_EQ(editor->undoStack().front(), second);
  // Fifty undos use up the stack and end at that oldest state, not at the layers the editor was
  // opened with.
  for (int i = 0; i < 50; ++i) editor->undo();
  EXPECT_EQ(editor->snapshot(), second);
  int revision = editor->revision();
  editor->undo();
  EXPECT_EQ(editor->revision(), revision) << "undo with nothing left does nothing";
}

TEST_F(History, AChangeThatAltersNothingAddsAtMostOneEntry) {
  open(calloutsOf(kTwoCallouts));
  // The first call adds a checkpoint; the next two would add the same layers again and are
  // skipped. The revision still rises with each call, to 3.
  for (int i = 0; i < 3; ++i) editor->change([](CalloutList&) {});
  EXPECT_EQ(editor->undoStack().size(), 1u);
  EXPECT_EQ(editor->revision(), 3);
}

TEST_F(History, RedoSurvivesUndoAndGoesWithTheNextCheckpoint) {
  open(calloutsOf(kTwoCallouts));
  std::string s0 = editor->snapshot();
  nudge();
  std::string s1 = editor->snapshot();
  nudge();
  std::string s2 = editor->snapshot();

  // The path is s2, s1, s0, then redo to s1, undo to s0, and two redos back to s2. At the end the
  // stack again holds the two checkpoints of the two edits.
  editor->undo();
  editor->undo();
  EXPECT_EQ(editor->snapshot(), s0);
  editor->redo();
  EXPECT_EQ(editor->snapshot(), s1);
  editor->undo();
  editor->redo();
  editor->redo();
  EXPECT_EQ(editor->snapshot(), s2);
  EXPECT_EQ(editor->undoStack().size(), 2u);

  // From s1, with s2 waiting to be redone, a new edit takes another branch. The redo entry must
  // go, or redo would replace the new edit with s2.
  editor->undo();
  nudge(0.2);
  EXPECT_TRUE(editor->redoStack().empty());
  std::string now = editor->snapshot();
  editor->redo();
  EXPECT_EQ(editor->snapshot(), now);
}

TEST_F(History, UndoKeepsTheSelectionInRange) {
  open(calloutsOf(kTwoCallouts));
  // The new callout is selected at index 2. The undo leaves indexes 0 and 1, so the selection
  // falls back to 1.
  editor->add(false);
  EXPECT_EQ(editor->selected(), 2);
  editor->undo();
  EXPECT_EQ(editor->layers().size(), 2u);
  EXPECT_EQ(editor->selected(), 1);
  // Redoing the clear leaves no callouts, and the selection must become -1 instead of pointing at
  // index 0.
  editor->change([](CalloutList& l) { l.clear(); });
  editor->undo();
  editor->redo();
  EXPECT_EQ(editor->selected(), -1);
}

TEST_F(History, ASnapshotThatDoesNotParseLeavesTheLayers) {
  open(calloutsOf(kTwoCallouts));
  std::string before = editor->snapshot();
  // remember() puts a bad snapshot straight on the undo stack, where undo has to parse it.
  editor->remember(R"([{"text":"x","x":5}])");
  editor->undo();
  EXPECT_EQ(editor->snapshot(), before);
  EXPECT_EQ(editor->error().value_or(""), "Invalid callout position or size.");
  // The failed undo changes neither the layers nor the stack, so the history is not lost along
  // with the error.
  EXPECT_EQ(editor->undoStack().size(), 1u) << "the entry stays";
}

// Typing in a callout's text: undo takes back whole words and runs of deletions.
TEST_F(History, TypingIsUndoneAWordAtATime) {
  struct Case {
    const char* name;
    std::vector<std::string> keystrokes;  // the field's text after each one
    std::vector<std::string> undone;      // the text after each undo, back to the start
    std::string from = "";
  };
  // Gives the whole field after each key: typing "Lid" from nothing gives "L", "Li", "Lid".
  auto typed = [](const std::string& from, const std::string& text) {
    std::vector<std::string> steps;
    std::string now = from;
    for (char ch : text) steps.push_back(now += ch);
    return steps;
  };
  std::vector<std::string> backspaces = typed("", "Soft grip");
  // Four deletions take "Soft grip" down to "Soft " with its space. They count as one run, so the
  // first undo brings back the whole "Soft grip".
  for (std::string now = "Soft grip"; now.size() > 5;) backspaces.push_back(now = now.substr(0, now.size() - 1));
  std::vector<std::string> elsewhere = typed("", "grip");
  elsewhere.push_back("Sgrip");  // the cursor went to the start
  elsewhere.push_back("Sogrip");
  // A space starts a new step together with the word after it, so undoing "Soft grip lid" gives
  // "Soft grip" with no space at the end. Moving the cursor or pasting also starts a new step,
  // while typing over the whole text undoes straight to the old one.
  const std::vector<Case> cases = {
      {"words", typed("", "Soft grip lid"), {"Soft grip", "Soft", ""}},
      {"backspaces", backspaces, {"Soft grip", "Soft", ""}},
      {"cursor moved", elsewhere, {"grip", ""}},
      {"paste", {"S", "Soft grip"}, {"S", ""}},
      {"typed over the whole text", typed("", "Lid"), {"Old text"}, "Old text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(calloutsOf(R"([{"text":"","x":0.3,"y":0.3,"width":0.5,"size":0.064,"rotation":0,"manualPlacement":true}])"));
    // The starting text is set without a checkpoint; with one, the undo stack would not be empty
    // at the end of the case.
    editor->change([&](CalloutList& l) { l[0].setText(c.from); }, /*checkpoint=*/false);
    // typeText() gets the full new text and not the key, so the kind of edit has to be told from
    // the old and new texts.
    for (const std::string& text : c.keystrokes) editor->typeText(0, text);
    for (const std::string& expected : c.undone) {
      editor->undo();
      EXPECT_EQ(editor->layers()[0].text(), expected);
    }
    EXPECT_TRUE(editor->undoStack().empty());
    editor.reset();
  }
}

TEST_F(History, ASliderDragIsOneStepAndAnEmptyOneNone) {
  open(calloutsOf(kTwoCallouts));
  const std::string before = editor->snapshot();
  // Beginning and ending without a change must not leave an entry, or the next undo would seem to
  // do nothing.
  editor->beginEdit();
  editor->endEdit();
  EXPECT_TRUE(editor->undoStack().empty());
  editor->beginEdit();
  // Outside beginEdit() and endEdit() these five nudges would each leave a checkpoint; inside,
  // they share the one from the start of the drag.
  for (int i = 0; i < 5; ++i) nudge(0.01);
  editor->endEdit();
  ASSERT_EQ(editor->undoStack().size(), 1u);
  editor->undo();
  EXPECT_EQ(editor->snapshot(), before);
}

TEST_F(History, WithIdentitiesEveryCalloutHasAnIdAfterTheFirstChange) {
  open(calloutsOf(kTwoCallouts), /*identity=*/true);
  EXPECT_FALSE(editor->layers()[0].calloutId());
  // The ids are given at the first change and not on opening, and the callouts that were already
  // there get theirs too.
  editor->add(true);
  for (const PhotoCallout& c : editor->layers()) EXPECT_TRUE(c.calloutId().has_value());
  // The checkpoint taken for that change already holds the ids. Undo therefore removes the new
  // callout but does not take the ids away from the other two.
  EXPECT_NE(editor->undoStack().back().find("callout_id"), std::string::npos);
  editor->undo();
  EXPECT_EQ(editor->layers().size(), 2u);
  for (const PhotoCallout& c : editor->layers()) EXPECT_TRUE(c.calloutId().has_value());
}

using Save = EditorFixture;

TEST_F(Save, AnEmptyCalloutWithoutArrowIsSelectedAndNothingIsStored) {
  open(calloutsOf(R"([{"text":"Lid","x":0.3,"y":0.3,"width":0.5,"size":0.064,"rotation":0},
                      {"text":"   ","x":0.3,"y":0.6,"width":0.5,"size":0.064,"rotation":0},
                      {"text":"","x":0.3,"y":0.6,"width":0.5,"size":0.064,"rotation":0}])"));
  // The second and third callouts are both empty, as spaces do not count as text. The first of
  // them is reported: index 1, shown to the user as callout 2.
  PendingTask<void> save(editor->save());
  processEvents();
  EXPECT_TRUE(host.saves.empty());
  EXPECT_EQ(editor->selected(), 1);
  EXPECT_EQ(editor->error().value_or(""), "Callout 2 is empty. Add text or an arrow, or remove that callout.");
  // A refused save has to release the editor, or the user could not go on to fix the callout.
  EXPECT_FALSE(editor->busy());
}

TEST_F(Save, ANewTextCalloutStillSayingItsPlaceholderIsEmpty) {
  open(calloutsOf(kTwoCallouts));
  // The new callout does hold text, but it is the placeholder, which counts as empty. It has index
  // 2, so the message names callout 3.
  editor->add(false);
  PendingTask<void> save(editor->save());
  processEvents();
  EXPECT_TRUE(host.saves.empty());
  EXPECT_EQ(editor->selected(), 2);
  EXPECT_EQ(editor->error().value_or(""), "Callout 3 is empty. Add text or an arrow, or remove that callout.");
}

TEST_F(Save, StoresTrimmedTextsAndRemembersOnlyChangedOnes) {
  open(calloutsOf(kTwoCallouts));
  editor->change([](CalloutList& l) { l[1].setText("  Soft grip handle "); });
  editor->add(true);  // an arrow without text is allowed
  PendingTask<void> save(editor->save());
  processEvents();
  ASSERT_TRUE(save.done());
  ASSERT_EQ(host.saves.size(), 1u);
  CalloutList saved = calloutsOf(host.saves[0].c_str());
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[1].text(), "Soft grip handle");
  EXPECT_EQ(saved[2].text(), "");
  using Entry = std::pair<std::string, std::string>;
  // The first callout's text is unchanged and the arrow has none, so the one edited text is
  // remembered, in its trimmed form.
  EXPECT_EQ(surroundings->remembered, (std::vector<Entry>{{"overlay_text", "Soft grip handle"}}));
  // true tells the opener that something was saved.
  EXPECT_EQ(surroundings->closes, std::vector<std::optional<bool>>{true});
  EXPECT_FALSE(editor->dirty());
  EXPECT_EQ(editor->savedRevision(), editor->revision());
}

TEST_F(Save, WaitsForTheDraftChainAndStoresAnEmptyList) {
  open({});
  host.slowDrafts = true;
  editor->add(true);
  // Starts a draft that holds the arrow and keeps it running while the list is cleared and saved.
  advance(450);
  editor->change([](CalloutList& l) { l.clear(); });
  PendingTask<void> save(editor->save());
  processEvents();
  // If the save overtook the running draft, the older layers could reach the host last.
  EXPECT_TRUE(host.saves.empty()) << "the running draft comes first";
  EXPECT_TRUE(editor->busy());
  while (!host.waiting.empty()) host.finishOne();
  ASSERT_EQ(host.saves.size(), 1u);
  // An empty list can be saved; it is a callout saying nothing that stops a save.
  EXPECT_EQ(host.saves[0], "[]");
}

TEST_F(Save, AFailureKeepsTheEditsDirty) {
  open(calloutsOf(kTwoCallouts));
  nudge();
  host.saveFailure = "Disk full";
  PendingTask<void> save(editor->save());
  processEvents();
  EXPECT_EQ(editor->error().value_or(""), "Could not save: Disk full. Your edits are still here; you can retry.");
  // A failed save leaves the edits marked as unsaved and the editor open, so the user can try
  // again.
  EXPECT_TRUE(editor->dirty());
  EXPECT_FALSE(editor->busy());
  EXPECT_TRUE(surroundings->closes.empty());
}

using Close = EditorFixture;

// Every way out of the editor stores what a save would: a callout with neither text nor arrow
// (the placeholder of a new one counts as no text) is left out, an arrow keeps no placeholder.
TEST_F(Close, EveryWayOutLeavesOutCalloutsThatSayNothing) {
  struct Case {
    const char* name;
    std::function<void()> leave;
  };
  const std::vector<Case> cases = {
      {"close", [this] { PendingTask<void> done(editor->close()); processEvents(); }},
      {"photo step", [this] { PendingTask<void> done(editor->close(1)); processEvents(); }},
      {"autosave", [this] { advance(450); }},
      {"disposal", [this] { editor->dispose(); processEvents(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.drafts.clear();
    open(calloutsOf(kTwoCallouts));
    editor->add(false);  // says its placeholder
    editor->add(true);   // an arrow without text
    // Five callouts go in: the two originals, one with its placeholder, an arrow given the
    // placeholder text, and a copy of the first with only spaces. Three are stored: the originals
    // and the arrow, its text emptied.
    editor->change([](CalloutList& l) {
      l[3].setText("Add your text");
      l.push_back(l[0].copy());
      l.back().setText("  ");
    });
    c.leave();
    ASSERT_EQ(host.drafts.size(), 1u);
    const CalloutList stored = calloutsOf(host.drafts[0].c_str());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].text(), "Leakproof lid");
    EXPECT_TRUE(stored[2].arrow().has_value());
    EXPECT_EQ(stored[2].text(), "");
    // The editor is removed before the next case clears the drafts, so one sent on disposal could
    // not be counted there.
    editor.reset();
  }
}

TEST_F(Close, WithoutChangesSendsNothingAndClosesWithNoResult) {
  open(calloutsOf(kTwoCallouts));
  PendingTask<void> close(editor->close());
  processEvents();
  EXPECT_TRUE(host.drafts.empty());
  // The three results differ: nothing for no changes, true after a save, false after a discard.
  EXPECT_EQ(surroundings->closes, std::vector<std::optional<bool>>{std::nullopt});
}

TEST_F(Close, LeavingForNavigationIsRefusedWhileBusyAndAfterAFailedFlush) {
  open(calloutsOf(kTwoCallouts));
  nudge();
  host.slowSaves = true;
  host.saveFailure = "Disk full";
  PendingTask<void> save(editor->save());
  processEvents();
  ASSERT_TRUE(editor->busy());
  // Calls the handler the editor registered, as app navigation would. It answers false at once
  // instead of waiting for the save.
  PendingTask<bool> whileBusy(surroundings->closeHandler());
  processEvents();
  ASSERT_TRUE(whileBusy.done());
  EXPECT_FALSE(whileBusy.value());
  // The slow save ends in its failure, so the editor is free again and the first edit is still in
  // place.
  host.finishOne();
  ASSERT_FALSE(editor->busy());

  // Edited and undone: nothing to ask about, but the draft stored meanwhile is put back.
  nudge();
  advance(450);
  ASSERT_EQ(host.drafts.size(), 1u);
  host.draftFailure = "Offline";
  // There are two edits by now, one from before the failed save and one after it, so it takes two
  // undos to reach the opening layers.
  editor->undo();
  editor->undo();
  ASSERT_FALSE(editor->hasChanges());
  PendingTask<bool> afterFailure(editor->leaveForNavigation());
  processEvents();
  ASSERT_TRUE(afterFailure.done());
  // The host still holds a draft with the undone edits. Leaving before the opening layers are put
  // back would let them return later, so the failure keeps the editor open.
  EXPECT_FALSE(afterFailure.value());
  EXPECT_EQ(editor->error().value_or(""), "Could not save your draft: Offline. Your edits are still here.");

  host.draftFailure.reset();
  PendingTask<bool> afterFix(editor->leaveForNavigation());
  processEvents();
  ASSERT_TRUE(afterFix.done());
  EXPECT_TRUE(afterFix.value());
  // The two refused attempts did not close the editor; the single close belongs to the last one.
  EXPECT_EQ(surroundings->closes.size(), 1u);
}

// Closing with changes asks "Keep your changes?"; each answer, and what the host then holds.
TEST_F(Close, WithChangesAsksAndEachAnswerDoesWhatItSays) {
  struct Case {
    const char* name;
    bool autosaved;  // a draft reached the host before the question
    const char* answer;
    std::vector<std::optional<bool>> closes;
    std::size_t drafts, saves;
    bool putBack;  // the last draft is the opening layers
  };
  // Discarding after an autosave counts two drafts: the edited layers and then the opening ones,
  // which overwrite them. Without an autosave the host has nothing to overwrite, so none is sent.
  const std::vector<Case> cases = {
      {"cancel", true, "", {}, 1, 0, false},
      {"save", false, "save", {true}, 0, 1, false},
      {"discard before any draft", false, "discard", {false}, 0, 0, false},
      {"discard after a draft", true, "discard", {false}, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.drafts.clear();
    host.saves.clear();
    surroundings->closes.clear();
    // A fresh completer for each case, so that a completion in one does not carry over to the
    // next.
    surroundings->popped = Completer<void>();
    const std::string opening = layersText(calloutsOf(kTwoCallouts));
    open(calloutsOf(kTwoCallouts));
    nudge();
    // Without this wait the question comes before the 450 delay is over, and the host has no draft
    // yet.
    if (c.autosaved) advance(450);
    editor->requestClose();
    processEvents();
    EXPECT_TRUE(editor->confirmingClose());
    EXPECT_TRUE(surroundings->closes.empty()) << "nothing closes before the answer";
    // The attempt to leave is refused at once; it does not stay pending until the answer.
    PendingTask<bool> leaving(editor->leaveForNavigation());
    processEvents();
    ASSERT_TRUE(leaving.done());
    EXPECT_FALSE(leaving.value()) << "app navigation waits for the answer too";
    editor->answerClose(QString::fromLatin1(c.answer));
    processEvents();
    EXPECT_FALSE(editor->confirmingClose());
    EXPECT_EQ(surroundings->closes, c.closes);
    EXPECT_EQ(host.saves.size(), c.saves);
    editor.reset();  // disposal sends nothing after a discard
    processEvents();
    // Counted after the editor is gone, so a draft sent by disposal would show up here too.
    ASSERT_EQ(host.drafts.size(), c.drafts);
    if (c.putBack) {
      EXPECT_EQ(host.drafts.back(), opening);
    }
  }
}

TEST_F(Close, ACalloutThatSaysNothingIsNoChangeAndIsNeverStored) {
  open(calloutsOf(kTwoCallouts));
  editor->add(false);  // still its placeholder
  // The full delay passes without a draft, because what would be stored still equals the opening
  // layers.
  advance(450);
  EXPECT_TRUE(host.drafts.empty());
  EXPECT_FALSE(editor->hasChanges());
  editor->requestClose();
  processEvents();
  EXPECT_FALSE(editor->confirmingClose());
  EXPECT_EQ(surroundings->closes, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_TRUE(host.drafts.empty());
}

TEST_F(Close, AFailedDiscardKeepsTheEditorAndItsEdits) {
  open(calloutsOf(kTwoCallouts));
  nudge();
  advance(450);
  const std::string edited = editor->snapshot();
  // The autosaved draft has to be replaced with the opening layers, and this makes that write
  // fail. Closing anyway would leave the discarded edits with the host.
  host.draftFailure = "Offline";
  editor->requestClose();
  editor->answerClose(QStringLiteral("discard"));
  processEvents();
  EXPECT_TRUE(surroundings->closes.empty());
  EXPECT_EQ(editor->error().value_or(""), "Could not discard your changes: Offline. Your edits are still here.");
  EXPECT_EQ(editor->snapshot(), edited);
  EXPECT_FALSE(editor->busy());
}

TEST_F(Close, AFailedPhotoStepKeepsThisPhoto) {
  open(calloutsOf(kTwoCallouts));
  nudge();
  host.stepFailure = "That photo changed. Reopen it to continue.";
  // The draft is stored first and the host is then asked for the other photo. The edits are
  // therefore saved and no longer dirty when the step fails, and the editor stays free for another
  // try.
  PendingTask<void> close(editor->close(1));
  processEvents();
  EXPECT_EQ(host.steps, std::vector<int>{1});
  EXPECT_EQ(host.drafts.size(), 1u);
  EXPECT_EQ(editor->error().value_or(""),
            "Could not open this photo: That photo changed. Reopen it to continue. Your draft is saved; try again.");
  EXPECT_FALSE(editor->dirty());
  EXPECT_FALSE(editor->busy());
}

}  // namespace
}  // namespace korvel
