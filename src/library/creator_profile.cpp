/*
 * Validates, merges and digests creator profile envelopes without keeping any state. Normalising
 * is the base of the rest: it rebuilds an envelope from the parts that pass the checks, in the
 * order of kLayout, and merging and digesting start from that form. Merging picks a winner per
 * group, never per key, except for the cached avatar. Each tie is broken by content, so the choice
 * between two groups does not depend on which side is local.
 */
#include "library/creator_profile.h"

#include "base/canonical_json.h"
#include "base/text_units.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

namespace korvel {

namespace {

// One group and its keys. Only the first count entries of keys are set and the rest are null
// pointers, so loops must stop at count.
struct GroupKeys {
  const char* group;
  std::array<const char*, 9> keys;
  std::size_t count;
};

// The groups and their keys in canonical order.
const std::array<GroupKeys, 5> kLayout = {{
    {"name", {"name"}, 1},
    {"color", {"color"}, 1},
    {"identity",
     {"tiktok_handle", "tiktok_avatar_url", "tiktok_avatar_base64", "tiktok_bio", "tiktok_verified",
      "tiktok_followers", "tiktok_following", "tiktok_likes", "tiktok_synced_at"},
     9},
    {"pins", {"pinned_project_origins"}, 1},
    {"grid_pins", {"grid_pin_origins"}, 1},
}};

constexpr std::size_t kTextLimit = 4000;
// Counted in characters. It lies just above the 349,528 that a picture of the largest size needs.
constexpr std::size_t kAvatarTextLimit = 350000;
constexpr std::size_t kOriginLimit = 500;

// An integer in [0, 2^53 - 1]; doubles (12.0) are not integers.
bool isBoundedInteger(const Json& v) {
  // Unsigned values come first because is_number_integer is true for them as well, and one above
  // the signed range would turn negative when read as int64.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(kCreatorProfileMaxInteger);
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    return n >= 0 && n <= kCreatorProfileMaxInteger;
  }
  return false;
}

// Accepts 1 to 100 ASCII letters, digits, "_" or "-". The merge relies on this when it compares
// writers byte by byte.
bool validWriter(const Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.empty() || s.size() > 100) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// One bad entry refuses the whole list, while a repeat is only dropped and the first occurrence
// keeps its place: ["a","b","a"] gives ["a","b"]. The size limit counts entries before repeats are
// dropped.
std::optional<Json> originList(const Json& v, std::size_t maxEntries) {
  if (!v.is_array() || v.size() > maxEntries) return std::nullopt;
  for (const auto& entry : v) {
    if (!entry.is_string()) return std::nullopt;
    const auto n = utf16Length(entry.get_ref<const std::string&>());
    if (n < 1 || n > kOriginLimit) return std::nullopt;
  }
  Json out = Json::array();
  std::unordered_set<std::string> seen;
  for (const auto& entry : v) {
    if (seen.insert(entry.get<std::string>()).second) out.push_back(entry);
  }
  return out;
}

int decodeSymbol(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The avatar text that wins the convergence step: a text beats a missing or null avatar, then the
// greater in code-unit order (Base64 is ASCII, so byte order is code-unit order).
const Json* greaterAvatar(const Json& a, const Json& b) {
  const Json& x = field(a, "tiktok_avatar_base64");
  const Json& y = field(b, "tiktok_avatar_base64");
  if (!x.is_string()) return y.is_string() ? &y : nullptr;
  if (!y.is_string()) return &x;
  return x.get_ref<const std::string&>() >= y.get_ref<const std::string&>() ? &x : &y;
}

Json withoutAvatar(const Json& values) {
  Json copy = values;
  copy.erase("tiktok_avatar_base64");
  return copy;
}

}  // namespace

std::string_view creatorProfileGroupOf(std::string_view key) {
  for (const auto& g : kLayout) {
    for (std::size_t i = 0; i < g.count; ++i) {
      if (key == g.keys[i]) return g.group;
    }
  }
  return {};
}

std::optional<Json> normalizedCreatorProfileValue(std::string_view key, const Json& value) {
  if (creatorProfileGroupOf(key).empty()) return std::nullopt;
  // Null is a valid value for every known key: it clears the value while the key stays in its
  // group, so the clearing travels with the group's revision.
  if (value.is_null()) return Json(nullptr);
  if (key == "color") {
    // A JSON integer may be held as signed or unsigned, so both forms are tested; 2.0 is a double
    // and is refused.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
      const auto n = value.get<std::int64_t>();
      if (n >= 0 && n <= 3) return value;
    } else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 3) {
      return value;
    }
    return std::nullopt;
  }
  if (key == "pinned_project_origins") return originList(value, 500);
  if (key == "grid_pin_origins") return originList(value, 3);
  if (key == "tiktok_verified") return value.is_boolean() ? std::optional<Json>(value) : std::nullopt;
  if (key == "tiktok_followers" || key == "tiktok_following" || key == "tiktok_likes") {
    return isBoundedInteger(value) ? std::optional<Json>(value) : std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (key == "tiktok_avatar_base64") {
    // Base64 is ASCII, so its byte length is its UTF-16 length; anything else fails the decode anyway.
    if (s.size() > kAvatarTextLimit || !validCreatorAvatar(s)) return std::nullopt;
    return value;
  }
  // UTF-8 never takes fewer bytes than UTF-16 takes units, so a text within the limit in bytes
  // needs no count. 3,000 two-byte letters are 6,000 bytes but 3,000 units, and pass.
  if (s.size() > kTextLimit && utf16Length(s) > kTextLimit) return std::nullopt;
  return value;
}

