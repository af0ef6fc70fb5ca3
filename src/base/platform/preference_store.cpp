#include "base/platform/preference_store.h"

#include "base/completer.h"
#include "base/json.h"
#include "base/platform/platform_plugins.h"
#include "base/platform/standard_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSaveFile>
#include <QSettings>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel {

std::optional<QString> PreferenceStore::getString(const QString& key) const {
  QVariant v = get(key);
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
  QVariant v = get(key);
  if (v.typeId() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
  QVariant v = get(key);
  if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int) return std::nullopt;
  return v.toLongLong();
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const {
  QVariant v = get(key);
  if (v.typeId() != QMetaType::Double) return std::nullopt;
  return v.toDouble();
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
  QVariant v = get(key);
  if (v.typeId() != QMetaType::QStringList) return std::nullopt;
  return v.toStringList();
}

namespace {

// Each value is held as JSON text, which keeps its type through the settings file.
QString encode(const QVariant& value) {
  Json json;
  switch (value.typeId()) {
    case QMetaType::Bool: json = value.toBool(); break;
    case QMetaType::Int:
    case QMetaType::LongLong: json = value.toLongLong(); break;
    case QMetaType::Double: json = value.toDouble(); break;
    case QMetaType::QStringList: {
      json = Json::array();
      for (const auto& s : value.toStringList()) json.push_back(s.toStdString());
      break;
    }
    default: json = value.toString().toStdString(); break;
  }
  return QString::fromStdString(writeJson(json));
}

QVariant decode(const QVariant& stored) {
  auto json = parseJson(stored.toString().toStdString());
  if (!json) return {};
  if (json->is_boolean()) return json->get<bool>();
  if (json->is_number_integer()) return QVariant(qint64(json->get<std::int64_t>()));
  if (json->is_number_float()) return json->get<double>();
  if (json->is_string()) return QString::fromStdString(json->get<std::string>());
  if (json->is_array()) {
    QStringList list;
    for (const auto& item : *json) {
      if (!item.is_string()) return {};
      list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
  }
  return {};
}

}  // namespace

// ---- Values kept aside ----

QString PreferenceStore::asideFolder() const {
  QString root;
  try {
    root = PlatformPlugins::instance().folders()->applicationSupport();
  } catch (const MissingPlugin&) {
    root = QDir::tempPath();
  }
  return root + QStringLiteral("/Set aside");
}

std::optional<QString> keepPreferenceAside(const PreferenceStore& store, const QString& key, bool* made) {
  if (made) *made = false;
  const QVariant value = store.get(key);
  if (!value.isValid()) return std::nullopt;
  const QByteArray bytes = value.typeId() == QMetaType::QStringList ? value.toStringList().join('\n').toUtf8()
                                                                    : value.toString().toUtf8();
  const QString folder = store.asideFolder();
  if (!QDir().mkpath(folder)) return std::nullopt;
  QString name = key;
  for (QChar& c : name)
    if (!c.isLetterOrNumber() && c != '_' && c != '-' && c != '.') c = '_';
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
  const QString path = QDir(folder).filePath(name + "-" + digest + ".txt");
  if (QFileInfo(path).isFile() && QFileInfo(path).size() == bytes.size()) return path;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) return std::nullopt;
  if (made) *made = true;
  return path;
}

// ---- The settings file with its value files ----

namespace {

constexpr const char* kValueSuffix = ".value";

// A key as a file name and back: base64url without padding, which any file system takes.
QString valueFileName(const QString& key) {
  return QString::fromLatin1(key.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         QString::fromLatin1(kValueSuffix);
}
std::optional<QString> keyOfValueFile(const QString& name) {
  if (!name.endsWith(QLatin1String(kValueSuffix))) return std::nullopt;
  const QByteArray encoded = name.left(name.size() - qsizetype(std::strlen(kValueSuffix))).toLatin1();
  auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return QString::fromUtf8(*decoded);
}

qsizetype valueLength(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return value.toString().size();
  if (value.typeId() == QMetaType::QStringList) {
    qsizetype n = 0;
    for (const QString& item : value.toStringList()) n += item.size() + 3;
    return n;
  }
  return 0;
}

// One value file to write (a value) or to delete (none), and who waits for it.
struct ValueJob {
  QString key;
  QString path;
  std::optional<QVariant> value;
  std::vector<Completer<bool>> waiting;
};

}  // namespace

struct SettingsPreferenceStore::Impl {
  std::unique_ptr<QSettings> settings;
  QString folder;
  // Keys that live in a value file, and the values read or written so far.
  QHash<QString, QString> files;
  mutable QHash<QString, QVariant> values;
  // Hands results back to the thread that made the store.
  std::unique_ptr<QObject> home = std::make_unique<QObject>();

  // Shared with the writer thread, under the lock.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::shared_ptr<ValueJob>> queued;
  std::vector<std::pair<std::shared_ptr<ValueJob>, bool>> finished;
  bool stopping = false;
  bool handOffPosted = false;
  std::thread writer;

  void open() {
    folder = QFileInfo(settings->fileName()).absolutePath() + "/" + QFileInfo(settings->fileName()).completeBaseName() +
             QStringLiteral(".values");
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
      if (info.fileName().endsWith(QLatin1String(".tmp"))) {
        QFile::remove(info.absoluteFilePath());  // a write that a crash cut short
        continue;
      }
      if (const auto key = keyOfValueFile(info.fileName())) files.insert(*key, info.absoluteFilePath());
    }
    // A crash between a value file and the removal of the settings file's older copy leaves both:
    // the value file is the newer one.
    bool stale = false;
    for (auto it = files.begin(); it != files.end(); ++it)
      if (settings->contains(it.key())) {
        settings->remove(it.key());
        stale = true;
      }
    if (stale) settings->sync();
  }

  void start() {
    if (writer.joinable()) return;
    writer = std::thread([this] { run(); });
  }

  // The writer thread: one job at a time, in order.
  void run() {
    std::unique_lock<std::mutex> held(lock);
    while (true) {
      wake.wait(held, [this] { return stopping || !queued.empty(); });
      if (queued.empty()) return;
      std::shared_ptr<ValueJob> job = queued.front();
      queued.pop_front();
      held.unlock();
      const bool ok = perform(*job);
      held.lock();
      finished.emplace_back(std::move(job), ok);
      if (!handOffPosted) {
        handOffPosted = true;
        QMetaObject::invokeMethod(home.get(), [this] { handOff(); }, Qt::QueuedConnection);
      }
    }
  }

  static bool perform(const ValueJob& job) {
    if (!job.value) return !QFileInfo::exists(job.path) || QFile::remove(job.path);
    if (!QDir().mkpath(QFileInfo(job.path).absolutePath())) return false;
    const QByteArray bytes = encode(*job.value).toUtf8();
    QSaveFile file(job.path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
  }

  // On the store's thread: the results of the jobs the writer finished.
  void handOff() {
    std::vector<std::pair<std::shared_ptr<ValueJob>, bool>> done;
    {
      std::lock_guard<std::mutex> held(lock);
      done.swap(finished);
      handOffPosted = false;
    }
    for (auto& [job, ok] : done)
      for (const Completer<bool>& waiter : job->waiting) waiter.complete(ok);
  }

  // A later value of a key still waiting replaces the earlier one: only the last is written, and
  // every caller learns whether it was.
  Completer<bool> queue(const QString& key, std::optional<QVariant> value) {
    Completer<bool> waiter;
    {
      std::lock_guard<std::mutex> held(lock);
      for (auto& job : queued)
        if (job->key == key) {
          job->value = std::move(value);
          job->waiting.push_back(waiter);
          return waiter;
        }
      auto job = std::make_shared<ValueJob>();
      job->key = key;
      job->path = QDir(folder).filePath(valueFileName(key));
      job->value = std::move(value);
      job->waiting.push_back(waiter);
      queued.push_back(std::move(job));
      start();
    }
    wake.notify_one();
    return waiter;
  }

  // Every queued value reaches its file before the store goes. Nobody is resumed from here: the
  // store may go while the process ends, when what waits for it is gone too.
  void stop() {
    {
      std::lock_guard<std::mutex> held(lock);
      stopping = true;
    }
    wake.notify_one();
    if (writer.joinable()) writer.join();
  }
};

SettingsPreferenceStore::SettingsPreferenceStore() : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Korvel", "Korvel");
  impl_->open();
}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& filePath) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
  impl_->open();
}

