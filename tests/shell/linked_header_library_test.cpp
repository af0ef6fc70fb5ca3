// The header's view of the unified library: a processor is ready for text or Gemini images, and
// the requests in flight are named by their processor.
#include "shell/linked_header_library.h"

#include "support/async.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Three peers cover the ways to be ready or not, and the library's own device adds a fourth row
// after them.
TEST(LinkedHeaderLibrary, RowsAreReadyByCapabilityAndFlightsNameTheirProcessor) {
  auto preferences = std::make_shared<testing::MemoryPreferenceStore>();
  auto library = std::make_shared<LinkedKorvel>(KorvelApi::create(), "src-1",
                                                LinkedKorvelOptions{.openPreferences = [preferences] { return preferences; }});
  // The peer joins the library before its state is filled in. That works because the library
  // shares the same object, and the header reads it later, when the rows are built.
  auto peer = [&library](const char* id, bool nas, Json config) {
    auto p = std::make_shared<LinkedPeer>(
        KorvelApi::create({.base = "http://127.0.0.1:1", .token = "t", .fingerprint = std::nullopt, .diagnostics = nullptr}),
        id, std::string("Server ") + id, std::nullopt, nas);
    library->addPeer(p);
    p->online = true;
    p->config = std::move(config);
    return p;
  };
  // This peer and "old" both report image_ready; the policy version is what makes images count
  // here. "mac" needs no policy, because captions make it ready for text.
  peer("nas", true, Json{{"ai_provider", "gemini"}, {"ai_policy_version", 1}, {"image_ready", true}});
  peer("mac", false, Json{{"ai_provider", "gemini"}, {"caption_ready", true}});
  peer("old", false, Json{{"ai_provider", "gemini"}, {"image_ready", true}});
  LinkedHeaderLibrary header(library);
  const auto rows = header.processors();
  // An assertion that stops the test, since the rows are indexed below.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].kind, "nas");
  EXPECT_TRUE(rows[0].ready) << "Gemini images alone";
  EXPECT_TRUE(rows[1].ready) << "text alone";
  EXPECT_FALSE(rows[2].ready) << "images without the Gemini-only policy";
  EXPECT_EQ(rows[3].label, QStringLiteral("This device"));
  EXPECT_EQ(rows[3].issue, QStringLiteral("Checking device configuration"));
  EXPECT_FALSE(header.forEachDeviceProject([](const Json&) {})) << "no on-device back end behind the client";

  library->activeExecutors = {{"generate:p1:r1", "nas"}, {"caption/generate:p2:r2", "device"}};
  auto flights = header.activeExecutorKeys();
  // The keys are sorted before comparing, so the test doesn't depend on the order in which flights
  // are listed.
  std::sort(flights.begin(), flights.end());
  EXPECT_EQ(flights, (std::vector<std::string>{"device", "nas"}));
  const auto before = header.revision();
  // Only inequality is checked, so the revision may be combined from several counters as long as a
  // mutation moves it.
  ++library->mutations;
  EXPECT_NE(header.revision(), before) << "a device write changes the projects the header labels";
  library->dispose();
}

}  // namespace
}  // namespace korvel