Json normalizeCreatorProfile(const Json& value) {
  Json groups = Json::object();
  const Json& input = field(value, "groups");
  const Json& version = field(value, "version");
  const bool versionOne = version.is_number_integer() && version.get<std::int64_t>() == 1 &&
                          !(version.is_number_unsigned() && version.get<std::uint64_t>() != 1);
  // Any other version, or 1.0 as a double, yields a valid envelope with empty groups.
  if (value.is_object() && versionOne && input.is_object()) {
    for (const auto& layout : kLayout) {
      const Json& group = field(input, layout.group);
      if (!group.is_object()) continue;
      const Json& revision = field(group, "revision");
      const Json& writer = field(group, "writer");
      const Json& values = field(group, "values");
      // A group without a usable revision and writer cannot be ordered in a merge, so it is
      // dropped whole. A bad single value below costs only its own key.
      if (!isBoundedInteger(revision) || !validWriter(writer) || !values.is_object()) continue;
      Json kept = Json::object();
      for (std::size_t i = 0; i < layout.count; ++i) {
        const auto it = values.find(layout.keys[i]);
        if (it == values.end()) continue;
        if (auto v = normalizedCreatorProfileValue(layout.keys[i], *it)) kept[layout.keys[i]] = std::move(*v);
      }
      // A group with no valid value is left out, so its revision cannot beat a filled group in a
      // merge.
      if (kept.empty()) continue;
      Json out = Json::object();
      out["revision"] = revision;
      out["writer"] = writer;
      out["values"] = std::move(kept);
      groups[layout.group] = std::move(out);
    }
  }
  Json envelope = Json::object();
  envelope["version"] = 1;
  envelope["groups"] = std::move(groups);
  return envelope;
}

