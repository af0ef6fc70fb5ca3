// The post copy sheet's state over a recording in-process handler and a fake clock: generation
// with its exact retry, the opening check, polling, saving with its conflict check, copying,
// closing, and the hashtag slots.
#include "export/caption_dialog.h"

#include "caption_fakes.h"
#include "support/async.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::RecordingHandler;
namespace words = caption_sheet_text;

// A null asset stands for a photo that does not exist yet; the status says whether it failed or is
// still being made.
Json slide(const char* id, Json asset, const char* status = "complete") {
  return Json{{"id", id}, {"asset", std::move(asset)}, {"status", status}};
}

// Three slides, the middle one without a photo yet; revision 3.
Json project(Json caption = nullptr) {
  // The integer revision matters to saving, which sends the expected copy only when it has one.
  Json p = {{"id", "p1"},
            {"revision", 3},
            {"slides", Json::array({slide("s1", "a1"), slide("s2", nullptr, "failed"), slide("s3", "a3")})}};
  // Without a copy the key is left out altogether, not stored as null.
  if (!caption.is_null()) p["caption"] = std::move(caption);
  return p;
}

// Has exactly the two keys the sheet reports as its loaded copy, so the tests can compare whole
// objects.
Json copyOf(const char* title, const char* description) { return Json{{"title", title}, {"description", description}}; }

Json settings(Json custom = Json::array(), Json bank = Json::array()) {
  return Json{{"custom_tags", std::move(custom)}, {"tag_bank", std::move(bank)}};
}

// The handler, API, clock and clipboard come from the surroundings. A reply under "standing"
// answers whenever its route is asked; one under "queued" is used once and goes before the
// standing one. The tests steer the sheet through these two and through the clock, then read the
// recorded calls.
class CaptionSheet : public ::testing::Test, protected testing::PostCopySurroundings {
 protected:
  CaptionSheet() {
    // Opening a sheet loads the hashtag settings, so tests that do not care about hashtags still
    // need an answer here.
    handler->standing["GET /caption/settings"] = RecordingHandler::ok(settings());
  }

  // The constructor starts the hashtag load and settle lets it finish, so a test receives a sheet
  // that has done its opening work. Replies for that work must be set before this is called.
  std::unique_ptr<CaptionDialog> open(Json p, bool generateIfMissing = false) {
    auto dialog = std::make_unique<CaptionDialog>(api, std::move(p), generateIfMissing);
    settle();
    return dialog;
  }
  void settle() { testing::processEvents(); }
  std::vector<RecordingHandler::Call> generates() const {
    return handler->callsTo("POST", "/projects/p1/caption/generate");
  }
  std::vector<RecordingHandler::Call> saves() const { return handler->callsTo("PATCH", "/projects/p1/caption"); }
  // Matches the project's own path, so copy saves and generate requests are not counted as polls.
  std::vector<RecordingHandler::Call> polls() const { return handler->callsTo("GET", "/projects/p1"); }
};

TEST_F(CaptionSheet, OpensWithTheSavedCopyEveryFinishedPhotoAndTheSavedHashtags) {
  // Replaces the fixture's empty settings before the sheet opens, since the load runs during
  // opening.
  handler->standing["GET /caption/settings"] =
      RecordingHandler::ok(settings(Json::array({"#tiktokshopfinds", "#dailyessentials"})));
  Json demo = project(copyOf("Old title", "Old description"));
  demo["demo"] = true;
  auto sheet = open(demo);
  EXPECT_EQ(sheet->intro(), "Free local demo copy. No AI request.");
  EXPECT_EQ(sheet->titleText(), "Old title");
  EXPECT_EQ(sheet->loadedCopy(), copyOf("Old title", "Old description"));
  // s2 has failed and has no asset, so it is left out of the starting selection.
  EXPECT_EQ(sheet->photos(), (std::vector<std::string>{"s1", "s3"}));
  EXPECT_EQ(sheet->generateLabel(), "Regenerate copy");
  EXPECT_FALSE(sheet->loadingTags());
  EXPECT_EQ(sheet->tag1Text(), "#tiktokshopfinds");
  EXPECT_EQ(sheet->tag2Text(), "#dailyessentials");
  EXPECT_FALSE(sheet->tagsDirty()) << "loaded slots are not edits";
  EXPECT_EQ(sheet->controlReason(), words::kIdle);
  EXPECT_TRUE(sheet->mayClose());
}

