#include "creation/product_choices.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/text_units.h"

#include <set>

namespace korvel {

namespace {

bool nonBlankText(const Json& value) { return value.is_string() && !trimText(value.get<std::string>()).empty(); }

}  // namespace

std::vector<Json> productChoices(const Json& product) {
  std::vector<Json> choices;
  const Json& variants = field(product, "variants");
  if (!variants.is_array()) return choices;
  std::set<std::string> seen;
  for (const Json& entry : variants) {
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    if (id == entry.end()) continue;
    const std::string idText = textForm(*id);
    if (trimText(idText).empty() || !seen.insert(idText).second) continue;
    Json choice = entry;
    choice["id"] = idText;
    auto name = entry.find("name");
    choice["name"] = name == entry.end() ? std::string("Listed option") : textForm(*name);
    choices.push_back(std::move(choice));
  }
  return choices;
}

std::optional<std::string> automaticVariant(const Json& product) {
  const auto choices = productChoices(product);
  if (choices.size() != 1) return std::nullopt;
  return choices.front()["id"].get<std::string>();
}

bool productHasPhoto(const Json& product, const std::optional<std::string>& variant) {
  if (variant) {
    for (const Json& choice : productChoices(product)) {
      if (choice["id"].get<std::string>() != *variant) continue;
      if (nonBlankText(field(choice, "image"))) return true;
      break;  // the first choice of that id decides
    }
  }
  for (const Json& reference : arr(field(product, "references")))
    if (nonBlankText(reference)) return true;
  return false;
}

std::optional<QString> productContinueReason(bool busy, const QString& busyLabel, const Json& product,
                                             const std::optional<QString>& variant) {
  if (busy) return busyLabel;
  if (!product.is_object()) return kChooseProductFirst;
  const auto choices = productChoices(product);
  const std::optional<std::string> chosen = variant ? std::optional<std::string>(utf8(*variant)) : std::nullopt;
  if (!choices.empty()) {
    bool found = false;
    for (const Json& choice : choices) found = found || (chosen && choice["id"].get<std::string>() == *chosen);
    if (!found) return kChooseVariant;
  }
  if (!productHasPhoto(product, chosen)) return kNoUsablePhoto;
  return std::nullopt;
}

std::vector<QString> configuredImageProviders(const Json& config) {
  if (!fieldIsText(config, "ai_provider", "gemini")) return {};
  const Json& version = field(config, "ai_policy_version");
  if ((version.is_number() ? version.get<double>() : 0.0) < 1) return {};
  const Json& providers = field(config, "image_providers");
  Json ready;
  if (providers.is_object()) {
    const Json& gemini = field(providers, "gemini");
    if (!gemini.is_object()) return {};
    ready = field(gemini, "ready");
  } else {
    ready = field(config, "image_ready");
  }
  if (ready != Json(true)) return {};
  return {QStringLiteral("gemini")};
}

}  // namespace korvel
