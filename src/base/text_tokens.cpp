#include "base/text_tokens.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"

#include <algorithm>

namespace korvel {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// For ASCII the letters and digits are a-z, A-Z and 0-9, and lower-casing touches only A-Z: the same
// tokens without the regex and its conversions, which word keys of short captions mostly are.
std::vector<std::string> asciiTokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (letter || (c >= 'A' && c <= 'Z')) {
      current.push_back(letter ? c : char(c - 'A' + 'a'));
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

}  // namespace

std::vector<std::string> textTokens(std::string_view utf8Text) {
  static const KorvelRegex& token = korvelPattern<"[\\p{L}\\p{N}]+", RegexFlag::Unicode>();
  if (isAscii(utf8Text)) return asciiTokens(utf8Text);
  std::vector<std::string> tokens;
  for (const RegexMatch& match : token.allMatches(qtext(utf8Text).toLower())) tokens.push_back(match.group());
  return tokens;
}

std::string wordKey(std::string_view utf8Text) {
  std::string key;
  for (const std::string& token : textTokens(utf8Text)) {
    if (!key.empty()) key.push_back(' ');
    key += token;
  }
  return key;
}

}  // namespace korvel
