#pragma once
// The key-value preference store: typed values (text, truth value, integer, double, list of
// text) under text keys. Reads are immediate; writes complete asynchronously and say
// whether the store wrote.

#include "base/task.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace korvel {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  // Any stored value (QString, bool, qint64, double or QStringList); invalid when absent.
  virtual QVariant get(const QString& key) const = 0;
  virtual QSet<QString> getKeys() const = 0;

  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;
  bool containsKey(const QString& key) const { return get(key).isValid(); }

  // The folder beside the store where a value that could not be read is kept aside before it is
  // cleared (made on first use).
  virtual QString asideFolder() const;

  Task<bool> setString(QString key, QString value) { return write(std::move(key), QVariant(value)); }
  Task<bool> setBool(QString key, bool value) { return write(std::move(key), QVariant(value)); }
  Task<bool> setInt(QString key, qint64 value) { return write(std::move(key), QVariant(value)); }
  Task<bool> setDouble(QString key, double value) { return write(std::move(key), QVariant(value)); }
  Task<bool> setStringList(QString key, QStringList value) { return write(std::move(key), QVariant(value)); }
  virtual Task<bool> remove(QString key) = 0;

 protected:
  // `value` is one of the five stored types.
  virtual Task<bool> write(QString key, QVariant value) = 0;
};

// Copies what `store` holds under `key` into a file of its set-aside folder named after the key
// and the bytes' digest, and answers the file's path; none when nothing is stored there or the copy
// could not be written. The same bytes kept again answer the same file (`made` false). Changes
// nothing in the store.
std::optional<QString> keepPreferenceAside(const PreferenceStore& store, const QString& key, bool* made = nullptr);

// The store kept in a settings file, values kept with their types. A value of at least
// `kLargeValueChars` characters lives in a file of its own beside the settings file, written
// atomically by a writer thread, so that a write costs what it writes and no other key is
// rewritten or read again; what the settings file already holds is read as before and moves to
// its own file at its next write.
class SettingsPreferenceStore final : public PreferenceStore {
 public:
  static constexpr qsizetype kLargeValueChars = 4096;

  // The platform's default location for this application, or a file of one's own.
  SettingsPreferenceStore();
  explicit SettingsPreferenceStore(const QString& filePath);
  // Writes the values still queued first; whoever still waits for one is not told.
  ~SettingsPreferenceStore() override;

  QVariant get(const QString& key) const override;
  QSet<QString> getKeys() const override;
  Task<bool> remove(QString key) override;
  QString asideFolder() const override;

  // The folder of the value files.
  QString valuesFolder() const;

 protected:
  Task<bool> write(QString key, QVariant value) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel
