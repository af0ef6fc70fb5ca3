/*
 * Holds the rules of the profile envelope in place: what normalizing keeps, how the canonical text
 * and digest come out, and who wins a merge. Test data is mostly wrapped in a one-group envelope
 * and normalized, so a refused group shows up as a missing key rather than as an error. The merge
 * normalizes its input as well, so its test data has to pass the same limits. Many checks compare
 * exact JSON text, since key order is part of what two devices must agree on.
 */
#include "library/creator_profile.h"

#include "base/canonical_json.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>
#include <vector>

namespace korvel {
namespace {

// Revision and writer are taken as Json, not as number and text, so that a test can pass a value
// of the wrong type.
Json envelopeWith(const std::string& group, Json revision, Json writer, Json values) {
  Json g = Json::object();
  g["revision"] = std::move(revision);
  g["writer"] = std::move(writer);
  g["values"] = std::move(values);
  return Json{{"version", 1}, {"groups", {{group, g}}}};
}

Json groupsOf(const Json& value) { return normalizeCreatorProfile(value)["groups"]; }

// Base64 of a picture of `size` bytes starting with `magic`.
std::string picture(std::string magic, std::size_t size) {
  std::string bytes = magic;
  bytes.resize(size, 'x');
  return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

const std::string kPng = "\x89PNG\r\n\x1a\n";

TEST(CreatorProfile, UnusableInputsGiveTheEmptyEnvelope) {
  // This group is valid on its own, so in the two version cases the version alone can be what
  // empties the envelope.
  const Json groups = {{"name", {{"revision", 1}, {"writer", "w"}, {"values", {{"name", "Mia"}}}}}};
  const std::vector<std::pair<const char*, Json>> cases = {
      {"a list", Json::array({1, 2})},
      {"a text", "profile"},
      {"version 2", {{"version", 2}, {"groups", groups}}},
      {"version 1.0", {{"version", 1.0}, {"groups", groups}}},
      {"no groups", {{"version", 1}}},
      {"groups as a list", {{"version", 1}, {"groups", Json::array({groups})}}},
  };
  for (const auto& [name, input] : cases) {
    EXPECT_EQ(orderedJsonText(normalizeCreatorProfile(input)), R"({"version":1,"groups":{}})") << name;
  }
}

// A revision must be an integer from 0 to 2^53 - 1, the range in which a double holds each integer
// exactly, and a writer 1 to 100 ASCII letters, digits, - or _. The values are the same valid name
// in each case of the table, so a missing group can be blamed on its header.
TEST(CreatorProfile, GroupHeadersOutsideTheLimitsDropTheGroup) {
  struct Case {
    const char* name;
    Json revision;
    Json writer;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"2^53 - 1", Json(9007199254740991LL), "w", true},
      {"2^53", Json(9007199254740992ULL), "w", false},
      {"negative", -1, "w", false},
      {"a revision of 12.0", 12.0, "w", false},
      {"a revision as text", "12", "w", false},
      {"a writer with a space", 1, "dev 1", false},
      {"a writer of 101 characters", 1, std::string(101, 'a'), false},
      {"a writer of 100 characters", 1, std::string(100, 'a'), true},
      {"an empty writer", 1, "", false},
      {"a writer outside ASCII", 1, "d\xc3\xa9v", false},
      {"a writer with - and _", 0, "a-B_9", true},
  };
  for (const auto& c : cases) {
    const Json out = groupsOf(envelopeWith("name", c.revision, c.writer, {{"name", "Mia"}}));
    EXPECT_EQ(out.contains("name"), c.kept) << c.name;
  }
  EXPECT_TRUE(groupsOf(envelopeWith("name", 1, "w", Json::array())).empty()) << "values as a list";
}

TEST(CreatorProfile, AnInvalidValueDropsOnlyItsKey) {
  // The likes are a float and the verified flag is a text, so both keys go, while the handle keeps
  // the group alive.
  const Json identity = groupsOf(envelopeWith(
      "identity", 3, "w", {{"tiktok_likes", 4.0}, {"tiktok_handle", "mia"}, {"tiktok_verified", "yes"}}));
  EXPECT_EQ(orderedJsonText(identity["identity"]["values"]), R"({"tiktok_handle":"mia"})");

  EXPECT_TRUE(groupsOf(envelopeWith("color", 1, "w", {{"color", 4}})).empty()) << "only key invalid";
  // Null is a valid value and not the same as a missing key: it stays in the output and is enough
  // to keep the group.
  EXPECT_EQ(orderedJsonText(groupsOf(envelopeWith("color", 1, "w", {{"color", nullptr}}))["color"]["values"]),
            R"({"color":null})");
  EXPECT_TRUE(groupsOf(envelopeWith("color", 1, "w", {{"colour", 2}})).empty()) << "an unknown key";
  EXPECT_EQ(groupsOf(envelopeWith("color", 1, "w", {{"color", 3}}))["color"]["values"]["color"], 3);
}

TEST(CreatorProfile, PinListsKeepTheirLimitsAndDropRepeats) {
  auto pins = [](const char* key, Json list) {
    const Json out = groupsOf(envelopeWith(key == std::string("grid_pin_origins") ? "grid_pins" : "pins", 1, "w",
                                           {{key, std::move(list)}}));
    return out.empty() ? std::string("dropped") : orderedJsonText(out.begin().value()["values"][key]);
  };
  // The limit of three is checked before repeats are removed: a, a, b, c has three distinct
  // entries but a length of four, so the list is refused, while a, a, b passes and shrinks to two.
  EXPECT_EQ(pins("grid_pin_origins", {"a", "a", "b", "c"}), "dropped");
  EXPECT_EQ(pins("grid_pin_origins", {"a", "a", "b"}), R"(["a","b"])");
  EXPECT_EQ(pins("grid_pin_origins", Json::array()), "[]");
  // One bad entry costs the whole list. An entry must be a text of 1 to 500 characters.
  EXPECT_EQ(pins("grid_pin_origins", {"a", ""}), "dropped");
  EXPECT_EQ(pins("grid_pin_origins", {"a", std::string(501, 'x')}), "dropped");
  EXPECT_EQ(pins("grid_pin_origins", {"a", 1}), "dropped");
  EXPECT_NE(pins("grid_pin_origins", {std::string(500, 'x')}), "dropped");

  Json many = Json::array();
  for (int i = 0; i < 500; ++i) many.push_back("p" + std::to_string(i));
  EXPECT_NE(pins("pinned_project_origins", many), "dropped");
  many.push_back("p500");
  EXPECT_EQ(pins("pinned_project_origins", many), "dropped");
}

TEST(CreatorProfile, TextLengthsCountUtf16Units) {
  auto bioKept = [](std::string bio) {
    return groupsOf(envelopeWith("identity", 1, "w", {{"tiktok_bio", std::move(bio)}})).contains("identity");
  };
  EXPECT_TRUE(bioKept(std::string(4000, 'b')));
  EXPECT_FALSE(bioKept(std::string(4001, 'b')));
  // é is two bytes but one unit; an emoji is four bytes and two units.
  std::string accents;
  for (int i = 0; i < 4000; ++i) accents += "\xc3\xa9";
  EXPECT_TRUE(bioKept(accents));
  std::string emoji;
  // 2000 emoji fill the 4000 units exactly, so one more letter is too much; counted in code points
  // the text would be 2001 long and pass.
  for (int i = 0; i < 2000; ++i) emoji += "\xf0\x9f\x98\x80";
  EXPECT_TRUE(bioKept(emoji));
  EXPECT_FALSE(bioKept(emoji + "b"));
}

TEST(CreatorProfile, AvatarsMustBeSmallPictures) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const std::string png = picture(kPng, 100);
  // 101 bytes leave two over after 33 groups of three, so the text ends in one = that can be
  // stripped.
  std::string unpadded = picture(kPng, 101);
  while (unpadded.back() == '=') unpadded.pop_back();
  // The limits of 12 and 262,144 bytes apply to the decoded picture, not to its Base64 text. The
  // RIFF cases give their length of 16 because the literals hold zero bytes, at which a plain C
  // string would end.
  const std::vector<Case> cases = {
      {"a PNG of 262,144 bytes", picture(kPng, 262144), true},
      {"a PNG of 262,145 bytes", picture(kPng, 262145), false},
      {"a PNG of 11 bytes", picture(kPng, 11), false},
      {"a PNG of 12 bytes", picture(kPng, 12), true},
      {"a JPEG", picture("\xff\xd8\xff", 64), true},
      {"a WebP", picture(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 64), true},
      {"RIFF that is not WebP", picture(std::string("RIFF\x10\0\0\0WAVEfmt ", 16), 64), false},
      {"a GIF", picture("GIF89a", 64), false},
      {"not Base64", "this is not base64!", false},
      {"trailing = left out", unpadded, true},
      {"white space inside", png.substr(0, 8) + "\n" + png.substr(8), false},
      {"a JPEG whose text holds + or /", picture("\xff\xd8\xff\xfe\xfb", 64), true},
  };
  for (const auto& c : cases) EXPECT_EQ(validCreatorAvatar(c.text), c.valid) << c.name;

