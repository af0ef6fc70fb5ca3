#pragma once
// One saved export of the local export library: which project, where it went, which files (by their
// export names) and the post text that went with it. Also the record of the demo's sample exports.

#include "base/json.h"
#include "library/export_copy.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

struct ExportRecord {
  std::string id;  // "export-<microseconds>-<random>"
  std::string projectId;
  std::string name;
  std::string destination;  // "photos", "share", "folder" or "partial_photos"
  std::int64_t created = 0;  // milliseconds since the epoch
  std::int64_t bytes = 0;
  std::vector<std::string> files;  // export names, in export order
  std::vector<std::string> slideIds;
  bool overlays = false;
  ExportCopy copy;

  // Throws FormatException "Invalid export history entry." for an entry of another form.
  static ExportRecord fromJson(const Json& entry);
  // The index entry, keys in their fixed order.
  Json toJson() const;
};

// What the export library's index file is at one moment: any change of the index (a replacing
// rename, a write by another process, a change made through the library) gives another stamp, so
// a reader that holds the stamp of its last read knows when there is nothing new to read.
struct ExportIndexStamp {
  bool exists = false;
  std::uint64_t file = 0;  // the file system's number of the file (a replacing rename makes another)
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::uint64_t changes = 0;  // the changes made through the library object that took it
  bool operator==(const ExportIndexStamp&) const = default;
};

// "export-" digits "-" digits.
bool isExportId(const std::string& id);
// Two or three digits and ".png", with "DEMO-" in front for a demo project.
bool isExportFileName(const std::string& name);

}  // namespace korvel
