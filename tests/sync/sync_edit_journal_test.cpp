/*
 * Checks the edit journal along its whole path. journalEdits turns the difference between two
 * project versions into events, prepareEditJournal merges those into the store about to be
 * written, validateJournalEvent checks the form sent to another device, and applyJournalEdit
 * replays one event on a copy there. Revisions tie the steps together: an event names the revision
 * it started from and the one it must produce, and is refused where the result would differ. The
 * tests start from a small fixture project and alter just what they need.
 */
#include "sync/sync_edit_journal.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/json_values.h"
#include "support/fake_clock.h"
#include "sync/project_records.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// The last parameter lands in the layer's rotation, not in its "x" position, so draft(3, "a.png",
// 7) differs from the fixture's draft in that one number. The first two must match the slide's
// overlay revision and asset for a changed draft to be journaled.
Json draft(int baseRevision, const std::string& source, int x = 1) {
  return Json{{"version", 1}, {"revision", 2}, {"base_revision", baseRevision}, {"source_asset", source},
              {"request_id", "r1"}, {"layers", Json::array({Json{{"callout_id", "callout-1"}, {"text", "Soft"}, {"x", 0.5}, {"y", 0.5},
                                              {"width", 0.25}, {"size", 0.05}, {"rotation", x}}})}};
}

// Slide s1 is consistent on purpose: its draft is based on overlay revision 3 and on a.png,
// exactly what the slide holds. Slide s2 has neither overlay nor asset. A fresh value is built on
// each call, so a test can alter its copy without affecting the "before" side.
Json project() {
  return Json{{"id", "p1"},
              {"name", "Trip"},
              {"style", "clean"},
              {"slides", Json::array({Json{{"id", "s1"}, {"status", "complete"}, {"asset", "a.png"}, {"title", "Dock"},
                                           {"overlay", Json{{"revision", 3}}}, {"overlay_draft", draft(3, "a.png")}},
                                      Json{{"id", "s2"}, {"status", "draft"}, {"prompt", "Pier"}}})}};
}

// Keeps the order and number of events, so comparing with a list also catches an extra or repeated
// event.
std::vector<std::string> fields(const Json& events) {
  std::vector<std::string> out;
  for (const Json& e : events) out.push_back(e["field"].get<std::string>());
  return out;
}

