/*
 * Joins the trimmed parts; the separator is added only after earlier text, so it never leads or
 * trails.
 */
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

}  // namespace korvel
