#include "library/export_copy.h"

#include "base/text_units.h"

namespace korvel {

std::string ExportCopy::allText() const {
  std::string out;
  for (const std::string* part : {&title, &description, &text}) {
    const std::string trimmed = trimText(*part);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += trimmed;
  }
  return out;
}

bool canExportSlide(const Json& slide) {
  const Json& asset = field(slide, "asset");
  if (!asset.is_string() || asset.get_ref<const std::string&>().empty()) return false;
  const Json& status = field(slide, "status");
  return !(status.is_string() && (status == "queued" || status == "running"));
}

}  // namespace korvel
