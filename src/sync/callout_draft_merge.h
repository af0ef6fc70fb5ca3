#pragma once
// Callout-by-callout merge of a slide's Text & Arrows draft edited on two endpoints.

#include "base/json.h"

#include <string>

namespace korvel {

// Base, local and incoming draft groups of field checkpoints ({slide_id, kind "draft",
// values {overlay_draft}}). The merged group, or null when some callout changed on both sides
// or the drafts cannot take part.
Json mergeCalloutDraft(const Json& base, const Json& local, const Json& incoming);

// SHA-256 over the canonical text of the draft with every number written by its value alone
// (2 and 2.0 hash alike), as 64 lowercase hexadecimal digits.
std::string calloutMergeHash(const Json& draft);

// A text of 8 to 100 characters from a-z, A-Z, 0-9, "_" and "-".
bool isIdentityToken(const Json& value);

}  // namespace korvel
