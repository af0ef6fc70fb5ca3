#pragma once
// A file that could not be read, checked or written. The message is a whole sentence.

#include <stdexcept>
#include <string>

namespace korvel {

class FileSystemException : public std::runtime_error {
 public:
  explicit FileSystemException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace korvel
