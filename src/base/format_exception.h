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

}  // namespace korvel
