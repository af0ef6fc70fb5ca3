#pragma once
// Canonical JSON text written piece by piece, for a caller that holds a value's pieces in its own
// records and would otherwise build the value only to write it. The bytes equal canonicalJsonText
// of the value the calls describe, provided each map's keys come in ascending UTF-16 code-unit
// order: the writer does not sort what it is given piece by piece.

#include "base/json.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

class CanonicalJsonWriter {
 public:
  void beginList() { open('['); }
  void endList() { close(']'); }
  void beginMap() { open('{'); }
  void endMap() { close('}'); }
  // The next member's key; its value follows.
  void key(std::string_view key);

  void text(std::string_view value);
  void boolean(bool value);
  void integer(std::int64_t value);
  // Any value, its maps sorted as canonicalJsonText sorts them. Throws FormatException for a
  // double that is not finite.
  void value(const Json& value);

  std::string take() { return std::move(out_); }

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  bool first_ = true;  // nothing written yet in the open list or map, or a key just written
};

}  // namespace korvel
