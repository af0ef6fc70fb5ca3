// The saved batch queue as a restore reads it from "batch_submissions_v1": the queue either comes
// back with every saved entry in order (a step under way back to "waiting") or is unreadable with
// nothing restored and the stored text untouched. What a restored queue saves, a new queue restores
// the same; "Start a new queue" keeps exactly the unreadable text aside and leaves an empty queue.

#include "base/canonical_json.h"
#include "base/json.h"
#include "base/json_values.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/preference_store.h"
#include "base/text_units.h"
#include "batches/batch_queue.h"

#include "fuzz_support.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace korvel;

// Values in memory; the set-aside folder in a folder of the run's own.
class MemoryStore final : public PreferenceStore {
 public:
  QVariant get(const QString& key) const override { return values.value(key); }
  QSet<QString> getKeys() const override {
    QSet<QString> keys;
    for (auto it = values.begin(); it != values.end(); ++it) keys.insert(it.key());
    return keys;
  }
  Task<bool> remove(QString key) override {
    values.remove(key);
    co_return true;
  }
  QString asideFolder() const override { return aside.filePath(QStringLiteral("Set aside")); }

  QHash<QString, QVariant> values;
  QTemporaryDir aside;

 protected:
  Task<bool> write(QString key, QVariant value) override {
    values.insert(key, value);
    co_return true;
  }
};

MemoryStore& store() {
  static std::shared_ptr<MemoryStore> made = [] {
    auto s = std::make_shared<MemoryStore>();
    PlatformPlugins::instance().setPreferences(s);
    return s;
  }();
  return *made;
}

const QString kKey = QString::fromLatin1(kBatchSubmissionsKey);

QString saved() { return store().values.value(kKey).toString(); }

// Named coroutines, not lambdas: GCC 12 gives two coroutine lambdas of one function the same symbol.
Task<bool> restoring(BatchQueue* queue) {
  co_await queue->restore();
  co_return true;
}

Task<bool> saving(BatchQueue* queue) {
  co_await queue->save();
  co_return true;
}

void restore(BatchQueue& queue) { fuzz::runToEnd(restoring(&queue)); }

std::string listText(const std::vector<Json>& entries) {
  Json list = Json::array();
  for (const Json& e : entries) list.push_back(e);
  return orderedJsonText(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  fuzz::ensureApplication();
  const QString stored = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  store().values.clear();
  store().values.insert(kKey, stored);

  BatchQueue queue(nullptr, std::nullopt, nullptr);
  restore(queue);
  KORVEL_FUZZ_CHECK(queue.restored(), "a restore that did not finish");
  KORVEL_FUZZ_CHECK(saved() == stored, "a restore rewrote the stored text");

  if (queue.unreadable()) {
    KORVEL_FUZZ_CHECK(queue.entries().empty(), listText(queue.entries()));
    KORVEL_FUZZ_CHECK(queue.blockingError() == std::string(batch_queue_texts::kUnreadable), "no blocking sentence");
    std::exception_ptr failure;
    const std::optional<QString> kept = fuzz::runToEnd(queue.startNewQueue(), &failure);
    KORVEL_FUZZ_CHECK(kept && !kept->isEmpty(), "no way out of an unreadable queue");
    QFile copy(*kept);
    KORVEL_FUZZ_CHECK(copy.open(QIODevice::ReadOnly), utf8(*kept));
    KORVEL_FUZZ_CHECK(copy.readAll() == stored.toUtf8(), "the text kept aside is not the text that was stored");
    copy.close();
    QFile::remove(*kept);
    KORVEL_FUZZ_CHECK(!queue.unreadable() && !queue.blockingError(), "a new queue still blocked");
    KORVEL_FUZZ_CHECK(saved() == QStringLiteral("[]"), utf8(saved()));
    return 0;
  }

  KORVEL_FUZZ_CHECK(!queue.blockingError(), *queue.blockingError());
  const std::optional<Json> decoded = parseJson(utf8(stored));
  const std::vector<Json> entries = queue.entries();
  KORVEL_FUZZ_CHECK(decoded && decoded->is_array() && decoded->size() == entries.size() &&
                        entries.size() <= kBatchQueueLimit,
                    listText(entries));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Json expected = (*decoded)[i];
    const std::string phase = text(expected, "phase");
    if (phase == "preparing" || phase == "queueing") expected["phase"] = "waiting";
    KORVEL_FUZZ_CHECK(orderedJsonText(entries[i]) == orderedJsonText(expected), orderedJsonText(entries[i]));
  }

  // Saved and read again by a new queue, the same entries.
  fuzz::runToEnd(saving(&queue));
  BatchQueue again(nullptr, std::nullopt, nullptr);
  restore(again);
  KORVEL_FUZZ_CHECK(!again.unreadable(), utf8(saved()));
  KORVEL_FUZZ_CHECK(listText(again.entries()) == listText(entries), utf8(saved()));
  return 0;
}
