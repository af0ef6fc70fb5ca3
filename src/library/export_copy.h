#pragma once
// The post text of an export (title, description with hashtags, the on-screen text of its photos) and
// the test of a slide that can be exported. Both sit in the library floor, below the export screens,
// because the export library and the activity feed read them too.

#include "base/json.h"

#include <string>

namespace korvel {

struct ExportCopy {
  std::string title;
  std::string description;
  std::string text;
  int photoCount = 0;

  // Title, description and text, each trimmed, the empty ones left out, joined by a blank line.
  std::string allText() const;
};

// True when the slide's `asset` is a non-empty text and its `status` is neither "queued" nor "running".
bool canExportSlide(const Json& slide);

}  // namespace korvel
