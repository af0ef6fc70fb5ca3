#pragma once
// The local export library: one folder per account scope holding "index.json" (the export records,
// newest first) and one sub-folder of photo copies per export. Changes run one at a time in call
// order; reads never wait for them. The index is always replaced whole, through "index.pending".

#include "base/json.h"
#include "base/task.h"
#include "library/export_copy.h"
#include "library/export_record.h"
#include "runtime/serial_future_queue.h"

#include <QString>

#include <cstdint>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class ExportHistory : public std::enable_shared_from_this<ExportHistory> {
  struct Token {};

 public:
  ExportHistory(Token, QString folder);

  // The library of the account scope active now (the plain one without an account).
  static Task<std::shared_ptr<ExportHistory>> open();
  // A library in the given folder.
  static std::shared_ptr<ExportHistory> openAt(QString folder);
  // "export-<microseconds>-<random below 2^30>".
  static std::string newId();
  // "export-library" under the support folder, or "cloud-workspaces/<account>/export-library"; an
  // account id that cannot be a folder name (empty, "." or "..", a slash, a backslash or a control
  // character) is replaced by its SHA-256.
  static QString libraryFolder(const QString& applicationSupport, const std::optional<QString>& accountId);

  const QString& folder() const { return folder_; }

  // The records, newest first. Fails with "Export history could not be read. Your images are still
  // kept." for an index that is not a list, with "Invalid export history entry." for a bad entry, or
  // with the decoder's or the file system's error.
  Task<std::vector<ExportRecord>> load() const;

  // The index file's stamp now, taken on the file pool (cheap: no read).
  Task<ExportIndexStamp> stamp() const;

  // The file of one exported photo; fails with "Invalid exported photo path." for an id or name that
  // the record does not vouch for. The file need not exist.
  QString photo(const ExportRecord& record, const std::string& name) const;

  // Copies the exported files into a new sub-folder and records them first in the index.
  Task<ExportRecord> retain(ExportCopy copy, std::string destination, std::string id, bool overlays, Json project,
                            std::vector<std::string> slideIds, std::vector<QString> files);

  // Drops the record's entry from the index, then its photos.
  Task<> remove(ExportRecord record);

  // True once a change met an unreadable index and moved it aside ("index.damaged-<ms>.json"), so the
  // home can tell the user once that the older history was set aside and its photos are kept.
  bool olderHistorySetAside() const { return setAside_; }
  void acknowledgeSetAside() { setAside_ = false; }

 private:
  Task<std::vector<ExportRecord>> loadForChange();
  Task<> save(std::vector<ExportRecord> records);
  static Task<ExportRecord> retainChange(std::shared_ptr<ExportHistory> self, ExportCopy copy, std::string destination,
                                         std::string id, bool overlays, Json project, std::vector<std::string> slideIds,
                                         std::vector<QString> files);
  static Task<> removeChange(std::shared_ptr<ExportHistory> self, ExportRecord record);

  QString folder_;
  SerialFutureQueue changes_;
  std::uint64_t saves_ = 0;
  bool setAside_ = false;
};

}  // namespace korvel
