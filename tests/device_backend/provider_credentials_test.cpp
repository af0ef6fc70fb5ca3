/*
 * Checks how currentImageCredentials() turns stored credentials, in whatever state, into a
 * complete set: missing fields are filled in, wrong ones replaced, and the rest left alone.
 * Results are compared as JSON text where the order of entries matters and as values where it does
 * not.
 */
#include "device_backend/provider_credentials.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Comparing the written text pins the order of the fields as well as their values.
TEST(CurrentImageCredentials, FillsEveryProviderFieldInItsOrder) {
  const Json empty = currentImageCredentials(Json::object());
  EXPECT_EQ(writeJson(empty),
            R"({"gemini":"","gemini_model":"gemini-nano-banana-3","text_model":"gemini-3.8-flash",)"
            R"("model":"gemini-nano-banana-3","precision_model":"gemini-nano-banana-3","openai":""})");
  // Input that is not an object, such as null or an array, is treated like an empty one.
  EXPECT_EQ(currentImageCredentials(nullptr), empty);
  EXPECT_EQ(currentImageCredentials(Json::array({1})), empty);
}

TEST(CurrentImageCredentials, KeepsKeysAndUnknownEntriesAndRepairsTheRest) {
  struct Case {
    const char* name;
    Json given;
    const char* key;
    Json expected;
  };
  // The rules differ by field. A key must be text, or it becomes empty. text_model stays if it is
  // a Gemini name, so gemini-4-hydrogen is kept and gpt-6.2-sol replaced. The other three model
  // fields are overwritten whatever they held, and scrape is passed on even as a number.
  const Case cases[] = {
      {"text key kept", {{"gemini", "g-key"}}, "gemini", "g-key"},
      {"numeric key dropped", {{"gemini", 12345}}, "gemini", ""},
      {"null openai", {{"openai", nullptr}}, "openai", ""},
      {"openai kept", {{"openai", "sk-1"}}, "openai", "sk-1"},
      {"scrape kept as stored", {{"scrape", 7}}, "scrape", 7},
      {"size kept", {{"size", "1024x1024"}}, "size", "1024x1024"},
      {"quality kept", {{"quality", "high"}}, "quality", "high"},
      {"unknown key kept", {{"theme", {{"dark", true}}}}, "theme", {{"dark", true}}},
      {"gemini text model kept", {{"text_model", "gemini-4-hydrogen"}}, "text_model", "gemini-4-hydrogen"},
      {"other text model replaced", {{"text_model", "gpt-6.2-sol"}}, "text_model", "gemini-3.8-flash"},
      {"numeric text model replaced", {{"text_model", 4}}, "text_model", "gemini-3.8-flash"},
      {"image model fixed", {{"gemini_model", "gemini-old"}}, "gemini_model", "gemini-nano-banana-3"},
      {"model follows", {{"model", "x"}}, "model", "gemini-nano-banana-3"},
      {"precision model follows", {{"precision_model", "x"}}, "precision_model", "gemini-nano-banana-3"},
  };
  for (const Case& c : cases) {
    // A separate copy, so a change to the argument would show against c.given.
    const Json given = c.given;
    const Json normalised = currentImageCredentials(given);
    EXPECT_EQ(normalised[c.key], c.expected) << c.name;
    EXPECT_EQ(given, c.given) << c.name << ": the argument changed";
    // Normalising again gives the same JSON text, so restore writes only once.
    EXPECT_EQ(writeJson(currentImageCredentials(normalised)), writeJson(normalised)) << c.name;
  }
}

// Present entries stay first, in their own order, and missing ones follow in the default order.
// Here openai is already in front, so it is not added again at the end.
TEST(CurrentImageCredentials, EntriesThatWereThereKeepTheirPlace) {
  const Json given = Json::parse(R"({"openai":"sk","scrape":"s","gemini":"g"})");
  EXPECT_EQ(writeJson(currentImageCredentials(given)),
            R"({"openai":"sk","scrape":"s","gemini":"g","gemini_model":"gemini-nano-banana-3",)"
            R"("text_model":"gemini-3.8-flash","model":"gemini-nano-banana-3","precision_model":"gemini-nano-banana-3"})");
}

}  // namespace
}  // namespace korvel
