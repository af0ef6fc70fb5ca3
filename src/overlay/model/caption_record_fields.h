#pragma once
// Small readers shared by the caption checks over fact and feature records.

#include "base/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel::caption_records {

// The member is a text equal to `expected`.
inline bool hasText(const Json& record, std::string_view key, std::string_view expected) {
  const Json& value = field(record, key);
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

// The member is a text beginning with `prefix`.
inline bool textStartsWith(const Json& record, std::string_view key, std::string_view prefix) {
  const Json& value = field(record, key);
  return value.is_string() && value.get_ref<const std::string&>().starts_with(prefix);
}

// The pieces between single blanks, empty pieces included ("" gives one empty piece).
inline std::vector<std::string> splitBlanks(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = text.find(' ', start);
    if (blank == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

// The non-empty pieces between blanks.
inline std::vector<std::string> nonEmptyWords(std::string_view text) {
  std::vector<std::string> words = splitBlanks(text);
  std::erase(words, std::string());
  return words;
}

}  // namespace korvel::caption_records
