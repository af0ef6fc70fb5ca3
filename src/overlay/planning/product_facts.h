#pragma once
// What a Text & Arrows request tells the AI about the product and the slideshow: the product fact
// inventory (short, de-duplicated fact clauses with stable ids), the opening copy (the product's name
// for the opening photo and the selected variant's name), and the sequence copy context (the photos in
// order and the callout texts already placed on the photos that are not being planned).
//
// All of it is pure: the project record is read, never changed.

#include "base/json.h"

#include <set>
#include <string>
#include <string_view>

namespace korvel::planning {

// The most facts one inventory holds.
inline constexpr std::size_t kMaxFacts = 48;

// {caption_strategy_version: 1, fact_inventory}.
Json overlayCaptionCopyContext(const Json& project);
// The fact records {id, text, category, source, scope}, in the order their sources are read.
Json overlayProductFactInventory(const Json& project);
// "fact_" and 16 hexadecimal digits of the SHA-256 of the text's ASCII words: texts that differ only in
// case, punctuation, spacing or non-ASCII characters share an id.
std::string overlayFactKey(std::string_view text);
// {opening_identity, opening_variant}.
Json overlayOpeningCopy(const Json& project);
// {total_slides, slides: [{slide_id, slideshow_position, being_planned, internal_shot_context,
// existing_callouts}]}. Throws std::invalid_argument when the project's `slides` is neither absent nor a
// list of maps.
Json overlaySequenceCopyContext(const Json& project, const std::set<std::string>& plannedSlideIds);

}  // namespace korvel::planning
