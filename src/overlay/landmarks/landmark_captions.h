#pragma once
// The caption a verified landmark may carry: each builder keeps only what the photo's evidence, the
// product record or the shopper facts witness, rewrites a few kinds of caption into fixed shopper-facing
// forms, and returns the empty text when the landmark must be dropped. None of them throws.

#include "base/json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

// The opening photo's identity name: the longest leading run of the caption (at most 5 words, 40 code
// points) made of title words that the evidence shows in that order, else the evidence itself when it is
// a short name of title words spelled out by the caption's words; else the empty text.
std::string witnessedOverlayName(std::string_view caption, std::string_view evidence, std::string_view productTitle);

namespace landmark_detail {

// A caption of scope "landmark": placement, branding, call-to-action and heading captions are refused,
// a printed instruction may become the caption, and every number of the caption must be in the evidence.
std::string shopperCaption(std::string_view caption, std::string_view evidence, std::string_view kind,
                           std::string_view productTitle);

// A pointer to a legible panel: "Check <topic> here", or for directions the printed first step.
std::string panelCaption(std::string_view caption, std::string_view evidence);

// The caption as the product's own name on a photo of one unit, when its words begin the title and the
// printed brand or seller confirms them.
std::string singleOwnerName(std::string_view caption, std::string_view evidence, const Json& project,
                            std::size_t productUnitCount);

// A whole-product claim shown as its exact short quote, backed by a selected fact and by evidence that
// shows more than the claim; "For adults" for an audience claim.
std::string wholeProductCaption(const Json& landmark, const Json& factInventory, const Json& project);

}  // namespace landmark_detail

}  // namespace korvel
