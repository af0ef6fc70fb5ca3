#pragma once
// An operation that cannot go on in the current state of a store or service. The message is
// a whole sentence.

#include <stdexcept>
#include <string>

namespace korvel {

class StateException : public std::runtime_error {
 public:
  explicit StateException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace korvel
