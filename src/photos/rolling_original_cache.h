#pragma once
// Keeps folders of cached full-size photos (<asset id>.media) within a byte budget while the
// photos of the most recently opened projects stay. Each folder holds its own index,
// "opened-projects.json": the asset ids of each of the last opened projects, oldest first.
//
// One instance serves one budget and any number of folders: `maintain` may name any folder, the
// byte limit applies to that folder's own .media files, and all runs of the instance, whatever
// their folder, run one after another.

#include "base/task.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

class RollingOriginalCache {
 public:
  RollingOriginalCache(int projectLimit, std::int64_t byteLimit);
  ~RollingOriginalCache();

  int projectLimit() const { return projectLimit_; }
  std::int64_t byteLimit() const { return byteLimit_; }

  // Appends one run to the chain and finishes after it and every earlier one; never fails.
  // `stillActive` is asked before each step that touches the disk; once false, the run stops.
  // With a `project`, the project becomes the newest one of the index with `assets`.
  Task<> maintain(QString folder, std::function<bool()> stillActive, QStringList assets = {},
                  std::optional<QString> project = std::nullopt);

  // Whether a text is an asset id (a lowercase UUID).
  static bool isAssetId(const QString& text);

 private:
  struct Chain;
  int projectLimit_;
  std::int64_t byteLimit_;
  std::shared_ptr<Chain> chain_;
};

}  // namespace korvel
