/*
 * Checks three label helpers: one reads a project's date, one prints that date, and one prints a
 * media size in bytes. The date tests share a fixture that pins the time zone, because both
 * reading and printing depend on local time. The last test drives dashboardMediaBytes, declared
 * with the projection, through a table of replies compared with the project on screen. A good
 * reply gives a byte count, and a bad one must throw a FormatException carrying the constant named
 * in its row.
 */
#include "library/dashboard_labels.h"
#include "support/scoped_time_zone.h"

#include "base/format_exception.h"
#include "library/dashboard_projection.h"


#include <gtest/gtest.h>

#include <ctime>

namespace korvel {
namespace {

// Local time depends on the zone: pin one without daylight saving (UTC-5).
class LabelZone : public ::testing::Test {
  // In this POSIX form the number counts hours west of UTC, and no second zone name follows, so
  // the offset stays the same all year. As a fixture member it is in place before the test body
  // runs.
  testing::ScopedTimeZone zone_{"KVL5"};
};

TEST_F(LabelZone, ProjectDateReadsSecondsMillisecondsAndIsoText) {
  const auto seconds = dashboardProjectDate(Json(1700000000));
  const auto millis = dashboardProjectDate(Json(1700000000000LL));
  const auto decimalText = dashboardProjectDate(Json("1700000000"));
  ASSERT_TRUE(seconds && millis && decimalText);
  EXPECT_EQ(seconds->toMSecsSinceEpoch(), 1700000000000LL);
  EXPECT_EQ(*seconds, *millis);
  EXPECT_EQ(*seconds, *decimalText);
  // The fraction of a millisecond is cut off, not rounded: 123.9 gives 123.
  EXPECT_EQ(dashboardProjectDate(Json(1700000000123.9))->toMSecsSinceEpoch(), 1700000000123LL);

  // 05:05 UTC less five hours is 00:05 local, which the label prints as 12:05 AM.
  const auto iso = dashboardProjectDate(Json("2026-01-03T05:05:00Z"));
  ASSERT_TRUE(iso);
  EXPECT_EQ(dashboardDateLabel(*iso), QStringLiteral("1/3/2026 \u00b7 12:05 AM"));

  // Two rows sit on a boundary. 03:00 UTC on 1 January 1970 is a positive time, yet it is 22:00 on
  // 31 December 1969 in the pinned zone. 253402300800000 milliseconds is the first instant of year
  // 10000 in UTC.
  struct Case {
    const char* name;
    Json value;
  } none[] = {
      {"zero", Json(0)},
      {"negative", Json(-5)},
      {"empty text", Json("")},
      {"1969 in local time", Json("1970-01-01T03:00:00Z")},
      {"beyond 9999", Json(253402300800000.0)},
      {"not a date", Json("soon")},
      {"a map", Json::object()},
      {"null", Json()},
  };
  for (const Case& c : none) EXPECT_FALSE(dashboardProjectDate(c.value)) << c.name;
}

TEST_F(LabelZone, DateLabelUsesTheTwelveHourClock) {
  struct Case {
    int hour, minute;
    const char* label;
  } cases[] = {
      {0, 5, "1/3/2026 \u00b7 12:05 AM"},
      {12, 0, "1/3/2026 \u00b7 12:00 PM"},
      {13, 7, "1/3/2026 \u00b7 1:07 PM"},
      {23, 59, "1/3/2026 \u00b7 11:59 PM"},
  };
  for (const Case& c : cases) {
    const QDateTime date(QDate(2026, 1, 3), QTime(c.hour, c.minute), Qt::LocalTime);
    EXPECT_EQ(dashboardDateLabel(date), QString::fromUtf8(c.label));
  }
}

TEST(DashboardMediaSizeLabel, StepsThroughTheUnits) {
  // The unit is picked from the byte count before rounding, so one byte short of a megabyte prints
  // 1024.0 KB rather than 1.0 MB. Plain bytes carry no decimal.
  struct Case {
    std::int64_t bytes;
    const char* label;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(dashboardMediaSizeLabel(c.bytes), QString::fromUtf8(c.label)) << c.bytes;
}

Json shownProject() {
  return {{"id", "p1"},
          {"updated", 1700000000},
          {"slides", Json::array({{{"id", "s1"}, {"asset", "assets/a.png"}}, {{"id", "s2"}, {"asset", "assets/b.png"}}})}};
}

std::string digest(char c) { return std::string(64, c); }

TEST(DashboardMediaBytes, ReadsBothReplyFormsAndNamesEachFailure) {
  const Json project = shownProject();
  const std::string signature = dashboardMediaSignature(project);
  // The short reply form states the total itself, so its id, updated time and signature must all
  // match the shown project.
  const Json sized = {{"project_id", "p1"}, {"updated", 1700000000}, {"asset_signature", signature}, {"media_size_bytes", 4096}};
  // The long form lists assets by path, and the total is their sum: 1000 + 24 = 1024.
  const Json packet = {{"project", project},
                       {"assets",
                        {{"assets/a.png", {{"size", 1000}, {"digest", digest('a')}}},
                         {"assets/b.png", {{"size", 24}, {"digest", digest('b')}}}}}};

  EXPECT_EQ(dashboardMediaBytes(sized, project), 4096);
  EXPECT_EQ(dashboardMediaBytes(packet, project), 1024);
  // The reply's own `updated` only counts when the shown project has one.
  Json withoutUpdated = project;
  withoutUpdated.erase("updated");
  Json staleSized = sized;
  staleSized["updated"] = 1;
  EXPECT_EQ(dashboardMediaBytes(staleSized, withoutUpdated), 4096);

  // The base comes in by value, so a row edits its own copy and the shared replies stay intact.
  auto with = [](Json base, const std::string& key, Json value) {
    base[key] = std::move(value);
    return base;
  };
  auto withAsset = [&](const std::string& path, Json entry) {
    Json copy = packet;
    // An existing path is replaced and a new one is added, which is how the extra asset row gets
    // its third entry.
    copy["assets"][path] = std::move(entry);
    return copy;
  };
  Json missingAsset = packet;
  missingAsset["assets"].erase("assets/b.png");
  Json otherProject = packet;
  otherProject["project"]["id"] = "p2";
  Json zeroSizes = withAsset("assets/a.png", {{"size", 0}, {"digest", digest('a')}});
  // Both sizes must be zero here, since the failure concerns the total and b.png would otherwise
  // still add 24.
  zeroSizes["assets"]["assets/b.png"]["size"] = 0;

  // In the running total row the first size is exactly 2^53 - 1, and adding the 24 bytes of b.png
  // takes the sum past that limit.
  struct Case {
    const char* name;
    Json reply;
    const char* failure;
  } cases[] = {
      {"stale updated", staleSized, kMediaSizeStale},
      {"other project id", with(sized, "project_id", "p2"), kMediaSizeStale},
      {"other media", with(sized, "asset_signature", "[]"), kMediaSizeStale},
      {"zero bytes", with(sized, "media_size_bytes", 0), kMediaSizeStale},
      {"fractional bytes", with(sized, "media_size_bytes", 10.5), kMediaSizeStale},
      {"beyond 2^53 - 1", with(sized, "media_size_bytes", 9007199254740992LL), kMediaSizeStale},
      {"bytes as text", with(sized, "media_size_bytes", "4096"), kMediaSizeStale},
      {"packet of another project", otherProject, kMediaVersionChanged},
      {"packet of another version", with(packet, "project", with(project, "updated", 5)), kMediaVersionChanged},
      {"an asset missing", missingAsset, kMediaIncomplete},
      {"an extra asset", withAsset("assets/c.png", {{"size", 1}, {"digest", digest('c')}}), kMediaIncomplete},
      {"negative size", withAsset("assets/a.png", {{"size", -1}, {"digest", digest('a')}}), kMediaInvalid},
      {"fractional size", withAsset("assets/a.png", {{"size", 1.5}, {"digest", digest('a')}}), kMediaInvalid},
      {"upper-case digest", withAsset("assets/a.png", {{"size", 1}, {"digest", std::string(64, 'A')}}), kMediaInvalid},
      {"entry not a map", withAsset("assets/a.png", 12), kMediaInvalid},
      {"running total too large",
       withAsset("assets/a.png", {{"size", 9007199254740991LL}, {"digest", digest('a')}}), kMediaInvalid},
      {"all sizes zero", zeroSizes, kMediaUnavailable},
      {"a list", Json::array(), kMediaMetadataUnavailable},
      {"a map of neither form", Json{{"project_id", "p1"}}, kMediaMetadataUnavailable},
  };
  for (const Case& c : cases) {
    try {
      (void)dashboardMediaBytes(c.reply, project);
      // Reached only when no exception was thrown. It records the failure and lets the remaining
      // rows run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message(), c.failure) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvel
