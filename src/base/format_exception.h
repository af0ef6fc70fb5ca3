#pragma once
// A record or value that does not have the required form. The message is a whole sentence.

#include <stdexcept>
#include <string>

namespace korvel {

class FormatException : public std::runtime_error {
 public:
  explicit FormatException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// A value of the wrong kind where a record needs a list or a map (a missing or null value counts as
// absent, never as this). It is a format error, so callers that reject a malformed record treat both
// alike; a caller that must tell them apart catches this one first.
class RecordTypeError : public FormatException {
 public:
  using FormatException::FormatException;
};

}  // namespace korvel
