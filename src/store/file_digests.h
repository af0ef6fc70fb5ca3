#pragma once
// The one long-lived file-integrity worker of the process: SHA-256 digests of the device's
// photo files, remembered per file stamp in an index under a root the caller names, and the
// file status of many files at once, all away from the UI thread.

#include "store/file_digest_index.h"
#include "base/json.h"
#include "runtime/long_lived_worker.h"
#include "base/task.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvel {

inline constexpr const char* kFileIntegrityWorkerName = "Korvel file integrity";
inline constexpr const char* kFileIntegrityCheckFailed = "Image integrity check could not finish. Retry the saved transfer.";
inline constexpr const char* kFileIntegrityStopped = "Image integrity worker stopped; retry the saved transfer.";
inline constexpr std::size_t kFileStatusBatch = 256;

class KorvelFileDigests {
 public:
  // The shared client; its worker starts with the first request.
  static KorvelFileDigests& shared();

  KorvelFileDigests();

  // {stamp, size, digest} of the file; the index under `root` spares hashing an unchanged
  // file. Fails with a file-system error when the file is missing, not a regular file,
  // unreadable, or changed while it was hashed.
  Task<Json> info(QString path, std::optional<QString> root);

  // The same for many files in one request, in the order asked: the worker hashes several of
  // them at once. Each element is the record, or nothing for a file `info` would fail for.
  Task<std::vector<std::optional<Json>>> infos(std::vector<QString> paths, std::optional<QString> root);

  // path -> {file, stamp, size} or {file: false}, asked in batches of 256 paths with a turn
  // of the event loop between batches.
  Task<Json> stats(std::vector<QString> paths);

  // Stops the worker and fails every pending request.
  void close();

  LongLivedWorker& worker() { return worker_; }

  // Test hooks, run on the worker thread: every request message as it arrives, and the
  // hashing of a file after its first block.
  struct Probes {
    std::function<void(const Json& message)> request;
    DigestProbe hashing;
  };
  static void setProbes(Probes probes);

 private:
  static Task<Json> request(KorvelFileDigests* self, Json message, const char* unavailable);

  LongLivedWorker worker_;
  std::int64_t lastNumber_ = 0;
};

}  // namespace korvel
