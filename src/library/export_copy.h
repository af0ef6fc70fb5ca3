#pragma once
// The post text of an export (title, description with hashtags, the on-screen text of its photos).
// The test of a slide that can be exported, `canExportSlide`, comes with the export images.

#include "base/json.h"
#include "overlay/model/export_images.h"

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

}  // namespace korvel