TEST(JournalEdits, WhichWritesMakeEvents) {
  // With no earlier version there is nothing to compare, so the result is an empty array, not
  // null.
  EXPECT_EQ(journalEdits(nullptr, project()), Json::array()) << "a first write";
  // change is a plain function pointer, so the lambdas below can't capture anything. An empty
  // fields list means the write must produce no event.
  struct Case {
    const char* name;
    void (*change)(Json&);
    std::vector<std::string> fields;
  };
  // Several slide or project fields are compared one by one, and a removed field counts as a
  // change just like a new one. Setting approved alone already gives slide_metadata.
  const Case cases[] = {
      {"nothing", [](Json&) {}, {}},
      {"name", [](Json& p) { p["name"] = "Lake"; }, {"name"}},
      {"style removed", [](Json& p) { p.erase("style"); }, {"style"}},
      {"hands allowed", [](Json& p) { p["allow_hands"] = true; }, {"allow_hands"}},
      {"title and approval", [](Json& p) { p["slides"][1]["approved"] = true; }, {"slide_metadata"}},
      {"draft moved", [](Json& p) { p["slides"][0]["overlay_draft"] = draft(3, "a.png", 7); }, {"slide_overlay_draft"}},
      {"draft with a new photo",
       [](Json& p) {
         // The new draft fits the new photo, yet no draft event is made, because the slide's asset
         // changed in the same write.
         p["slides"][0]["asset"] = "b.png";
         p["slides"][0]["overlay_draft"] = draft(3, "b.png", 7);
       },
       {}},
      {"draft for another overlay revision", [](Json& p) { p["slides"][0]["overlay_draft"] = draft(2, "a.png", 7); }, {}},
      {"slides reordered, name changed",
       [](Json& p) {
         // The new array is built from copies before it is assigned, so the swap doesn't read
         // overwritten slides. Reordering makes no event itself and doesn't suppress the one for
         // the name.
         p["slides"] = Json::array({p["slides"][1], p["slides"][0]});
         p["name"] = "Lake";
       },
       {"name"}},
      {"a slide added", [](Json& p) { p["slides"].push_back(Json{{"id", "s3"}}); }, {}},
      {"unjournaled fields only", [](Json& p) { p["caption"] = "x", p["slides"][0]["status"] = "complete"; }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json changed = project();
    c.change(changed);
    EXPECT_EQ(fields(journalEdits(project(), changed)), c.fields);
  }
  // A removed field is shown by its absence: "before" holds the old value and "after" is an empty
  // object rather than a null.
  Json removed = project();
  removed.erase("style");
  const Json event = journalEdits(project(), removed)[0];
  EXPECT_EQ(event["before"], Json({{"style", "clean"}}));
  EXPECT_EQ(event["after"], Json::object());
  EXPECT_TRUE(isLowerHex(event["id"], 32));
  // The validator expects the sent form, which names its origin, so the lambda adds one to a copy
  // of the event first.
  EXPECT_NO_THROW(validateJournalEvent([&] {
    Json wire = event;
    wire["origin"] = "dev:p1";
    return wire;
  }()));
}

TEST(ApplyJournalEdit, OneEventReproducesItsTarget) {
  // The clock must be installed before the edit is applied, since "updated" is compared with a
  // fixed time further down.
  testing::FakeClock clock;
  testing::ScopedAppClock scoped(clock);
  Json edited = project();
  edited["name"] = "Lake";
  const Json event = journalEdits(project(), edited)[0];
  EXPECT_EQ(event["base_revision"], projectRevision(project()));
  EXPECT_EQ(event["target_revision"], projectRevision(edited));

  // The other device holds a received copy, unchanged since it arrived under the sender's revision;
  // relayed by another receiver, it lists that revision among its ancestors too.
  Json copy = project();
  copy["id"] = "q7";
  copy["_network_origin"] = "dev:p1";
  copy["_network_revision"] = projectRevision(project());
  // Hashing the copy itself records that its content is still what arrived. A later change to its
  // name, for instance, would make the two differ.
  copy["_network_received_hash"] = projectRevision(copy);
  // The event's base is listed here and the edit still applies, because the annotations above show
  // the copy is still at that revision. Without them, an ancestor equal to the base blocks the
  // edit, as a case in the next test shows.
  copy["_network_ancestors"] = Json::array({std::string(64, 'a'), projectRevision(project())});
  const Json applied = applyJournalEdit(copy, event);
  // A refused edit comes back as null, so the test stops here rather than index into it.
  ASSERT_TRUE(applied.is_object());
  // The applied copy carries "updated" and the network annotations while the sender's project does
  // not, yet both hash alike. projectRevision must therefore leave those keys out, or no received
  // edit could reach its target.
  EXPECT_EQ(projectRevision(applied), event["target_revision"]);
  EXPECT_EQ(applied["name"], "Lake");
  EXPECT_EQ(applied["updated"], 1'800'000'000.0);
  // The base revision was in the list already and must not be added a second time.
  EXPECT_EQ(applied["_network_ancestors"], Json::array({std::string(64, 'a'), projectRevision(project())}));
  EXPECT_EQ(applied["_network_revision"], copy["_network_revision"]) << "annotations stay";
  EXPECT_EQ(copy["name"], "Trip") << "the argument is untouched";
}

TEST(ApplyJournalEdit, EventsThatDoNotApply) {
  Json edited = project();
  edited["name"] = "Lake";
  edited["slides"][0]["title"] = "Quay";
  // One write that changes two fields gives two events with the same base and the same target.
  // Applying just the name leaves the title at "Dock", so the hash misses the target and the edit
  // is refused; the title alone fails the same way.
  const Json events = journalEdits(project(), edited);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["base_revision"], events[1]["base_revision"]);
  EXPECT_EQ(events[0]["target_revision"], events[1]["target_revision"]);
  EXPECT_TRUE(applyJournalEdit(project(), events[0]).is_null()) << "either alone cannot reach the target";
  EXPECT_TRUE(applyJournalEdit(project(), events[1]).is_null());

  // A write with a single change gives an event that can reach its target alone. The last check of
  // this test applies it to the untouched project, which shows that the refusals come from the
  // cases' changes.
  Json renamed = project();
  renamed["name"] = "Lake";
  const Json event = journalEdits(project(), renamed)[0];
  struct Case {
    const char* name;
    void (*change)(Json&);
  };
  // The first three cases leave the name at "Trip", so it is the state of the project that blocks
  // the edit. In the fourth the current value "Sea" no longer equals the event's "before".
  const Case cases[] = {
      {"running work", [](Json& p) { p["slides"][1]["status"] = "running"; }},
      {"executed elsewhere", [](Json& p) { p["_network_execution"] = Json{{"id", "mac"}}; }},
      {"media arriving", [](Json& p) { p["_network_media_pending"] = true; }},
      {"another current value", [](Json& p) { p["name"] = "Sea"; }},
      {"base among ancestors",
       [](Json& p) { p["_network_ancestors"] = Json::array({projectRevision(project())}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json p = project();
    c.change(p);
    EXPECT_TRUE(applyJournalEdit(p, event).is_null());
  }
  // Without a target the result can't be verified, so the edit is refused even though base and
  // value match.
  Json noTarget = event;
  noTarget.erase("target_revision");
  EXPECT_TRUE(applyJournalEdit(project(), noTarget).is_null());
  EXPECT_TRUE(applyJournalEdit(project(), event).is_object());
}

TEST(ApplyJournalEdit, SlideDraftEvent) {
  Json moved = project();
  moved["slides"][0]["overlay_draft"] = draft(3, "a.png", 9);
  const Json event = journalEdits(project(), moved)[0];
  const Json applied = applyJournalEdit(project(), event);
  ASSERT_TRUE(applied.is_object());
  EXPECT_EQ(applied["slides"][0]["overlay_draft"]["layers"][0]["rotation"], 9);
  // The draft was made for a.png. On a slide that now shows b.png it must not be applied.
  Json otherPhoto = project();
  otherPhoto["slides"][0]["asset"] = "b.png";
  EXPECT_TRUE(applyJournalEdit(otherPhoto, event).is_null());
}

TEST(PrepareEditJournal, JournalsWritesButNotAppliedEdits) {
  // The stored side plays the last saved state and next the state about to be written;
  // prepareEditJournal changes next in place.
  const Json storedOutbox{{"e1", Json{{"field", "name"}, {"project_id", "p1"}}}};
  Json stored{{"projects", Json{{"p1", project()}}},
              {"edit_outbox", storedOutbox},
              {"edit_inbox", Json{{"i1", Json{{"field", "name"}}}}},
              {"edit_receipts", Json{{"peer-a", Json::array({"e0", "e1"})}, {"peer-b", Json::array({"e0"})}}},
              {"edit_applied", Json::object()}};
  Json next = stored;
  next["projects"]["p1"]["name"] = "Lake";
  next["projects"]["p2"] = project();  // new here: no events
  // The new state lacks e1 and i1, which are still stored. Both must survive the write, so entries
  // are merged with the stored ones: e1 plus the new event, and i1 plus i2.
  next["edit_outbox"] = Json::object();
  next["edit_inbox"] = Json{{"i2", Json{{"field", "style"}}}};
  next["edit_receipts"] = Json{{"peer-a", Json::array({"e1", "e2"})}};
  prepareEditJournal(stored, next);
  ASSERT_EQ(next["edit_outbox"].size(), 2u);
  // Takes the second entry, so it relies on the stored e1 coming first in iteration order. The
  // reference points into next, whose outbox must stay unchanged while it is used.
  const Json& made = std::next(next["edit_outbox"].begin()).value();
  EXPECT_EQ(made["field"], "name");
  EXPECT_EQ(made["project_id"], "p1");
  EXPECT_EQ(made["after"], Json({{"name", "Lake"}}));
  EXPECT_EQ(next["edit_inbox"].size(), 2u);
  // Receipts of events the outbox no longer holds are not kept.
  EXPECT_EQ(next["edit_receipts"], Json::parse(R"({"peer-a":["e1"],"peer-b":[]})"));

  // Device B applies that event to its copy and saves it: the write is the received edit, not a new one.
  Json wire = made;
  // The project id belongs to the outbox entry; the sent form names its origin instead.
  wire.erase("project_id");
  wire["origin"] = "dev:p1";
  Json storedB{{"projects", Json{{"k", project()}}}};
  Json nextB = storedB;
  nextB["projects"]["k"] = applyJournalEdit(project(), wire);
  ASSERT_TRUE(nextB["projects"]["k"].is_object());
  // The inbox holds the event and edit_applied maps its id to the local project "k". Together with
  // a project that equals the event's result, this marks the write as received; otherwise B would
  // journal the same edit as its own.
  nextB["edit_inbox"] = Json{{made["id"].get<std::string>(), wire}};
  nextB["edit_applied"] = Json{{made["id"].get<std::string>(), "k"}};
  prepareEditJournal(storedB, nextB);
  EXPECT_EQ(nextB["edit_outbox"], Json::object());

  // The same change applied to another project, or an edit that differs, is journaled.
  Json nextC = storedB;
  // The inbox and applied marks are the same as before, but the name is "Sea" where the event says
  // "Lake". The marks alone must not hide a local edit.
  nextC["projects"]["k"]["name"] = "Sea";
  nextC["edit_inbox"] = nextB["edit_inbox"];
  nextC["edit_applied"] = nextB["edit_applied"];
  prepareEditJournal(storedB, nextC);
  EXPECT_EQ(nextC["edit_outbox"].size(), 1u);
}

// What every peer confirmed leaves the outbox (a draft event stays: pushed copies are checked against
// it), a received event applied by an earlier write leaves the inbox, and both stay within their bound.
TEST(PrepareEditJournal, TrimsWhatEveryPeerConfirmedAndBoundsTheRest) {
  Json outbox = Json::object();
  for (const char* id : {"e1", "e2", "e3"}) outbox[id] = Json{{"id", id}, {"field", "name"}, {"project_id", "p1"}};
  outbox["d1"] = Json{{"id", "d1"}, {"field", "slide_overlay_draft"}, {"project_id", "p1"}};
  // e1 and d1 are confirmed by both peers, e2 by peer-a alone and e3 by none, so e2, e3 and d1
  // remain. The new state equals the stored one, which shows that trimming needs no project
  // change.
  Json stored{{"projects", Json{{"p1", project()}}},
              {"edit_outbox", outbox},
              {"edit_inbox", Json{{"i1", Json{{"field", "name"}}}, {"i2", Json{{"field", "style"}}}}},
              {"edit_receipts", Json{{"peer-a", Json::array({"e1", "e2", "d1"})}, {"peer-b", Json::array({"e1", "d1"})}}},
              {"edit_applied", Json{{"i1", "p1"}}}};
  Json next = stored;
  prepareEditJournal(stored, next);
  EXPECT_EQ(next["edit_outbox"].size(), 3u);
  EXPECT_FALSE(next["edit_outbox"].contains("e1")) << "both peers have it";
  EXPECT_TRUE(next["edit_outbox"].contains("e2")) << "peer-b has not confirmed it";
  EXPECT_TRUE(next["edit_outbox"].contains("d1"));
  EXPECT_EQ(next["edit_receipts"], Json::parse(R"({"peer-a":["e2","d1"],"peer-b":["d1"]})"));
  EXPECT_FALSE(next["edit_inbox"].contains("i1")) << "applied by an earlier write";
  EXPECT_TRUE(next["edit_inbox"].contains("i2"));

  Json many = Json::object();
  for (std::size_t i = 0; i < kMaxJournalEntries + 10; ++i)
    many["x" + std::to_string(i)] = Json{{"id", "x" + std::to_string(i)}, {"field", "name"}, {"project_id", "p1"}};
  // There are no receipts here, so only the limit can shrink the outbox. Dropping x0 to x9 depends
  // on insertion order: sorted by key, x10 would come right after x1.
  Json full{{"projects", Json::object()}, {"edit_outbox", many}, {"edit_inbox", many}};
  Json written = full;
  prepareEditJournal(full, written);
  EXPECT_EQ(written["edit_outbox"].size(), kMaxJournalEntries);
  EXPECT_EQ(written["edit_inbox"].size(), kMaxJournalEntries);
  EXPECT_FALSE(written["edit_outbox"].contains("x9")) << "the oldest go first";
  EXPECT_TRUE(written["edit_outbox"].contains("x10"));
}

TEST(ValidateJournalEvent, Checks) {
  // A null target_revision passes validation, although applyJournalEdit refuses an event that has
  // no target.
  const Json good{{"id", std::string(32, 'a')}, {"origin", "dev:p1"}, {"field", "slide_metadata"}, {"slide_id", "s1"},
                  {"before", Json{{"title", "A"}}}, {"after", Json{{"title", "B"}, {"approved", true}}},
                  {"base_revision", std::string(64, 'b')}, {"target_revision", nullptr}};
  EXPECT_NO_THROW(validateJournalEvent(good));
  const auto with = [&](const char* key, Json value) {
    Json e = good;
    e[key] = std::move(value);
    return e;
  };
  // Changing the field to a project field takes three more steps: the slide id must go, and both
  // value maps may hold only that field's key. The empty "after" stands for a removed name.
  Json noSlide = with("field", "name");
  noSlide.erase("slide_id");
  noSlide["before"] = Json{{"name", "A"}};
  noSlide["after"] = Json::object();
  EXPECT_NO_THROW(validateJournalEvent(noSlide));
  Json draftEvent = with("field", "slide_overlay_draft");
  draftEvent["before"] = Json::object();
  draftEvent["after"] = Json{{"overlay_draft", draft(0, "a.png")}};
  EXPECT_NO_THROW(validateJournalEvent(draftEvent));

  struct Case {
    const char* name;
    Json event;
    const char* message;
  };
  // A missing draft is written as an empty map, as in "before" above; an explicit null is an
  // error.
  Json nullDraft = draftEvent;
  nullDraft["after"]["overlay_draft"] = nullptr;
  Json badDraft = draftEvent;
  badDraft["after"]["overlay_draft"]["version"] = 2;
  // Each case spoils one part of a valid event, and the message tells which check refused it. The
  // byte 0xFF never occurs in UTF-8, and it is reported as an invalid event, not as an invalid
  // value.
  const Case cases[] = {
      {"unknown key", with("note", 1), "Invalid edit event."},
      {"short id", with("id", std::string(31, 'a')), "Invalid edit event."},
      {"empty origin", with("origin", ""), "Invalid edit event."},
      {"long origin", with("origin", std::string(257, 'o')), "Invalid edit event."},
      {"unknown field", with("field", "caption"), "Invalid edit event."},
      {"upper-case revision", with("target_revision", std::string(64, 'B')), "Invalid edit revision."},
      {"slide id on a project field", with("field", "style"), "Invalid slide identity."},
      {"no slide id", with("slide_id", nullptr), "Invalid slide identity."},
      {"other key in values", with("before", Json{{"name", "A"}}), "Invalid edit value."},
      {"values not a map", with("after", Json::array()), "Invalid edit value."},
      {"approval not a boolean", with("after", Json{{"approved", "yes"}}), "Invalid edit value."},
      {"null title", with("after", Json{{"title", nullptr}}), "Invalid edit value."},
      {"long title", with("after", Json{{"title", std::string(20001, 't')}}), "Invalid edit value."},
      {"null draft", nullDraft, "Invalid draft value."},
      {"invalid draft", badDraft, "Invalid saved text draft."},
      {"text that is not UTF-8", with("after", Json{{"title", std::string("\xFF")}}), "Invalid edit event."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      validateJournalEvent(c.event);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const FormatException& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace korvel
