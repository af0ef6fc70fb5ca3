#pragma once
// The choices a product listing offers and whether its stage may be left: pure reads of the
// product record, which may come from a reply, a saved draft or a shared link.

#include "base/json.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The listing's variant maps with a usable id, in order: `id` as its untrimmed text (the first
// of two equal ids wins), `name` as text or "Listed option" when absent. Entries that are not
// maps, and a `variants` that is not a list, count as none.
std::vector<Json> productChoices(const Json& product);
// The id of the only choice, none unless there is exactly one.
std::optional<std::string> automaticVariant(const Json& product);
// The chosen variant has an image, else the listing has a reference photo.
bool productHasPhoto(const Json& product, const std::optional<std::string>& variant);

// Why the product stage may not be left, none when it may.
std::optional<QString> productContinueReason(bool busy, const QString& busyLabel, const Json& product,
                                             const std::optional<QString>& variant);

// The image providers a "/config" reply declares ready: "gemini" or none.
std::vector<QString> configuredImageProviders(const Json& config);

inline const QString kChooseProductFirst = QStringLiteral("Choose a product first.");
inline const QString kChooseVariant = QStringLiteral("Choose a product variant to continue.");
inline const QString kNoUsablePhoto =
    QStringLiteral("This listing has no usable reference photo. Choose another listing.");

}  // namespace korvel
