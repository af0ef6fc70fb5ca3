/*
 * Feeds raw failure values to two functions that replace them with a short category and with a
 * full sentence for the user. The first test runs a table of raw values through the category
 * function, the second checks chosen sentences, and the third feeds finished sentences back into
 * both. The rules are tried in a fixed order and an earlier match wins, so some inputs fit more
 * than one rule on purpose. The finished sentences share words across categories, so a change to a
 * rule or to a wording has to hold for the whole list.
 */
#include "library/safe_failure_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// One row of the table: the name is printed when the row fails, and the value is Json so that a
// row can hold a number, null or an object as well as a text.
struct SummaryCase {
  const char* name;
  Json value;
  std::string category;
};

TEST(SafeFailureTexts, SummaryFollowsTheRulesInOrder) {
  // Order decides in several rows. "HTTP 429 after a timeout" is a quota failure whatever the
  // timeout says, and "HTTP 500 then HTTP 400" gives 400 although 500 stands first in the text, so
  // the order of the codes counts and not their position. The object row is matched through its
  // written form, where the word quota is a value. HTTP 418 matches nothing and ends in the same
  // category as null and the empty text.
  const std::vector<SummaryCase> cases = {
      {"a 429 with a timeout is the quota, by rule order", "HTTP 429 after a timeout", "provider quota or rate limit"},
      {"the number 429", 429, "provider quota or rate limit"},
      {"RESOURCE_EXHAUSTED in capitals", "RESOURCE_EXHAUSTED: try later", "provider quota or rate limit"},
      {"a missing API key is rule 4, before rule 5", "API key is missing", "provider key not configured"},
      {"a rejected key", "401 Unauthorized", "provider access or key"},
      {"a full disk", "SQLITE_FULL: database or disk is full", "device storage"},
      {"an unknown model", "Unsupported model gpt-x", "model or saved photo unavailable"},
      {"timed out without the word timeout", "The request timed out", "cause not available"},
      {"a dropped connection", "Connection reset by peer", "korvel connection interrupted"},
      {"a blocked reply", "Response blocked by safety filter", "AI reply incomplete or unusable"},
      {"http 503 in lower case", "upstream said http 503", "AI service returned HTTP 503"},
      {"HTTP 503 in capitals", "HTTP 503 Service Unavailable", "AI service returned HTTP 503"},
      {"HTTP 400 before 500 in the text", "HTTP 500 then HTTP 400", "AI service returned HTTP 400"},
      {"an HTTP code outside the list", "HTTP 418 I'm a teapot", "cause not available"},
      {"none", nullptr, "cause not available"},
      {"a map by its text form", Json::object({{"code", "quota"}}), "provider quota or rate limit"},
      {"an empty text", "", "cause not available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(korvelActivitySafeSummary(c.value), c.category);
  }
}

TEST(SafeFailureTexts, ReasonNamesTheCategoryInGeneralTerms) {
  // A text that matches no rule and a null value share one fallback sentence, which does not quote
  // the raw text.
  EXPECT_EQ(korvelActivitySafeReason("The request timed out"),
            "This step did not finish. Open the slideshow to check saved results before retrying.");
  EXPECT_EQ(korvelActivitySafeReason(nullptr),
            "This step did not finish. Open the slideshow to check saved results before retrying.");
  // The code is found in lower case, yet the sentence writes it as HTTP 503.
  EXPECT_EQ(korvelActivitySafeReason("http 503"),
            "The AI service returned HTTP 503. Check its service/access status and any saved result before explicitly "
            "retrying.");
  EXPECT_EQ(korvelActivitySafeReason("The connection was interrupted while sending"),
            "The korvel connection was interrupted. Check the original korvel for a saved result before retrying.");
  // This text has its own sentence, although the table in the next test puts it under the same
  // category as an interrupted connection. A category therefore does not settle the sentence.
  EXPECT_EQ(korvelActivitySafeReason("This step stays on its original device until it ends"),
            "This step stays on its original korvel. Reconnect there and check its saved result before starting "
            "another paid request.");
  EXPECT_EQ(korvelActivitySafeReason("Device is offline"),
            "The korvel connection was interrupted. Check the original korvel for a saved result before retrying.");
}

// The projection and the feed meet texts that were already made safe: each sentence must come back as
// itself, under its own row's category, or a second projection would change a cached list.
TEST(SafeFailureTexts, EverySentenceIsItsOwnSafeReason) {
  // The rows are a list of pairs and not a map, because "korvel connection interrupted" stands
  // here twice with two different sentences; a map by category would lose one of them.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"provider quota or rate limit", "Provider quota or rate limit reached. Check quota before retrying."},
      {"result not confirmed",
       "The result is unconfirmed. Check the original korvel and usage before retrying; billing may have occurred."},
      {"provider key not configured",
       "The selected provider key is not configured. Connect to a configured processor or update its provider "
       "settings before planning again."},
      {"provider access or key", "Provider access was rejected. Check provider settings on the original korvel."},
      {"device storage",
       "The device could not save this step. Free storage, then recover saved results before starting another "
       "request."},
      {"model or saved photo unavailable",
       "The selected model or a saved photo is unavailable. Check the selected processor and finish syncing photos "
       "before retrying."},
      {"photos not fully synced",
       "The selected photos have not finished syncing to this processor. Reconnect and finish the photo transfer "
       "before planning again."},
      {"processing korvel needs an update",
       "Update the original processor to support this saved plan. Its request identity and existing edits are kept."},
      {"AI reply incomplete or unusable",
       "The AI reply could not be used. Recover any saved result before explicitly starting a new plan; the request "
       "may have been billed."},
      {"korvel connection interrupted",
       "The korvel connection was interrupted. Check the original korvel for a saved result before retrying."},
      {"korvel connection interrupted",
       "This step stays on its original korvel. Reconnect there and check its saved result before starting another "
       "paid request."},
      {"cause not available", "This step did not finish. Open the slideshow to check saved results before retrying."},
  };
  std::vector<std::pair<std::string, std::string>> all = rows;
  // The six HTTP sentences differ only in the code, so they are built here; with the twelve rows
  // above that makes eighteen cases.
  for (const char* code : {"400", "408", "500", "502", "503", "504"}) {
    all.push_back({std::string("AI service returned HTTP ") + code,
                   std::string("The AI service returned HTTP ") + code +
                       ". Check its service/access status and any saved result before explicitly retrying."});
  }
  // Each sentence is both the input and the expected result. If one of its words met an earlier
  // rule, the second pass would return another sentence or another category, and the trace shows
  // which sentence it was.
  for (const auto& [category, sentence] : all) {
    SCOPED_TRACE(sentence);
    EXPECT_EQ(korvelActivitySafeReason(sentence), sentence);
    EXPECT_EQ(korvelActivitySafeSummary(sentence), category);
  }
}

}  // namespace
}  // namespace korvel
