/*
 * Converts between the index's JSON entries and ExportRecord, refusing a malformed entry as a
 * whole. Reading goes through small typed getters, and their checks and those of fromJson fail
 * with one shared exception text. The id and the file names are held to strict patterns before the
 * remaining members are read.
 */
#include "library/export_record.h"

#include "base/format_exception.h"
#include "base/korvel_regex.h"

#include <unordered_set>

namespace korvel {

namespace {

[[noreturn]] void invalidEntry() { throw FormatException("Invalid export history entry."); }

const std::string& requiredText(const Json& entry, std::string_view key) {
  const Json& value = field(entry, key);
  if (!value.is_string()) invalidEntry();
  return value.get_ref<const std::string&>();
}

std::vector<std::string> requiredTexts(const Json& entry, std::string_view key) {
  const Json& value = field(entry, key);
  if (!value.is_array()) invalidEntry();
  std::vector<std::string> out;
  for (const Json& element : value) {
    if (!element.is_string()) invalidEntry();
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Only a JSON integer passes, so 5.0 is refused. Values above INT64_MAX are refused before the
// conversion, which would turn 9223372036854775808 into a negative number.
std::int64_t requiredInteger(const Json& entry, std::string_view key) {
  const Json& value = field(entry, key);
  if (!value.is_number_integer()) invalidEntry();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) invalidEntry();
  return value.get<std::int64_t>();
}

// Null reads as empty text, but a value of another type, such as a number, still fails the entry.
std::string optionalTextOrEmpty(const Json& entry, std::string_view key) {
  const Json& value = field(entry, key);
  if (value.is_null()) return {};
  if (!value.is_string()) invalidEntry();
  return value.get<std::string>();
}

}  // namespace

bool isExportId(const std::string& id) {
  thread_local const KorvelRegex pattern("^export-[0-9]+-[0-9]+$");
  return pattern.test(std::string_view(id));
}

// "DEMO-07.png" and "123.png" pass, "7.png" and "1234.png" do not. No slash can match, so an
// accepted name is a single path component.
bool isExportFileName(const std::string& name) {
  thread_local const KorvelRegex pattern("^(DEMO-)?[0-9]{2,3}\\.png$");
  return pattern.test(std::string_view(name));
}

ExportRecord ExportRecord::fromJson(const Json& entry) {
  if (!entry.is_object()) invalidEntry();
  ExportRecord record;
  record.id = requiredText(entry, "id");
  record.files = requiredTexts(entry, "files");
  if (!isExportId(record.id) || record.files.empty()) invalidEntry();
  // A repeated name fails the entry, so the names in files are distinct.
  std::unordered_set<std::string> seen;
  for (const std::string& file : record.files)
    if (!isExportFileName(file) || !seen.insert(file).second) invalidEntry();
  record.projectId = requiredText(entry, "project_id");
  record.name = requiredText(entry, "name");
  record.destination = requiredText(entry, "destination");
  record.created = requiredInteger(entry, "created");
  record.bytes = requiredInteger(entry, "bytes");
  record.slideIds = requiredTexts(entry, "slide_ids");
  const Json& overlays = field(entry, "overlays");
  // A value that is not a boolean reads as false here instead of failing the entry.
  record.overlays = overlays.is_boolean() && overlays.get<bool>();
  record.copy.title = optionalTextOrEmpty(entry, "title");
  record.copy.description = optionalTextOrEmpty(entry, "description");
  record.copy.text = optionalTextOrEmpty(entry, "text");
  // Derived from the file list, which is why toJson does not write it.
  record.copy.photoCount = int(record.files.size());
  return record;
}

Json ExportRecord::toJson() const {
  return Json{{"id", id},
              {"project_id", projectId},
              {"name", name},
              {"destination", destination},
              {"created", created},
              {"bytes", bytes},
              {"files", files},
              {"slide_ids", slideIds},
              {"overlays", overlays},
              {"title", copy.title},
              {"description", copy.description},
              {"text", copy.text}};
}

}  // namespace korvel