TEST_F(CaptionSheet, GenerateSendsTheSelectionInOrderAndShowsAnImmediateResult) {
  auto sheet = open(project());
  EXPECT_EQ(sheet->generateLabel(), "Generate title & description");
  // The selection keeps the order of choosing: s1, s3 becomes s3 and then s3, s1. The request must
  // carry that order, not the order of the slides.
  sheet->togglePhoto("s1");
  sheet->togglePhoto("s1");  // s1 now follows s3
  sheet->setPersona("Organic Storytelling");
  // Notes lose their outer spaces, and the brand below gains its "#", when the request is built.
  sheet->editNotes("  Tried it for a week  ");
  sheet->editBrand("peakform");
  Json reply = project(copyOf("New title", "New description"));
  reply["caption_status"] = "complete";
  handler->queued["POST /projects/p1/caption/generate"].push_back(RecordingHandler::ok(reply));
  testing::runTask(sheet->generate());

  ASSERT_EQ(generates().size(), 1u);
  const Json body = generates()[0].body;
  EXPECT_EQ(body["slide_ids"], Json::array({"s3", "s1"}));
  EXPECT_EQ(body["persona"], "Organic Storytelling");
  EXPECT_EQ(body["notes"], "Tried it for a week");
  EXPECT_EQ(body["brand_tag"], "#peakform");
  const std::string id = body["request_id"];
  // The part of the id before the first dash is the clock's time in microseconds, which the fake
  // clock makes predictable.
  EXPECT_EQ(id.substr(0, id.find('-')), std::to_string(clock.epochMicros()));
  EXPECT_EQ(sheet->titleText(), "New title");
  EXPECT_EQ(sheet->descriptionText(), "New description");
  EXPECT_EQ(sheet->generateLabel(), "Regenerate copy");
  EXPECT_FALSE(sheet->pendingRequest());
  EXPECT_FALSE(sheet->busy());
}

TEST_F(CaptionSheet, AReplyCarryingTheProjectIsReadAsThatProject) {
  auto sheet = open(project());
  // The reply's top level has a caption but no id, so finding "p1" afterwards shows that the inner
  // project was read.
  Json carried = project(copyOf("Demo title", "Demo description"));
  handler->queued["POST /projects/p1/caption/generate"].push_back(
      RecordingHandler::ok(Json{{"caption", carried["caption"]}, {"project", carried}, {"title", "Demo title"}}));
  testing::runTask(sheet->generate());
  EXPECT_EQ(sheet->titleText(), "Demo title");
  EXPECT_EQ(sheet->p()["id"], "p1");
}

TEST_F(CaptionSheet, AFailedGenerateKeepsTheExactBodyOnlyWhenTheServerMayNotHaveRefusedIt) {
  struct Case {
    int status;
    bool kept;
  };
  // After a 5xx the server may still have started the work, so the same request must be
  // repeatable. A 4xx is a refusal, and the next press starts afresh.
  for (const Case c : {Case{500, true}, Case{503, true}, Case{422, false}, Case{400, false}, Case{404, false}}) {
    SCOPED_TRACE(c.status);
    // The handler is shared by the cases, and the two requests counted below must belong to this
    // one.
    handler->calls.clear();
    auto sheet = open(project());
    handler->queued["POST /projects/p1/caption/generate"].push_back(
        RecordingHandler::failure(c.status, "Copy failed."));
    testing::runTask(sheet->generate());
    EXPECT_EQ(sheet->pendingRequest().has_value(), c.kept);
    EXPECT_EQ(sheet->message(), c.kept ? QString("Copy failed.") + words::kRetrySuffix : QString("Copy failed."));
    EXPECT_EQ(sheet->generateLabel(), c.kept ? "Retry copy request" : "Generate title & description");

    // The creator changes every choice before pressing again.
    sheet->togglePhoto("s1");
    sheet->setPersona("Tech & Spec Review");
    sheet->editNotes("changed");
    // The id begins with the time, so a newly built request would show a different one.
    clock.advance(std::chrono::seconds(1));
    handler->queued["POST /projects/p1/caption/generate"].push_back(RecordingHandler::ok(project()));
    testing::runTask(sheet->generate());
    ASSERT_EQ(generates().size(), 2u);
    const Json first = generates()[0].body;
    const Json second = generates()[1].body;
    // A kept body wins over the changed choices. A fresh one takes them up: with s1 toggled off,
    // s3 is left.
    if (c.kept) {
      EXPECT_EQ(writeJson(second), writeJson(first)) << "a retry resends the original body and id";
    } else {
      EXPECT_NE(second["request_id"], first["request_id"]);
      EXPECT_EQ(second["slide_ids"], Json::array({"s3"}));
      EXPECT_EQ(second["persona"], "Tech & Spec Review");
    }
  }
}

