/*
 * Feeds small JSON records to the functions that date, identify, group, label and search projects,
 * and compares the answers. project() parses one record, listOf() wraps several into a ProjectList
 * in the given order, and idsOf() reduces a result to its ids so that its order can be compared at
 * once. Lists hold references to records, so some tests compare the references too, to show that
 * sorting, grouping and filtering hand back the same records. The date test runs in a fixed time
 * zone, since a date without an offset is read as local time.
 */
#include "library/project_library.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <ctime>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Text that is not valid JSON throws here, so a mistyped record fails its test instead of passing
// as an empty one.
Json project(const char* text) { return Json::parse(text); }

// Keeps the order of the arguments, which the tests on ties and on identical records depend on.
ProjectList listOf(std::initializer_list<const char*> records) {
  std::vector<ProjectRef> out;
  for (const char* r : records) out.push_back(makeProject(project(r)));
  return makeProjectList(std::move(out));
}

std::vector<std::string> idsOf(const ProjectList& list) {
  std::vector<std::string> ids;
  for (const ProjectRef& p : *list) ids.push_back(text(*p, "id"));
  return ids;
}

// Local time without an offset depends on the zone: pin one without daylight saving (UTC+3).
class PinnedZone : public ::testing::Test {
  // The sign in this notation counts westwards, so -3 means three hours ahead of UTC.
  testing::ScopedTimeZone zone_{"KVL-3"};
};

TEST_F(PinnedZone, CreatedTimeReadsEachForm) {
  struct Case {
    const char* record;
    double seconds;
  };
  // 1714550400 is 2024-05-01 08:00 UTC. A value in milliseconds is brought down to seconds.
  // Without an offset, 10:00 in this zone is 07:00 UTC, or 1714546800, and midnight is 21:00 UTC
  // of the day before. With an offset of +01:30, 09:30:00,5 is half a second past 08:00 UTC. A
  // creation time that is zero, negative or unreadable gives way to `updated`, and if that is no
  // use either the result is 0.
  const std::vector<Case> cases = {
      {R"({"created":1714550400})", 1714550400},
      {R"({"created":1714550400000})", 1714550400},
      {R"({"created":" 1714550400 "})", 1714550400},
      {R"({"created":"1714550400.5"})", 1714550400.5},
      {R"({"created":"2024-05-01T10:00:00+02:00"})", 1714550400},
      {R"({"created":"2024-05-01T08:00:00Z"})", 1714550400},
      {R"({"created":"2024-05-01T08:00:00.250Z"})", 1714550400.25},
      {R"({"created":"2024-05-01 10:00:00"})", 1714546800},  // local time, UTC+3
      {R"({"created":"2024-05-01"})", 1714510800},           // local midnight
      {R"({"created":0,"updated":5})", 5},
      {R"({"created":-3,"updated":"nonsense"})", 0},
      {R"({"created":{"at":5},"updated":[5]})", 0},
      {R"({"created":"0"})", 0},
      {R"({"created":"2024-05-01T10:00+0200"})", 1714550400},
      {R"({"created":"2024-05-01T09:30:00,5+01:30"})", 1714550400.5},
      // Not ISO 8601 dates: no time stamp, so `updated` decides.
      {R"({"created":"2024-03-05T25:00:00","updated":7})", 7},
      {R"({"created":"2024-03-05 at noon","updated":7})", 7},
      {R"({"created":"2024.03.05","updated":7})", 7},
      {R"({"created":"2024/03/05","updated":7})", 7},
      {R"({"created":"2024-02-30","updated":7})", 7},
      {R"({"created":"2024-05-01T10:00:00+5","updated":7})", 7},
      {R"({"created":"2024-05-01T10:00:00Zulu","updated":7})", 7},
      {R"({"name":"neither"})", 0},
  };
  for (const auto& c : cases) {
    // Names the record in a failure message, since the loop has a single assertion for the whole
    // table.
    SCOPED_TRACE(c.record);
    EXPECT_DOUBLE_EQ(projectCreatedTime(project(c.record)), c.seconds);
  }
}

