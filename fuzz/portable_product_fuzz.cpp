// portableKorvelProduct on a shared product record from another device. Only ApiException with
// one of the gate's sentences may come out; an accepted record holds only the known keys, stays
// within the limits, passes the gate again unchanged and is the same each time.

#include "base/api_exception.h"
#include "base/json.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/product_records.h"

#include "fuzz_support.h"

#include <set>
#include <string>

// The gate is run three times: on the parsed record, on its own result, and on the parsed record
// again. The limits are checked on the first result before the other two runs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const auto record = parseJson(fuzz::asText(data, size));
  if (!record) return 0;
  Json result;
  try {
    result = product_records::portableKorvelProduct(*record);
  } catch (const ApiException& refusal) {
    // Built once and kept for later inputs. The whole message must equal one of these, so a
    // sentence with details added to it would fail.
    static const std::set<std::string> sentences = {
        product_text::kSharedMetadata,    product_text::kSharedDemo,      product_text::kSharedIdentity,
        product_text::kBadTikTokUrl,      product_text::kSharedLists,     product_text::kSharedPhotoUrl,
        product_text::kSharedPhotoHost,   product_text::kSharedVariant,   product_text::kSharedVariantFeatures,
        product_text::kSharedVariantStock, product_text::kSharedDetails,  product_text::kSharedFeatures,
        product_text::kSharedDate,
    };
    KORVEL_FUZZ_CHECK(sentences.contains(refusal.message()), refusal.message());
    KORVEL_FUZZ_CHECK(!refusal.statusCode().has_value(), refusal.message());
    return 0;
  } catch (const std::exception& other) {
    // fail aborts, so control never passes this handler and result is always the gate's accepted
    // value below.
    fuzz::fail("a record failed with another error than the gate's sentences", other.what());
  }
  static const std::set<std::string> known = {"id",       "title",     "url",       "references", "variants",
                                              "price",    "seller",    "store_url", "description", "features",
                                              "thumbnail", "retrieved", "demo",     "brand",      "shop_name"};
  for (auto it = result.begin(); it != result.end(); ++it) KORVEL_FUZZ_CHECK(known.contains(it.key()), it.key());
  // The limit is on the bytes of the written JSON, not on the number of fields or characters.
  KORVEL_FUZZ_CHECK(writeJson(result).size() <= kPortableProductMaxBytes, "an accepted record is over the limit");
  KORVEL_FUZZ_CHECK(!fieldIsTrue(result, "demo") && text(result, "id") != "demo-bottle", "the demo was accepted");
  const Json& references = result.at("references");
  // at() throws when the key is missing, and nothing here catches that, so an accepted record
  // without references or variants stops the run too. References must hold 1 to 100 entries, while
  // variants may be empty.
  KORVEL_FUZZ_CHECK(!references.empty() && references.size() <= 100, writeJson(references));
  KORVEL_FUZZ_CHECK(result.at("variants").size() <= 1000, "too many variants");
  // Features are optional, but when present they must be a string, or get_ref throws. The budget
  // counts code points, not bytes: "é" as one code point counts 1, though it takes two bytes in
  // UTF-8.
  if (result.contains("features"))
    KORVEL_FUZZ_CHECK(codePointLength(result.at("features").get_ref<const std::string&>()) <= kListingFeatureBudget,
                      "features over the budget");
  for (const Json& variant : result.at("variants"))
    for (auto it = variant.begin(); it != variant.end(); ++it)
      KORVEL_FUZZ_CHECK(it.key() == "id" || it.key() == "name" || it.key() == "image" || it.key() == "stock" ||
                            it.key() == "features",
                        it.key());
  try {
    // This feeds the gate its own output, which must pass and come back equal, so a record handed
    // on from device to device does not drift.
    const Json again = product_records::portableKorvelProduct(result);
    KORVEL_FUZZ_CHECK(korvelJsonValuesEqual(again, result), "the gate changed its own result");
  } catch (const ApiException& refusal) {
    fuzz::fail("the gate refused its own result", refusal.message());
  }
  // Here the original record is read again, which shows that the verdict does not depend on the
  // calls made in between.
  KORVEL_FUZZ_CHECK(korvelJsonValuesEqual(product_records::portableKorvelProduct(*record), result),
                    "the same record gave another result");
  return 0;
}