TEST_F(CaptionSheet, AnInvalidBrandTagEndsTheAttemptBeforeAnythingIsSent) {
  auto sheet = open(project());
  // A space cannot be part of one hashtag. The attempt must also clear its busy state, or the
  // sheet would stay locked.
  sheet->editBrand("two words");
  testing::runTask(sheet->generate());
  EXPECT_TRUE(generates().empty());
  EXPECT_FALSE(sheet->pendingRequest());
  EXPECT_FALSE(sheet->message().isEmpty());
  EXPECT_FALSE(sheet->busy());
}

TEST_F(CaptionSheet, GenerateIfMissingAsksOnlyForAMissingCopyThatCanBeMade) {
  Json failed = project();
  // Each of these projects lacks a copy and differs from a plain one in a single point, which
  // alone must hold back the automatic request.
  failed["caption_status"] = "failed";
  Json errored = project();
  errored["caption_error"] = "The AI provider declined this copy request.";
  Json noPhoto = project();
  noPhoto["slides"] = Json::array({slide("s1", nullptr, "failed")});
  Json generating = project();
  generating["caption_status"] = "queued";
  struct Case {
    const char* name;
    Json project;
    std::size_t requests;
  };
  // A title with an empty description still counts as missing. Earlier failures are not retried
  // automatically; that is left to the creator.
  const Case cases[] = {
      {"copy present", project(copyOf("Title", "Description")), 0},
      {"status failed", failed, 0},
      {"caption error", errored, 0},
      {"no finished photo", noPhoto, 0},
      {"already generating", generating, 0},
      {"title only", project(copyOf("Title", "")), 1},
      {"no copy", project(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler->calls.clear();
    // A standing reply, so a second unwanted request would be answered too and show up in the
    // count.
    handler->standing["POST /projects/p1/caption/generate"] = RecordingHandler::ok(project());
    auto sheet = open(c.project, true);
    // The check counts as done even when it decided not to ask.
    EXPECT_TRUE(sheet->autoChecked());
    EXPECT_EQ(generates().size(), c.requests);
  }
}

TEST_F(CaptionSheet, AFailedHashtagLoadBlocksEditsAndGenerationUntilARetrySucceeds) {
  // Fails the first load alone; the retry gets the fixture's standing settings.
  handler->queued["GET /caption/settings"].push_back(RecordingHandler::failure(500));
  handler->standing["POST /projects/p1/caption/generate"] = RecordingHandler::ok(project());
  auto sheet = open(project(), true);
  EXPECT_TRUE(sheet->tagsLoadFailed());
  EXPECT_FALSE(sheet->autoChecked()) << "a failed load does not use up the opening check";
  EXPECT_EQ(sheet->message(), words::kTagsLoadError);
  EXPECT_EQ(sheet->controlReason(), words::kTagsLoadFailed);
  EXPECT_FALSE(sheet->generateEnabled());
  EXPECT_FALSE(sheet->tagInputsEnabled());
  for (const QVariant& chip : sheet->tagChips()) EXPECT_FALSE(chip.toMap()["enabled"].toBool());

  // These calls go past the disabled controls on purpose: the methods themselves have to refuse
  // while the settings are unknown.
  sheet->chooseTag("#viral");
  testing::runTask(sheet->saveTags());
  testing::runTask(sheet->generate());
  EXPECT_TRUE(handler->callsTo("PATCH", "/caption/settings").empty()) << "never writes settings it has not read";
  EXPECT_TRUE(generates().empty());

  // The press starts its own task and gives nothing to wait for, so the event loop is run instead.
  sheet->pressRetryTags();
  settle();
  EXPECT_FALSE(sheet->tagsLoadFailed());
  EXPECT_TRUE(sheet->autoChecked());
  EXPECT_EQ(generates().size(), 1u) << "the successful retry runs the opening check";
}

TEST_F(CaptionSheet, PollsEveryTwoSecondsOnlyWhileWorkIsRunningAndOneAtATime) {
  // It has its copy and no slide at work. It stays open through the test, so it must add nothing
  // to the polls counted later.
  auto idle = open(project(copyOf("T", "D")));
  clock.advance(std::chrono::seconds(6));
  settle();
  EXPECT_TRUE(polls().empty()) << "nothing runs: no poll";

  Json queued = project();
  queued["caption_status"] = "queued";
  auto sheet = open(queued);
  RecordingHandler::Reply held = RecordingHandler::ok(queued);
  // The gate holds the reply back, which keeps the poll in flight. The queue gets a copy of the
  // reply, and completing this gate still releases it.
  held.gate.emplace();
  handler->queued["GET /projects/p1"].push_back(held);
  clock.advance(std::chrono::seconds(2));
  settle();
  // A second tick falls due while the first poll is unanswered and must be skipped.
  clock.advance(std::chrono::seconds(2));
  settle();
  EXPECT_EQ(polls().size(), 1u) << "one poll in flight";
  EXPECT_TRUE(sheet->polling());

  Json done = project(copyOf("Fresh title", "Fresh description"));
  done["caption_status"] = "complete";
  done["slides"].push_back(slide("s4", "a4"));
  // Set before the gate opens, so that the next poll finds the finished project. The held reply
  // still says queued.
  handler->standing["GET /projects/p1"] = RecordingHandler::ok(done);
  held.gate->complete();
  settle();
  EXPECT_FALSE(sheet->polling());
  EXPECT_EQ(sheet->titleText(), "") << "the held reply was still generating";

  // The next tick brings the finished copy.
  clock.advance(std::chrono::seconds(2));
  settle();
  EXPECT_EQ(sheet->titleText(), "Fresh title");
  EXPECT_EQ(sheet->photos(), (std::vector<std::string>{"s1", "s3", "s4"})) << "a finished photo joins";
  // Remembers the count so far; the two ticks that follow must not raise it.
  const std::size_t seen = polls().size();
  clock.advance(std::chrono::seconds(4));
  settle();
  EXPECT_EQ(polls().size(), seen) << "finished: polling stops";
}

TEST_F(CaptionSheet, AQueuedResultDoesNotReplaceEditsOrATouchedSelection) {
  Json working = project();
  // A slide still being made, so its photo can arrive while the sheet is open.
  working["slides"][1] = slide("s2", nullptr, "running");
  auto sheet = open(working);
  sheet->editTitle("My own title");
  // Leaves s1 and marks the selection as the creator's own.
  sheet->togglePhoto("s3");
  Json queued = working;
  queued["caption_status"] = "queued";
  handler->queued["POST /projects/p1/caption/generate"].push_back(RecordingHandler::ok(queued));
  testing::runTask(sheet->generate());
  EXPECT_TRUE(sheet->generating());
  EXPECT_FALSE(sheet->saveEnabled());
  EXPECT_EQ(sheet->controlReason(), words::kGenerating);

  Json done = project(copyOf("Generated", "Generated description"));
  // The photo of s2 is now finished. It would join an untouched selection, as s4 does in the
  // polling test.
  done["slides"][1] = slide("s2", "a2");
  handler->standing["GET /projects/p1"] = RecordingHandler::ok(done);
  clock.advance(std::chrono::seconds(2));
  settle();
  EXPECT_FALSE(sheet->generating());
  EXPECT_EQ(sheet->titleText(), "My own title");
  EXPECT_EQ(sheet->photos(), (std::vector<std::string>{"s1"})) << "a touched selection stays";
  // The loaded copy stays empty because the generated one was not taken into the fields. Moving it
  // forward would make a later save claim that the creator had seen that text.
  EXPECT_EQ(sheet->loadedCopy(), copyOf("", "")) << "a later save carries the older expected copy";
}

TEST_F(CaptionSheet, APollReplyArrivingAfterSaveWasPressedChangesNothing) {
  Json working = project(copyOf("T", "D"));
  // A running slide is enough to keep the sheet polling, while saving the copy remains possible.
  working["slides"][1] = slide("s2", nullptr, "running");
  auto sheet = open(working);
  RecordingHandler::Reply held = RecordingHandler::ok(project(copyOf("Stale", "Stale")));
  held.gate.emplace();
  // The stale answer is asked for before the save and released after it. Taking it in would put
  // the old title back.
  handler->queued["GET /projects/p1"].push_back(held);
  clock.advance(std::chrono::seconds(2));
  settle();
  ASSERT_TRUE(sheet->polling());

  sheet->editTitle("Edited");
  Json saved = project(copyOf("Edited", "D"));
  handler->queued["PATCH /projects/p1/caption"].push_back(RecordingHandler::ok(saved));
  // Runs to its end with the poll still open, so a save does not wait for a poll.
  EXPECT_TRUE(testing::runTask(sheet->save()));
  held.gate->complete();
  settle();
  EXPECT_EQ(sheet->titleText(), "Edited");
  EXPECT_EQ(sheet->p()["caption"]["title"], "Edited");
  // The dropped reply is not reported as a failed refresh either.
  EXPECT_EQ(sheet->refreshError(), "");
}

TEST_F(CaptionSheet, AFailedPollShowsItsLineUntilTheNextSuccess) {
  Json queued = project();
  queued["caption_status"] = "running";
  auto sheet = open(queued);
  // One failure, then a standing success: polling has to go on after the failure for the line to
  // disappear.
  handler->queued["GET /projects/p1"].push_back(RecordingHandler::failure(500));
  clock.advance(std::chrono::seconds(2));
  settle();
  EXPECT_EQ(sheet->refreshError(), words::kRefreshFailed);
  handler->standing["GET /projects/p1"] = RecordingHandler::ok(queued);
  clock.advance(std::chrono::seconds(2));
  settle();
  EXPECT_EQ(sheet->refreshError(), "");
}

TEST_F(CaptionSheet, SaveSendsTheTrimmedCopyAndTheExpectedCopyOnlyWithAnIntegerRevision) {
  struct Case {
    const char* name;
    Json revision;
    bool expected;
  };
  // The text "3" and the fraction 3.5 count as no revision, just like a missing one. The save
  // still goes out, without the expected copy.
  for (const Case& c : {Case{"integer", 3, true}, Case{"text", "3", false}, Case{"fraction", 3.5, false},
                        Case{"absent", nullptr, false}}) {
    SCOPED_TRACE(c.name);
    handler->calls.clear();
    Json p = project(copyOf("Loaded", "Loaded description"));
    // Null in the case table means that the key itself is removed.
    if (c.revision.is_null()) {
      p.erase("revision");
    } else {
      p["revision"] = c.revision;
    }
    auto sheet = open(p);
    sheet->editTitle("  New title ");
    handler->queued["PATCH /projects/p1/caption"].push_back(
        RecordingHandler::ok(project(copyOf("New title", "Loaded description"))));
    EXPECT_TRUE(testing::runTask(sheet->save()));
    ASSERT_EQ(saves().size(), 1u);
    const Json body = saves()[0].body;
    EXPECT_EQ(body["title"], "New title");
    EXPECT_EQ(body.contains("expected_caption"), c.expected);
    // The expected copy is what the sheet loaded, not what is in the fields now, so the server can
    // tell whether someone else changed it.
    if (c.expected) EXPECT_EQ(body["expected_caption"], copyOf("Loaded", "Loaded description"));
    EXPECT_EQ(sheet->message(), words::kSaved);
    EXPECT_FALSE(sheet->copyDirty());
    // The saved text becomes the new loaded copy; the next save is compared with this one.
    EXPECT_EQ(sheet->loadedCopy(), copyOf("New title", "Loaded description"));
  }
}

// "Saved." speaks of the text as it was saved: a later change to the title or the description
// takes it away, the same text typed again keeps it; the hashtags' note goes with a hashtag edit.
TEST_F(CaptionSheet, ASavedNoteGoesWithTheNextChange) {
  handler->standing["GET /caption/settings"] = RecordingHandler::ok(settings(Json::array()));
  struct Case {
    const char* name;
    std::function<void(CaptionDialog&)> edit;
    bool keeps;
  };
  // The text decides, not the act of typing: entering "New title" again leaves the note true.
  // Hashtags are saved separately, so they do not touch the copy's note.
  const Case cases[] = {
      {"title changed", [](CaptionDialog& d) { d.editTitle("New title!"); }, false},
      {"description changed", [](CaptionDialog& d) { d.editDescription("Another description"); }, false},
      {"same title again", [](CaptionDialog& d) { d.editTitle("New title"); }, true},
      {"a hashtag", [](CaptionDialog& d) { d.editTag1("#fyp"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = open(project(copyOf("Loaded", "Loaded description")));
    sheet->editTitle("New title");
    handler->queued["PATCH /projects/p1/caption"].push_back(
        RecordingHandler::ok(project(copyOf("New title", "Loaded description"))));
    ASSERT_TRUE(testing::runTask(sheet->save()));
    ASSERT_EQ(sheet->message(), words::kSaved);
    c.edit(*sheet);
    EXPECT_EQ(sheet->message() == words::kSaved, c.keeps) << sheet->message().toStdString();
  }

  auto sheet = open(project());
  sheet->editTag1("fyp");
  // The slot was typed as "fyp" and comes back as "#fyp"; the note then belongs to the hashtags,
  // and a change to the other slot removes it.
  handler->queued["PATCH /caption/settings"].push_back(RecordingHandler::ok(settings(Json::array({"#fyp"}))));
  testing::runTask(sheet->saveTags());
  ASSERT_EQ(sheet->message(), words::kTagsSaved);
  sheet->editTag2("#grwm");
  EXPECT_NE(sheet->message(), words::kTagsSaved);
}

TEST_F(CaptionSheet, AFailedSaveKeepsTheEditsAndSaysWhy) {
  struct Case {
    const char* name;
    RecordingHandler::Reply reply;
    QString message;
  };
  // A 409 gets the sheet's own wording in place of the server's "Conflict.", while a 500 shows the
  // server's text. A successful status with a list as its body still counts as a failed save.
  const Case cases[] = {
      {"conflict", RecordingHandler::failure(409, "Conflict."), words::kConflict},
      {"server error", RecordingHandler::failure(500, "The device is busy."), "The device is busy."},
      {"not a map", RecordingHandler::ok(Json::array({1, 2})), words::kBadReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = open(project(copyOf("Loaded", "Loaded description")));
    sheet->editDescription("My edited description");
    handler->queued["PATCH /projects/p1/caption"].push_back(c.reply);
    EXPECT_FALSE(testing::runTask(sheet->save()));
    EXPECT_EQ(sheet->message(), c.message);
    EXPECT_EQ(sheet->descriptionText(), "My edited description");
    EXPECT_TRUE(sheet->copyDirty());
    EXPECT_FALSE(sheet->mayClose());
    // The project snapshot must not take up text that was never stored.
    EXPECT_EQ(sheet->p()["caption"]["description"], "Loaded description");
  }
}

TEST_F(CaptionSheet, FieldsCountUserPerceivedCharactersWhileCopyCountsCodePoints) {
  auto sheet = open(project(copyOf("", "Some description")));
  // 89 letters and an "e" with a combining accent: 90 characters, 91 code points.
  const QString title = QString(89, 'a') + QStringLiteral("e\u0301");
  // 93 characters go in and the field cuts to 90, keeping the accent with its letter. Cutting by
  // code points would have lost the accent.
  sheet->editTitle(title + QStringLiteral("xyz"));
  EXPECT_EQ(sheet->titleText(), title) << "the field stops at 90 characters";
  // True copies the title, false the description. Copying counts code points, and 91 is one too
  // many, so a title that fits the field is refused here.
  sheet->copy(true);
  EXPECT_EQ(sheet->message(), words::kTitleTooLong);
  EXPECT_TRUE(clipboard.writes.empty());

  sheet->editTitle(QStringLiteral("  Short title  "));
  sheet->copy(true);
  EXPECT_EQ(sheet->message(), words::kTitleCopied);
  ASSERT_EQ(clipboard.writes.size(), 1u);
  EXPECT_EQ(clipboard.writes[0], "Short title");

  // One write has already succeeded, so the next one is refused.
  clipboard.refuseAfter = 1;
  sheet->copy(false);
  EXPECT_EQ(sheet->message(), words::kClipboardFailed);
  // Blank text returns before the clipboard is tried, which leaves the earlier message standing.
  sheet->editDescription("   ");
  sheet->copy(false);
  EXPECT_EQ(sheet->message(), words::kClipboardFailed) << "an empty field copies nothing";
}

TEST_F(CaptionSheet, ClosingWithEditsAsksAndEachAnswerDoesWhatItSays) {
  auto sheet = open(project(copyOf("Saved title", "Saved description")));
  QSignalSpy closed(sheet.get(), &CaptionDialog::closeRequested);
  sheet->editTitle("Unsaved");

  // Closing with unsaved edits asks first. The answer is an empty string for going on editing,
  // "save" or "discard".
  sheet->pressClose();
  EXPECT_TRUE(sheet->confirming());
  sheet->answerConfirmation("");
  settle();
  EXPECT_FALSE(sheet->confirming());
  EXPECT_EQ(closed.count(), 0) << "Keep editing";
  EXPECT_EQ(sheet->titleText(), "Unsaved");

  // The save behind "Save & close" fails, and closing now would lose the edits.
  handler->queued["PATCH /projects/p1/caption"].push_back(RecordingHandler::failure(409));
  sheet->pressClose();
  sheet->answerConfirmation("save");
  settle();
  EXPECT_EQ(closed.count(), 0) << "a failing Save & close stays open";
  EXPECT_EQ(sheet->message(), words::kConflict);

  sheet->pressClose();
  sheet->answerConfirmation("discard");
  settle();
  EXPECT_EQ(closed.count(), 1);
  // Discarding hands back the project as it was loaded.
  EXPECT_EQ(sheet->p()["caption"]["title"], "Saved title") << "the snapshot without the edits";
}

TEST_F(CaptionSheet, ARefusedPopAsksOnceHoweverOftenItIsRepeated) {
  auto sheet = open(project(copyOf("T", "D")));
  EXPECT_TRUE(sheet->requestPop()) << "nothing unsaved: the pop goes ahead";
  sheet->editTitle("Unsaved");
  QSignalSpy changed(sheet.get(), &CaptionDialog::changed);
  // A refused pop schedules the close and returns false at once. Two refusals before the event
  // loop runs must lead to one question, and another while it is showing must not add a second.
  EXPECT_FALSE(sheet->requestPop());
  EXPECT_FALSE(sheet->requestPop());
  EXPECT_FALSE(sheet->confirming()) << "the close runs after the current task";
  settle();
  EXPECT_TRUE(sheet->confirming());
  EXPECT_FALSE(sheet->requestPop());
  settle();
  // The close is still waiting for its answer when the sheet is destroyed.
  EXPECT_TRUE(sheet->confirming());
  // Dropping the sheet while it asks ends the question quietly.
  sheet.reset();
}

TEST_F(CaptionSheet, SuggestionsPutThePresetsFirstAndTheFirstWrittenFormWins) {
  // "#FYP" in the bank and the fixed "#fyp" are the same tag apart from case. The bank comes
  // first, so its spelling is the one offered.
  handler->standing["GET /caption/settings"] = RecordingHandler::ok(settings(Json::array(), Json::array({"#FYP", "#gymtok"})));
  auto sheet = open(project());
  const QStringList tags = sheet->suggestedTags();
  EXPECT_EQ(tags.mid(0, 3), (QStringList{"#FYP", "#gymtok", "#creatorsearchinsights"}));
  EXPECT_EQ(tags.size(), 8) << "the fixed #fyp is not offered twice";
  EXPECT_FALSE(tags.contains("#fyp"));

  // The two lists are missing altogether, which must read as empty lists and not as an error.
  handler->standing["GET /caption/settings"] = RecordingHandler::ok(Json::object());
  auto plain = open(project());
  EXPECT_EQ(plain->suggestedTags(), fixedHashtagSuggestions()) << "settings without lists";
}

TEST_F(CaptionSheet, ChipsFillTheFirstEmptySlotClearTheirOwnAndWaitWhenBothAreFull) {
  auto sheet = open(project());
  // Fills the first slot, so the chip has to go into the second.
  sheet->editTag1("mine");
  sheet->chooseTag("#viral");
  EXPECT_EQ(sheet->tag2Text(), "#viral");
  EXPECT_TRUE(sheet->hasTag("#viral"));
  for (const QVariant& v : sheet->tagChips()) {
    const QVariantMap chip = v.toMap();
    // With both slots full, a chip remains usable if its own tag is in a slot, because pressing it
    // again clears that slot. The others say why they wait.
    const bool held = chip["tag"] == "#viral";
    EXPECT_EQ(chip["enabled"].toBool(), held) << chip["tag"].toString().toStdString();
    if (!held) EXPECT_EQ(chip["reason"], words::kSlotsFull);
  }
  sheet->chooseTag("#fyp");
  EXPECT_EQ(sheet->tag1Text(), "mine") << "full slots change nothing";
  // Clears the slot that holds the tag and leaves "mine" alone.
  sheet->chooseTag("#viral");
  EXPECT_EQ(sheet->tag2Text(), "");
  EXPECT_TRUE(sheet->tagsDirty());
}

TEST_F(CaptionSheet, SavingSlotsNormalisesThemAndPutsThemAtTheHeadOfTheBank) {
  Json bank = Json::array();
  // Fills the bank to 50 entries, so adding one at the head has to push one off the end.
  for (int i = 0; i < 50; ++i) bank.push_back("#preset" + std::to_string(i));
  handler->standing["GET /caption/settings"] = RecordingHandler::ok(settings(Json::array(), bank));
  auto sheet = open(project());
  // "fyp" and "#FYP" become the same tag once normalised. One is sent, and after the save the
  // second slot is empty.
  sheet->editTag1("fyp");
  sheet->editTag2("#FYP");
  // A reply without a bank keeps the one that was sent.
  handler->queued["PATCH /caption/settings"].push_back(RecordingHandler::ok(Json{{"custom_tags", Json::array({"#fyp"})}}));
  testing::runTask(sheet->saveTags());
  auto sent = handler->callsTo("PATCH", "/caption/settings");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body["custom_tags"], Json::array({"#fyp"}));
  // #fyp plus the 50 presets makes 51, cut back to 50.
  EXPECT_EQ(sent[0].body["tag_bank"].size(), 50u);
  EXPECT_EQ(sent[0].body["tag_bank"][0], "#fyp");
  EXPECT_EQ(sheet->tag1Text(), "#fyp");
  EXPECT_EQ(sheet->tag2Text(), "");
  EXPECT_EQ(sheet->message(), words::kTagsSaved);
  EXPECT_FALSE(sheet->tagsDirty());

  // The last reply had no bank, so this save builds on the one sent before: #first, #second, #fyp,
  // then #preset0 at index 3, which puts #preset46 at index 49.
  sheet->editTag1("#first");
  sheet->editTag2("second");
  handler->queued["PATCH /caption/settings"].push_back(RecordingHandler::ok(settings(Json::array({"#first", "#second"}))));
  testing::runTask(sheet->saveTags());
  sent = handler->callsTo("PATCH", "/caption/settings");
  ASSERT_EQ(sent.size(), 2u);
  const Json saved = sent[1].body["tag_bank"];
  ASSERT_EQ(saved.size(), 50u);
  EXPECT_EQ(saved[0], "#first");
  EXPECT_EQ(saved[1], "#second");
  EXPECT_EQ(saved[2], "#fyp");
  EXPECT_EQ(saved[49], "#preset46");
}

TEST_F(CaptionSheet, AFailedSlotSaveKeepsWhatWasTyped) {
  struct Case {
    const char* name;
    const char* slot;
    // Empty where the save must stop before a request is made, so there is no reply to queue.
    std::optional<RecordingHandler::Reply> reply;
    std::size_t sent;
  };
  // The slot is checked before sending. After sending, custom tags that are not a list, or not
  // text, are treated as a failure although the status was a success.
  const Case cases[] = {
      {"two words in a slot", "#two words", std::nullopt, 0},
      {"custom tags not a list", "#good",
       RecordingHandler::ok(Json{{"custom_tags", "#good"}, {"tag_bank", Json::array()}}), 1},
      {"custom tags not text", "#good", RecordingHandler::ok(settings(Json::array({1}))), 1},
      {"server error", "#good", RecordingHandler::failure(500, "Settings are busy."), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler->calls.clear();
    auto sheet = open(project());
    sheet->editTag1(c.slot);
    if (c.reply) handler->queued["PATCH /caption/settings"].push_back(*c.reply);
    testing::runTask(sheet->saveTags());
    EXPECT_EQ(handler->callsTo("PATCH", "/caption/settings").size(), c.sent);
    // The slot keeps the text exactly as typed, so the creator can correct it or press save again.
    EXPECT_EQ(sheet->tag1Text(), c.slot);
    EXPECT_TRUE(sheet->tagsDirty());
    EXPECT_NE(sheet->message(), words::kTagsSaved);
    EXPECT_FALSE(sheet->busy());
  }
}

TEST_F(CaptionSheet, EditedSlotsAreSavedBeforeTheGenerateRequestIsBuilt) {
  auto sheet = open(project());
  sheet->chooseTag("#viral");
  // The hashtags are saved as the first step of generating. If that fails, the copy request must
  // not be built from slots that were never stored.
  handler->queued["PATCH /caption/settings"].push_back(RecordingHandler::failure(500, "Settings are busy."));
  testing::runTask(sheet->generate());
  EXPECT_TRUE(generates().empty());
  EXPECT_EQ(sheet->message(), "Settings are busy.");
  EXPECT_FALSE(sheet->pendingRequest()) << "a step before the request keeps no body";

  handler->queued["PATCH /caption/settings"].push_back(RecordingHandler::ok(settings(Json::array({"#viral"}))));
  handler->queued["POST /projects/p1/caption/generate"].push_back(RecordingHandler::ok(project()));
  testing::runTask(sheet->generate());
  // The load on opening, the refused save, the second save and the generate request, in that
  // order.
  ASSERT_EQ(handler->calls.size(), 4u);
  EXPECT_EQ(handler->calls[2].path, "/caption/settings");
  EXPECT_EQ(handler->calls[3].path, "/projects/p1/caption/generate");
}

TEST_F(CaptionSheet, TheGenerateLabelNamesWhereItsRequestWouldRun) {
  auto sheet = open(project());
  EXPECT_TRUE(sheet->generateDestination().isEmpty()) << "no resolver: no badge";
  std::vector<QString> asked;
  // The resolver is given the path the request would use and answers with a name and a detail for
  // the label.
  sheet->setDestinationResolver([&asked](const QString& path) -> std::optional<KorvelActionDestination> {
    asked.push_back(path);
    return KorvelActionDestination{"Studio Mac", "Runs on your Mac at home."};
  });
  EXPECT_EQ(sheet->generateDestination(), "Studio Mac");
  EXPECT_EQ(sheet->generateDestinationDetail(), "Runs on your Mac at home.");
  // The last path is checked and not the number of calls, since reading the label may ask more
  // than once.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), "/projects/p1/caption/generate");

  // A destination without a name has nothing to show, so it is treated like no answer.
  sheet->setDestinationResolver([](const QString&) { return std::optional(KorvelActionDestination{}); });
  EXPECT_TRUE(sheet->generateDestination().isEmpty()) << "an empty name counts as none";
}

TEST(CaptionSheetLayout, ScrollsAsOneWhenShortOrWithEnlargedText) {
  // Either reason is enough. A height of 420 is still roomy and 419.9 is not; text of size 14 may
  // grow to 21, one and a half times, before the sheet turns compact.
  struct Case {
    double height, scaledFourteen;
    bool compact;
  } cases[] = {{419.9, 14, true}, {420, 14, false}, {800, 21, false}, {800, 21.5, true}, {300, 28, true}};
  for (const auto& c : cases)
    EXPECT_EQ(captionSheetCompact(c.height, c.scaledFourteen), c.compact) << c.height << " " << c.scaledFourteen;
}

}  // namespace
}  // namespace korvel