std::optional<std::string> decodeStrictBase64(std::string_view text) {
  std::size_t end = text.size();
  // Up to two trailing "=" are accepted and must complete the last quantum exactly.
  std::size_t pad = 0;
  while (end > 0 && text[end - 1] == '=' && pad < 2) {
    --end;
    ++pad;
  }
  const std::size_t rest = end % 4;
  // One leftover symbol carries six bits, too few for a byte.
  if (rest == 1) return std::nullopt;
  // "TQ==" has two symbols and two pads and gives one byte, as "TQ" does. "TQ=" fails because 2 +
  // 1 is not 4, and "TWFu=" because its last quantum is already full.
  if (pad > 0 && (rest == 0 || rest + pad != 4)) return std::nullopt;
  std::string out;
  out.reserve(end / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const int s = decodeSymbol(static_cast<unsigned char>(text[i]));
    if (s < 0) return std::nullopt;
    // Older bits shift out of the top of acc harmlessly; at most 12 bits are pending, and only
    // those are read.
    acc = (acc << 6) | std::uint32_t(s);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

bool validCreatorAvatar(std::string_view base64) {
  // A picture over the byte limit cannot come from a text this long; refuse before decoding.
  if (base64.size() > (kCreatorAvatarMaxBytes + 2) / 3 * 4) return false;
  const auto bytes = decodeStrictBase64(base64);
  // The minimum of 12 bytes also keeps the signature reads below, up to b + 11, inside the data.
  if (!bytes || bytes->size() < 12 || bytes->size() > kCreatorAvatarMaxBytes) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
  if (b[0] == 0xFF && b[1] == 0xD8) return true;
  if (b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return true;
  return std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0;
}

int compareProfileValues(const Json& left, const Json& right) {
  const std::string a = orderedJsonText(left);
  const std::string b = orderedJsonText(right);
  // std::string::compare uses char_traits<char>, which compares as unsigned char.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// For a group on both sides the higher revision wins, then the greater writer, then the greater
// values text. With revisions 7 and 5 the group with 7 is taken whole, including keys it lacks.
Json mergeCreatorProfiles(const Json& local, const Json& remote) {
  Json result = normalizeCreatorProfile(local);
  const Json normalizedRemote = normalizeCreatorProfile(remote);
  Json& groups = result["groups"];
  for (const auto& [name, r] : normalizedRemote["groups"].items()) {
    const auto found = groups.find(name);
    if (found == groups.end()) {
      // A group only the remote has is added after the local ones, so group order can depend on
      // the side; creatorProfileCanonicalText normalises again before the text is digested.
      groups[name] = r;
      continue;
    }
    // Refers into the result, so it stays the local group only until the winner is assigned to
    // *found.
    const Json& l = *found;
    const auto rRev = r["revision"].get<std::int64_t>();
    const auto lRev = l["revision"].get<std::int64_t>();
    const auto& rWriter = r["writer"].get_ref<const std::string&>();
    const auto& lWriter = l["writer"].get_ref<const std::string&>();
    // Writers are ASCII, so byte order is code-unit order.
    bool remoteWins = false;
    if (rRev != lRev) {
      remoteWins = rRev > lRev;
    } else if (rWriter != lWriter) {
      remoteWins = rWriter > lWriter;
    } else {
      remoteWins = compareProfileValues(r["values"], l["values"]) > 0;
    }
    Json winner = remoteWins ? r : l;
    // A device can cache the picture without raising the revision, so two identities may differ in
    // the avatar alone. Both sides then settle on the same avatar, and one that has it beats one
    // that does not.
    if (name == "identity" && rRev == lRev && rWriter == lWriter) {
      const Json& lv = l["values"];
      const Json& rv = r["values"];
      if (const Json* avatar = greaterAvatar(lv, rv);
          avatar && orderedJsonText(withoutAvatar(lv)) == orderedJsonText(withoutAvatar(rv))) {
        winner["values"]["tiktok_avatar_base64"] = *avatar;
        // Keep the key order canonical when the winner lacked the avatar.
        winner = normalizeCreatorProfile(Json{{"version", 1}, {"groups", {{"identity", winner}}}})["groups"]["identity"];
      }
    }
    *found = std::move(winner);
  }
  return result;
}

std::string creatorProfileCanonicalText(const Json& value) {
  // Normalising first gives envelopes with the same valid content the same text and digest,
  // whatever their key order or extra fields.
  return orderedJsonText(normalizeCreatorProfile(value));
}

Json creatorProfileSummary(const Json& value) {
  Json summary = Json::object();
  summary["version"] = 1;
  summary["digest"] = sha256Hex(creatorProfileCanonicalText(value));
  return summary;
}

}  // namespace korvel