  // The same bytes in the URL-safe alphabet are refused.
  std::string urlSafe = picture("\xff\xd8\xff\xfe\xfb", 64);
  // Without a + or / the swap below would change nothing, and the text would rightly be accepted.
  ASSERT_NE(urlSafe.find_first_of("+/"), std::string::npos);
  for (char& ch : urlSafe) ch = ch == '+' ? '-' : (ch == '/' ? '_' : ch);
  EXPECT_FALSE(validCreatorAvatar(urlSafe));

  const Json kept = groupsOf(envelopeWith("identity", 1, "w", {{"tiktok_avatar_base64", png}, {"tiktok_bio", "b"}}));
  EXPECT_EQ(kept["identity"]["values"]["tiktok_avatar_base64"], png);
  // The bio keeps the group in place, so that the avatar can be looked for in it.
  const Json gif = groupsOf(
      envelopeWith("identity", 1, "w", {{"tiktok_avatar_base64", picture("GIF89a", 64)}, {"tiktok_bio", "b"}}));
  EXPECT_FALSE(gif["identity"]["values"].contains("tiktok_avatar_base64"));
}

// Padding may be left out, but where it is given it must fill the last group of four: QUI and QUI=
// both decode, QQ= does not. A single left-over character is refused too, since its six bits
// cannot make a byte.
TEST(CreatorProfile, StrictBase64DecodingRefusesMisplacedPadding) {
  EXPECT_EQ(decodeStrictBase64("QUJD"), "ABC");
  EXPECT_EQ(decodeStrictBase64("QUI="), "AB");
  EXPECT_EQ(decodeStrictBase64("QUI"), "AB");
  EXPECT_EQ(decodeStrictBase64("QQ"), "A");
  EXPECT_EQ(decodeStrictBase64(""), "");
  for (const char* bad : {"Q", "QUJD=", "QQ=", "QQ===", "QQ==QQ==", "QU=I", "QU I"}) {
    EXPECT_FALSE(decodeStrictBase64(bad).has_value()) << bad;
  }
}

TEST(CreatorProfile, GoldenCanonicalTextAndDigest) {
  // The input has its keys out of order, an unknown value key and an unknown group; none of that
  // may reach the canonical text.
  const auto input = parseJson(
      R"({"groups":{"color":{"values":{"color":2},"writer":"dev-1","revision":5},"name":{"writer":"dev-1","revision":5,"values":{"name":"Mia \"M\" Café","extra":1}}},"surname":{},"version":1})");
  ASSERT_TRUE(input);
  // The é stays as raw UTF-8 while the quotes are escaped. A change in either, or in key order,
  // would make sides with equal profiles look different.
  EXPECT_EQ(creatorProfileCanonicalText(*input),
            R"({"version":1,"groups":{"name":{"revision":5,"writer":"dev-1","values":{"name":"Mia \"M\" Café"}},"color":{"revision":5,"writer":"dev-1","values":{"color":2}}}})");
  EXPECT_EQ(orderedJsonText(creatorProfileSummary(*input)),
            R"({"version":1,"digest":"80b6e591b8b12e5d30e8610fa3f7a66ab232357505a8b9f39f1ab3087785a6cd"})");
  EXPECT_EQ(creatorProfileSummary(Json::object())["digest"],
            "2a89136b65b9a8e29a855f77daf48ba8ab1e8dc28e7b8fcace045067a7296ce4");
}

