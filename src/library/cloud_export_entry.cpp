/*
 * Reads one export record's JSON on demand, so nothing derived is stored beside the record. A
 * missing or mistyped date or count gives an absent date or a counted total instead of an error.
 * copy joins the caption, the overlay lines and the photo count into one value.
 */
#include "library/cloud_export_entry.h"

#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"

namespace korvel {

namespace {

std::string collapsedSpaces(const std::string& text) {
  static const KorvelRegex& spaces = korvelPattern<R"(\s+)">();
  return spaces.replaceAll(std::string_view(text), std::string_view(" "));
}

bool endsSentence(const std::string& text) {
  return text.ends_with(".") || text.ends_with("!") || text.ends_with("?") || text.ends_with("\u2026");
}

}  // namespace

std::string CloudExportEntry::id() const { return text(json, "id"); }

std::optional<QDateTime> CloudExportEntry::created() const {
  const Json* value = &field(json, "created");
  // Only a missing or null value falls back to exported_at; a number under created gives no date.
  if (value->is_null()) value = &field(json, "exported_at");
  if (!value->is_string()) return std::nullopt;
  QDateTime parsed = QDateTime::fromString(QString::fromStdString(value->get<std::string>()), Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

std::vector<Json> CloudExportEntry::slides() const {
  std::vector<Json> out;
  for (const Json& slide : arr(field(json, "slides")))
    if (slide.is_object()) out.push_back(slide);
  return out;
}

std::int64_t CloudExportEntry::photoCount() const {
  // An integer in the record wins over the slides actually listed, so the two can differ.
  if (auto count = strictInteger(field(json, "slide_count"))) return *count;
  return std::int64_t(slides().size());
}

bool CloudExportEntry::available() const {
  // Only an explicit false decides by itself; otherwise one object slide is enough.
  const Json& flag = field(json, "available");
  if (flag.is_boolean() && !flag.get<bool>()) return false;
  return !slides().empty();
}

std::string CloudExportEntry::format() const { return text(json, "format"); }

ExportCopy CloudExportEntry::copy() const {
  ExportCopy out;
  const Json& caption = field(json, "caption");
  if (caption.is_object()) {
    out.title = text(caption, "title");
    out.description = text(caption, "description");
  }
  if (truth(json, "include_overlays")) {
    for (const Json& slide : arr(field(json, "slides"))) {
      for (const Json& layer : arr(field(slide, "layers"))) {
        if (!layer.is_object()) continue;
        std::string line = trimText(collapsedSpaces(text(layer, "text")));
        if (line.empty()) continue;
        // Closing each line keeps layers apart as sentences: "Big  sale" and "Now!" become "Big
        // sale. Now!".
        if (!endsSentence(line)) line += ".";
        if (!out.text.empty()) out.text += ' ';
        out.text += line;
      }
    }
  }
  out.photoCount = int(photoCount());
  return out;
}

}  // namespace korvel
