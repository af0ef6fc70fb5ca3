/*
 * Checks the pure functions that turn a product's variants into choices, pick a variant without
 * asking, and give the reason why the user cannot continue yet. They take JSON and return values,
 * so no host or store is needed, and the cases concentrate on malformed listings.
 */
#include "creation/product_choices.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ProductChoices, KeepsUsableIdsOnceInListingOrder) {
  const Json product{{"variants",
                      Json::array({Json{{"id", 7}, {"name", "Blue"}, {"stock", 3}},
                                   Json{{"name", "no id"}},
                                   Json{{"id", "  "}},
                                   Json{{"id", "a"}},
                                   Json{{"id", "a"}, {"name", "second a"}},
                                   Json{{"id", " a"}, {"name", ""}},
                                   "not a map"})}};
  // Seven entries leave three: 7, the first a, and a with a leading space. Dropped are the one
  // without an id, the blank id, the repeated a and the plain string.
  const auto choices = productChoices(product);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0]["id"], "7");  // numbers in their text form
  EXPECT_EQ(choices[0]["stock"], 3);
  // The first a has no name and gets the substitute text; an empty name that is present stays
  // empty.
  EXPECT_EQ(choices[1]["name"], "Listed option");
  EXPECT_EQ(choices[2]["id"], " a");  // untrimmed ids differ
  EXPECT_EQ(choices[2]["name"], "");
  EXPECT_TRUE(productChoices(Json{{"variants", "none"}}).empty());
}

TEST(ProductChoices, AutomaticVariantOnlyForExactlyOneChoice) {
  // Repeats are merged before counting, so x listed twice is one choice and is picked
  // automatically.
  EXPECT_EQ(automaticVariant(Json{{"variants", Json::array({Json{{"id", "x"}}, Json{{"id", "x"}}})}}),
            std::optional<std::string>("x"));
  EXPECT_EQ(automaticVariant(Json{{"variants", Json::array({Json{{"id", "x"}}, Json{{"id", "y"}}})}}), std::nullopt);
  EXPECT_EQ(automaticVariant(Json::object()), std::nullopt);
}

TEST(ProductChoices, ContinueReasonInItsOrder) {
  const Json withChoices{{"id", "p"},
                         {"variants", Json::array({Json{{"id", "v1"}, {"image", "v1.jpg"}}, Json{{"id", "v2"}, {"image", " "}}})}};
  // References that are not text or are blank are passed over, so ref.jpg is the first usable one.
  const Json photoOnlyInReferences{{"id", "p"}, {"references", Json::array({7, " ", "ref.jpg"})}};
  const Json noPhoto{{"id", "p"}, {"references", Json::array({7, " "})}};
  // The rows follow the order of the checks: busy, product, variant, photo. The busy row has no
  // product either and still gives the busy label, so the first obstacle wins. Variant v2 has a
  // blank image and the product no references, so it reaches the photo check and fails there.
  struct Case {
    const char* name;
    bool busy;
    Json product;
    std::optional<QString> variant;
    std::optional<QString> reason;
  } cases[] = {
      {"busy first", true, Json(), std::nullopt, QStringLiteral("Saving…")},
      {"no product", false, Json(), std::nullopt, kChooseProductFirst},
      {"a choice is needed", false, withChoices, std::nullopt, kChooseVariant},
      {"unknown variant", false, withChoices, QStringLiteral("v3"), kChooseVariant},
      {"variant with image", false, withChoices, QStringLiteral("v1"), std::nullopt},
      {"blank variant image, no references", false, withChoices, QStringLiteral("v2"), kNoUsablePhoto},
      {"references stand in", false, photoOnlyInReferences, std::nullopt, std::nullopt},
      {"no usable photo", false, noPhoto, std::nullopt, kNoUsablePhoto},
  };
  for (const Case& c : cases)
    EXPECT_EQ(productContinueReason(c.busy, QStringLiteral("Saving…"), c.product, c.variant), c.reason) << c.name;
}

}  // namespace
}  // namespace korvel
