#include "overlay/planning/gemini_text.h"

#include "base/korvel_regex.h"

namespace korvel {

std::string GeminiText::model(const Json& value) {
  static const KorvelRegex pattern("^gemini-[a-zA-Z0-9._-]+$");
  if (value.is_string()) {
    const std::string& id = value.get_ref<const std::string&>();
    if (pattern.test(id)) return id;
  }
  return kDefaultGeminiTextModel;
}

}  // namespace korvel
