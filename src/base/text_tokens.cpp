#include "base/text_tokens.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"

namespace korvel {

std::vector<std::string> textTokens(std::string_view utf8Text) {
  static const KorvelRegex token("[\\p{L}\\p{N}]+", RegexFlag::Unicode);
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