TEST(ProjectLibrary, RecencyIsByCreationAndStable) {
  // Records a and c tie at 10 and keep their order, although c was updated later. Record d has no
  // time, counts as 0 and comes last.
  const ProjectList list = listOf({R"({"id":"a","created":10})", R"({"id":"b","created":20,"updated":1})",
                                   R"({"id":"c","created":10,"updated":99})", R"({"id":"d"})"});
  const ProjectList recent = recentProjects(list);
  EXPECT_EQ(idsOf(recent), (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ((*recent)[0], (*list)[1]) << "the same records, not copies";
}

TEST(ProjectLibrary, LogicalIdentity) {
  // The sources are tried in turn: the logical origin, the origin, then the home id joined to the
  // project id. Text is trimmed, and a source that is blank or not text is passed over.
  EXPECT_EQ(logicalProjectIdentity(project(R"({"id":"p1","_network_logical_origin":" abc ","_network_origin":"o"})")), "abc");
  EXPECT_EQ(logicalProjectIdentity(project(R"({"id":"p1","_network_logical_origin":"  ","_network_origin":" o "})")), "o");
  EXPECT_EQ(logicalProjectIdentity(project(R"({"id":"p1","_network_logical_origin":5,"project_home":{"id":"home-1"}})")),
            "home-1:p1");
  // An empty home id counts as no home, so the prefix becomes "local". A numeric project id is
  // written as text, as in "local:7".
  EXPECT_EQ(logicalProjectIdentity(project(R"({"id":"p1","project_home":{"id":""}})")), "local:p1");
  EXPECT_EQ(logicalProjectIdentity(project(R"({"id":"p1"})")), "local:p1");
  EXPECT_EQ(logicalProjectIdentity(project(R"({"id":7})")), "local:7");
}

TEST(ProjectLibrary, GroupsJoinVersionsBestFirst) {
  // The first four records share an origin and form one group; q has none and stands alone. The
  // second p1 has more photos than the first but is older, so it is dropped before the versions
  // are ranked.
  const ProjectList list = listOf({
      R"({"id":"p1","created":30,"_network_origin":"x","slides":[{"asset":"a"}]})",
      R"({"id":"p1","created":20,"_network_origin":"x","slides":[{"asset":"a"},{"asset":"b"}]})",
      R"({"id":"c1","created":25,"_network_origin":"x","_network_conflict":true,"slides":[{"asset":"a"}]})",
      R"({"id":"c2","created":40,"_network_origin":"x","slides":[{"asset":"a","overlay":{}}]})",
      R"({"id":"q","created":35})",
  });
  const auto groups = recentProjectGroups(list);
  ASSERT_EQ(groups.size(), 2u);
  // x's newest member (c2, 40) comes before q (35); the older p1 is dropped, the newer kept.
  EXPECT_EQ(idsOf(groups[0]), (std::vector<std::string>{"c2", "p1", "c1"}));
  // Both copies have the id p1, so the reference is compared to show that the one created at 30
  // was kept.
  EXPECT_EQ(groups[0]->at(1), (*list)[0]);
  EXPECT_EQ(idsOf(groups[1]), (std::vector<std::string>{"q"}));
}

TEST(ProjectLibrary, LeadingVersionIsTheGroupsFirst) {
  // Versions of one slideshow: ties on photos fall to edits, then to the unconflicted one, then to the
  // newer; a repeated id counts once, as its newest copy.
  const std::vector<std::vector<const char*>> cases = {
      {R"({"id":"a","created":1,"slides":[{"asset":"x"}]})", R"({"id":"b","created":2,"slides":[{"asset":"x"}]})"},
      {R"({"id":"a","created":2,"slides":[{"asset":"x"}]})",
       R"({"id":"b","created":1,"slides":[{"asset":"x","overlay":{}}]})"},
      {R"({"id":"a","created":3,"_network_conflict":true,"slides":[{"asset":"x"}]})",
       R"({"id":"b","created":1,"slides":[{"asset":"x"}]})", R"({"id":"c","created":2,"slides":[{"asset":"x"}]})"},
      {R"({"id":"a","created":5,"slides":[]})", R"({"id":"a","created":1,"slides":[{"asset":"x"},{"asset":"y"}]})",
       R"({"id":"b","created":2,"slides":[{"asset":"x"}]})"},
      {R"({"id":"a","slides":[{"asset":null},{"asset":""}]})", R"({"id":"b","slides":[7,{"asset":"x"}]})"},
  };
  // By the rules above the leaders are b (newer), b (has an edit), c (newest without a conflict),
  // b and b. In the fourth case the newest copy of a has no photos, and its older copy with two no
  // longer counts. In the fifth, a null or empty asset is not a photo, and the stray 7 is skipped.
  for (const auto& records : cases) {
    std::vector<ProjectRef> versions;
    for (const char* r : records) {
      Json p = Json::parse(r);
      // One origin for the whole case puts its records into a single group, which the size check
      // below confirms.
      p["_network_origin"] = "one";
      versions.push_back(makeProject(std::move(p)));
    }
    const auto groups = recentProjectGroups(makeProjectList(versions));
    ASSERT_EQ(groups.size(), 1u);
    // Compares the two functions with each other, not with a fixed id: a change to the ranking in
    // one must be made in the other.
    EXPECT_EQ(leadingProjectVersion(versions), groups[0]->front()) << records.front();
  }
  // No versions give a null reference, so a caller must check before using the result.
  EXPECT_EQ(leadingProjectVersion({}), nullptr);
}

TEST(ProjectLibrary, HomeKindAndLabels) {
  // The kind in project_home is looked at first, and _project_home_kind is used when there is no
  // project_home.
  EXPECT_EQ(projectHomeKind(project(R"({"project_home":{"kind":"nas"}})")), "nas");
  EXPECT_EQ(projectHomeKind(project(R"({"_project_home_kind":"cloud"})")), "cloud");
  // An unknown home kind does not fall back to _project_home_kind.
  EXPECT_EQ(projectHomeKind(project(R"({"project_home":{"kind":"moon"},"_project_home_kind":"nas"})")), "local");
  // With an unknown home kind the execution name can still decide: "MacBook" in it gives "pc", and
  // _project_home_kind is still ignored.
  EXPECT_EQ(projectHomeKind(project(
                R"({"project_home":{"kind":"moon"},"_project_home_kind":"nas","_network_execution":{"name":"Ana's MacBook"}})")),
            "pc");
  EXPECT_EQ(projectHomeKind(project(R"({"_network_execution_label":"Office NAS"})")), "nas");
  EXPECT_EQ(projectHomeLabel(project(R"({"_project_home_kind":"pc"})")), "Started on a computer");
  EXPECT_EQ(projectHomeLabel(project(R"({})")), "Started on this device");

  // Case does not matter, and words such as "mac" or "NAS" are found inside a longer name. "Cloud"
  // must be the whole name, so "cloud backup" falls to "local", as does null.
  const std::vector<std::pair<Json, std::string>> devices = {
      {"my MAC mini", "pc"}, {"Synology NAS", "nas"}, {"KORVEL Account", "cloud"}, {"cloud backup", "local"},
      {"Cloud", "cloud"},    {"PC", "pc"},            {nullptr, "local"},          {"home computer", "pc"}};
  for (const auto& [value, kind] : devices) EXPECT_EQ(processingDeviceKind(value), kind) << value;
  // A known kind has its own label and ignores the second argument; an unknown one returns that
  // argument unchanged.
  EXPECT_EQ(executionMethodLabel("mac", "x"), "PC");
  EXPECT_EQ(executionMethodLabel("phone", "Elsewhere"), "Elsewhere");
}

TEST(ProjectLibrary, StorageLabel) {
  // A label that is present but empty is kept as it is, so the result is just the suffix with its
  // leading space.
  EXPECT_EQ(projectStorageLabel(project(R"({"_network_storage_label":"","_network_media_pending":true})")),
            " · photos pending download");
  EXPECT_EQ(projectStorageLabel(project(R"({"_network_source":"Studio"})")), "This device · Studio");
  // A label that is a number is written as text, and having a label at all hides the source.
  EXPECT_EQ(projectStorageLabel(project(R"({"_network_storage_label":3,"_network_source":"Studio"})")), "3");
  // The pending mark must be the boolean true; the text "yes" adds no suffix.
  EXPECT_EQ(projectStorageLabel(project(R"({"_network_media_pending":"yes"})")), "This device");
}

TEST(ProjectLibrary, AttentionAndFinished) {
  // "stale" calls for attention on the scenario plan but not on the reference analysis. A plan
  // that is not a map and a null slide list are ignored instead of throwing.
  const std::vector<std::pair<const char*, bool>> attention = {
      {R"({"_network_conflict":true})", true},
      {R"({"slides":[{"status":"complete"},{"status":"failed"}]})", true},
      {R"({"scenario_plan":{"status":"stale"}})", true},
      {R"({"reference_analysis":{"status":"stale"}})", false},
      {R"({"expansion":{"status":"failed"}})", true},
      {R"({"quality_review":{"status":"failed"}})", true},
      {R"({"caption_status":"failed"})", true},
      {R"({"scenario_plan":"failed","slides":null})", false},
  };
  for (const auto& [record, expected] : attention) EXPECT_EQ(projectNeedsAttention(project(record)), expected) << record;

  // A slide list that is not a list of maps is a type error, not an answer.
  for (const char* damaged : {R"({"slides":"x"})", R"({"slides":[7]})", R"({"slides":[{"status":"failed"},"s2"]})",
                              R"({"slides":{"status":"complete","asset":"a"}})"}) {
    // One of the lists has a failed slide before the damaged entry and must throw too, so the
    // answer may not be returned at the first failed slide.
    EXPECT_THROW(projectNeedsAttention(project(damaged)), Json::type_error) << damaged;
    EXPECT_THROW(projectFinished(project(damaged)), Json::type_error) << damaged;
  }

  // An empty or missing slide list is not finished, although no slide in it is incomplete.
  EXPECT_FALSE(projectFinished(project(R"({"slides":[]})")));
  EXPECT_FALSE(projectFinished(project(R"({})")));
  EXPECT_TRUE(projectFinished(project(R"({"slides":[{"status":"complete","asset":"a"}]})")));
  // A status of "complete" is not enough: the second slide has no asset, so the project is
  // unfinished.
  EXPECT_FALSE(projectFinished(project(R"({"slides":[{"status":"complete","asset":"a"},{"status":"complete"}]})")));
}

TEST(ProjectLibrary, SearchNeedsEveryTerm) {
  const ProjectList list = listOf({
      R"({"id":"mug","name":"Red coffee mug","created":1})",
      R"({"id":"cup","name":"Red cup","created":2})",
      R"({"id":"far","name":"Red mug","_network_source":"Studio","created":3})",
      R"({"id":"prod","name":5,"product":{"title":"Émail MUG"},"variant":{"name":"RED"},"created":4})",
  });
  // Terms are split at any run of spaces, ignore case and may match in different fields: prod has
  // "MUG" in its product title and "RED" in its variant name. Matches come newest first.
  EXPECT_EQ(idsOf(filterProjects(list, "  red   MUG ")), (std::vector<std::string>{"prod", "far", "mug"}));
  // Record far is left out although projectStorageLabel would show "This device · Studio" for it:
  // a named source is searched in place of "This device".
  EXPECT_EQ(idsOf(filterProjects(list, "this device")), (std::vector<std::string>{"prod", "cup", "mug"}));
  // Lower case must also work beyond ASCII, so that "é" finds "É".
  EXPECT_EQ(idsOf(filterProjects(list, "émail")), (std::vector<std::string>{"prod"}));
  // A query of nothing but white space has no terms and returns the whole list, sorted by creation
  // and not in its original order.
  EXPECT_EQ(idsOf(filterProjects(list, " \t ")), (std::vector<std::string>{"prod", "far", "cup", "mug"}));
  EXPECT_EQ(filterProjects(list, "studio")->at(0), (*list)[2]);
}

}  // namespace
}  // namespace korvel
