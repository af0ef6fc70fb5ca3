#pragma once
// The creator profile envelope that devices and servers exchange, and the pure functions on it.
// Every device normalises and merges with the same rules, so devices that have seen the same edits
// hold byte-identical canonical texts and the same digest.

#include "base/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// 2^53 - 1: the largest revision and count the envelope carries.
inline constexpr std::int64_t kCreatorProfileMaxInteger = 9007199254740991LL;
inline constexpr std::size_t kCreatorAvatarMaxBytes = 262144;

// The envelope's groups, in their fixed order.
inline constexpr const char* kCreatorProfileGroups[] = {"name", "color", "identity", "pins", "grid_pins"};

// The group that holds `key`, or an empty view for a key no group lists.
std::string_view creatorProfileGroupOf(std::string_view key);

// The kept form of one value under `key`: null stays null, a valid value is returned (repeats dropped
// from pin lists), anything else gives nullopt. A key no group lists gives nullopt.
std::optional<Json> normalizedCreatorProfileValue(std::string_view key, const Json& value);

// A new envelope with only the valid part of `value`, in canonical order; never fails.
Json normalizeCreatorProfile(const Json& value);

// Whether `base64` is an acceptable cached avatar: standard Base64 (trailing "=" optional, no white
// space, no URL-safe letters) of 12 to 262,144 bytes of JPEG, PNG or WebP.
bool validCreatorAvatar(std::string_view base64);

// The merge of two envelopes, local first; both are normalised first.
Json mergeCreatorProfiles(const Json& local, const Json& remote);

// Byte order of the canonical texts of two group values maps: negative, zero or positive.
int compareProfileValues(const Json& left, const Json& right);

// The canonical text of the normalised envelope.
std::string creatorProfileCanonicalText(const Json& value);

// {"version":1,"digest":<SHA-256 hex of the canonical text of the normalised envelope>}.
Json creatorProfileSummary(const Json& value);

// Strict standard Base64 decoding (trailing "=" optional); nullopt for anything else.
std::optional<std::string> decodeStrictBase64(std::string_view text);

}  // namespace korvel
