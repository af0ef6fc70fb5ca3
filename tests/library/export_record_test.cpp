/*
 * Checks that a valid export history entry goes from JSON to ExportRecord and back with its key
 * order intact, and that malformed entries are refused with one fixed message. Both tests start
 * from the same valid entry, and each row of the refusal table changes a single field of a fresh
 * copy.
 */
#include "library/export_record.h"

#include "base/canonical_json.h"
#include "base/format_exception.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

Json entry() {
  return Json::parse(R"({"id":"export-1767000000000000-42","project_id":"p1","name":"Mug","destination":"folder",
      "created":1767000000000,"bytes":2048,"files":["01.png","DEMO-02.png","123.png"],"slide_ids":["s1","s2","s3"],
      "overlays":true,"title":"T","description":"D #mug","text":"Hi"})");
}

TEST(ExportRecord, RoundTripKeepsTheEntryOrder) {
  const ExportRecord record = ExportRecord::fromJson(entry());
  // The entry carries no photo count of its own; 3 matches its three files and three slide ids.
  EXPECT_EQ(record.copy.photoCount, 3);
  EXPECT_TRUE(record.overlays);
  EXPECT_EQ(orderedJsonText(record.toJson()), orderedJsonText(entry()));
  EXPECT_EQ(record.copy.allText(), "T\n\nD #mug\n\nHi");

  Json bare = entry();
  bare.erase("title");
  bare.erase("description");
  bare["text"] = nullptr;
  // A truthy number is not enough: 1 reads as false.
  bare["overlays"] = 1;
  const ExportRecord read = ExportRecord::fromJson(bare);
  EXPECT_EQ(read.copy.title, "");
  EXPECT_FALSE(read.overlays) << "only exactly true";
}

TEST(ExportRecord, InvalidEntries) {
  // The valid entry has 01.png and 123.png, so two or three digits pass while 1.png and 0001.png
  // do not.
  const std::vector<std::pair<const char*, Json>> changes = {
      {"files", Json::array()},
      {"files", Json::array({"1.png"})},
      {"files", Json::array({"0001.png"})},
      {"files", Json::array({"01.png", "01.png"})},
      {"files", Json::array({"../01.png"})},
      {"files", "01.png"},
      {"id", "export-abc-1"},
      {"id", 5},
      {"created", 1.5},
      {"bytes", "2048"},
      {"project_id", nullptr},
      {"slide_ids", Json::array({1})},
      {"title", 3},
  };
  for (const auto& [key, value] : changes) {
    Json bad = entry();
    bad[key] = value;
    SCOPED_TRACE(orderedJsonText(bad));
    try {
      ExportRecord::fromJson(bad);
      ADD_FAILURE() << "accepted";
    } catch (const FormatException& e) {
      EXPECT_STREQ(e.what(), "Invalid export history entry.");
    }
  }
  EXPECT_THROW(ExportRecord::fromJson(Json::array()), FormatException);
}

}  // namespace
}  // namespace korvel