SettingsPreferenceStore::~SettingsPreferenceStore() {
  impl_->stop();
  impl_->settings->sync();
}

QString SettingsPreferenceStore::valuesFolder() const { return impl_->folder; }

QString SettingsPreferenceStore::asideFolder() const {
  return QFileInfo(impl_->settings->fileName()).absolutePath() + QStringLiteral("/Set aside");
}

QVariant SettingsPreferenceStore::get(const QString& key) const {
  if (auto file = impl_->files.constFind(key); file != impl_->files.constEnd()) {
    if (auto known = impl_->values.constFind(key); known != impl_->values.constEnd()) return *known;
    QFile in(*file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    const QVariant value = decode(QVariant(QString::fromUtf8(in.readAll())));
    impl_->values.insert(key, value);
    return value;
  }
  QVariant stored = impl_->settings->value(key);
  if (!stored.isValid()) return {};
  return decode(stored);
}

QSet<QString> SettingsPreferenceStore::getKeys() const {
  QSet<QString> keys;
  for (const auto& k : impl_->settings->allKeys()) keys.insert(k);
  for (auto it = impl_->files.constBegin(); it != impl_->files.constEnd(); ++it) keys.insert(it.key());
  return keys;
}

Task<bool> SettingsPreferenceStore::write(QString key, QVariant value) {
  Impl& impl = *impl_;
  if (!impl.files.contains(key) && valueLength(value) < kLargeValueChars) {
    impl.settings->setValue(key, encode(value));
    impl.settings->sync();
    co_return impl.settings->status() == QSettings::NoError;
  }
  // Seen at once by every reader; on disk once the writer has it.
  impl.files.insert(key, QDir(impl.folder).filePath(valueFileName(key)));
  impl.values.insert(key, value);
  Completer<bool> writing = impl.queue(key, std::move(value));
  const bool written = co_await writing.wait();
  // The settings file's older copy goes only once the new one is on disk.
  if (written && impl.settings->contains(key)) {
    impl.settings->remove(key);
    impl.settings->sync();
  }
  co_return written;
}

Task<bool> SettingsPreferenceStore::remove(QString key) {
  Impl& impl = *impl_;
  std::optional<Completer<bool>> removing;
  if (impl.files.remove(key) > 0) {
    impl.values.remove(key);
    removing = impl.queue(key, std::nullopt);
  }
  bool ok = true;
  if (impl.settings->contains(key)) {
    impl.settings->remove(key);
    impl.settings->sync();
    ok = impl.settings->status() == QSettings::NoError;
  }
  if (removing) ok = (co_await removing->wait()) && ok;
  co_return ok;
}

}  // namespace korvel
