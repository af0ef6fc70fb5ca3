#pragma once
// An in-memory file chooser for the photo sheets' tests.

#include "base/completer.h"
#include "views/photo_file_chooser.h"

#include <deque>
#include <map>
#include <stdexcept>
#include <vector>

namespace korvel::testing {

// Each pick answers the next list of `picks` (empty: nothing chosen); a held pick waits for release();
// with `failing` the chooser does not open.
class MemoryPhotoFiles final : public PhotoFileChooser {
 public:
  Task<QStringList> chooseFiles(FileTypeGroup group) override {
    groups.push_back(group);
    if (failing) throw std::runtime_error("the chooser did not open");
    if (held) {
      auto waiting = gate.wait();
      co_await std::move(waiting);
    }
    QStringList pick;
    if (!picks.empty()) {
      pick = picks.front();
      picks.pop_front();
    }
    co_return pick;
  }
  Task<QByteArray> readFile(QString file, qint64 limit) override {
    reads.push_back(file);
    auto it = files.find(file);
    if (it == files.end()) throw std::runtime_error("no such file");
    co_return it->second.left(limit);
  }
  void release() {
    held = false;
    gate.complete();
  }

  std::map<QString, QByteArray> files;
  std::deque<QStringList> picks;
  std::vector<FileTypeGroup> groups;
  QStringList reads;
  bool held = false;
  bool failing = false;
  Completer<void> gate;
};

}  // namespace korvel::testing