TEST(CreatorProfile, IdentityKeysComeOutInTheFixedOrder) {
  const Json out = groupsOf(envelopeWith("identity", 1, "w",
                                         {{"tiktok_synced_at", "2026-01-01T10:00:00"},
                                          {"tiktok_likes", 3},
                                          {"tiktok_verified", true},
                                          {"tiktok_handle", "mia"},
                                          {"unknown", 1}}));
  // Neither the input order nor the alphabet decides: sorted by name, likes would come before
  // verified.
  EXPECT_EQ(orderedJsonText(out["identity"]["values"]),
            R"({"tiktok_handle":"mia","tiktok_verified":true,"tiktok_likes":3,"tiktok_synced_at":"2026-01-01T10:00:00"})");
}

Json group(std::int64_t revision, const char* writer, Json values) {
  return Json{{"revision", revision}, {"writer", writer}, {"values", std::move(values)}};
}

// A higher revision wins, then the greater writer, then the greater values, compared by bytes, so
// writer a (0x61) beats B (0x42). The avatar is settled apart when the headers are equal: a text
// beats null or a missing key, and of two texts the greater wins. The result does not depend on
// which side is local, so two devices merging in opposite directions end up equal.
TEST(CreatorProfile, MergePicksTheSameWinnerWhicheverSideIsLocal) {
  struct Case {
    const char* name;
    Json a;
    Json b;
    Json winner;  // the group both orders must end with
  };
  const Json avatarLow = picture("\xff\xd8\xff", 40);  // "/9j/..." sorts before "iVBO..."
  const Json avatarHigh = picture(kPng, 40);
  ASSERT_GT(avatarHigh.get<std::string>(), avatarLow.get<std::string>());
  const std::vector<Case> cases = {
      {"newer revision", group(2, "a", {{"name", "old"}}), group(3, "a", {{"name", "new"}}),
       group(3, "a", {{"name", "new"}})},
      {"writer b over a", group(2, "a", {{"name", "A"}}), group(2, "b", {{"name", "B"}}),
       group(2, "b", {{"name", "B"}})},
      {"writer a over B", group(2, "B", {{"name", "B"}}), group(2, "a", {{"name", "A"}}),
       group(2, "a", {{"name", "A"}})},
      {"equal header, greater values bytes", group(2, "a", {{"name", "Mia"}}), group(2, "a", {{"name", "Mib"}}),
       group(2, "a", {{"name", "Mib"}})},
      {"a longer text beats its prefix", group(2, "a", {{"name", "Mi"}}), group(2, "a", {{"name", "Mia"}}),
       group(2, "a", {{"name", "Mia"}})},
      {"avatars differ: the greater text", group(4, "w", {{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", avatarLow}}),
       group(4, "w", {{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", avatarHigh}}),
       group(4, "w", {{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", avatarHigh}})},
      {"one side without an avatar takes the other's", group(4, "w", {{"tiktok_handle", "mia"}, {"tiktok_bio", "b"}}),
       group(4, "w", {{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", avatarLow}, {"tiktok_bio", "b"}}),
       group(4, "w", {{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", avatarLow}, {"tiktok_bio", "b"}})},
      {"a null avatar loses to a text", group(4, "w", {{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", nullptr}}),
       group(4, "w", {{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", avatarLow}}),
       group(4, "w", {{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", avatarLow}})},
  };
  for (const auto& c : cases) {
    // The group name is worked out from the values, so an identity case has to carry
    // tiktok_handle.
    const bool identity = c.a["values"].contains("tiktok_handle");
    const char* g = identity ? "identity" : "name";
    const Json a = {{"version", 1}, {"groups", {{g, c.a}}}};
    const Json b = {{"version", 1}, {"groups", {{g, c.b}}}};
    const std::string expected = orderedJsonText(c.winner);
    EXPECT_EQ(orderedJsonText(mergeCreatorProfiles(a, b)["groups"][g]), expected) << c.name << " (a local)";
    EXPECT_EQ(orderedJsonText(mergeCreatorProfiles(b, a)["groups"][g]), expected) << c.name << " (b local)";
  }
}

TEST(CreatorProfile, MergeKeepsLocalOnlyGroupsAndIsIdempotent) {
  const Json local = {{"version", 1},
                      {"groups",
                       {{"pins", group(9, "w", {{"pinned_project_origins", {"x", "x", "y"}}})},
                        {"name", group(1, "w", {{"name", "Mia"}})},
                        {"bogus", group(1, "w", {{"name", "?"}})}}}};
  const Json remote = {{"version", 1}, {"groups", {{"color", group(2, "v", {{"color", 1}})}}}};
  const Json merged = mergeCreatorProfiles(local, remote);
  // The local groups come first in fixed order and one found on the remote side alone is appended,
  // so color lands after pins. The canonical text below puts it before pins, so two envelopes
  // should be compared in canonical form. On the way the repeated x and the unknown group are
  // dropped.
  EXPECT_EQ(orderedJsonText(merged),
            R"({"version":1,"groups":{"name":{"revision":1,"writer":"w","values":{"name":"Mia"}},)"
            R"("pins":{"revision":9,"writer":"w","values":{"pinned_project_origins":["x","y"]}},)"
            R"("color":{"revision":2,"writer":"v","values":{"color":1}}}})");
  EXPECT_EQ(creatorProfileCanonicalText(merged),
            R"({"version":1,"groups":{"name":{"revision":1,"writer":"w","values":{"name":"Mia"}},)"
            R"("color":{"revision":2,"writer":"v","values":{"color":1}},)"
            R"("pins":{"revision":9,"writer":"w","values":{"pinned_project_origins":["x","y"]}}}})");
  EXPECT_EQ(orderedJsonText(mergeCreatorProfiles(local, local)), creatorProfileCanonicalText(local));
  // A remote value that is not an envelope acts like an empty one, so it cannot cost the local
  // side a group.
  EXPECT_EQ(orderedJsonText(mergeCreatorProfiles(local, "garbage")), creatorProfileCanonicalText(local));
}

TEST(CreatorProfile, ValueComparisonIsUnsignedByteOrder) {
  // Zero means equal; otherwise the sign tells which side is greater. Case is not folded: Z (0x5A)
  // sorts below a (0x61).
  EXPECT_EQ(compareProfileValues({{"name", "a"}}, {{"name", "a"}}), 0);
  EXPECT_LT(compareProfileValues({{"name", "Z"}}, {{"name", "a"}}), 0);
  // é (0xC3) is above every ASCII byte, which a signed comparison would get wrong.
  EXPECT_GT(compareProfileValues({{"name", "\xc3\xa9"}}, {{"name", "z"}}), 0);
}

}  // namespace
}  // namespace korvel
