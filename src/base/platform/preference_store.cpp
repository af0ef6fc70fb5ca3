#include "base/platform/preference_store.h"

#include "base/json.h"

#include <QSettings>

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

struct SettingsPreferenceStore::Impl {
  std::unique_ptr<QSettings> settings;
};

SettingsPreferenceStore::SettingsPreferenceStore() : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Korvel", "Korvel");
}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& filePath) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

SettingsPreferenceStore::~SettingsPreferenceStore() { impl_->settings->sync(); }

QVariant SettingsPreferenceStore::get(const QString& key) const {
  QVariant stored = impl_->settings->value(key);
  if (!stored.isValid()) return {};
  return decode(stored);
}

QSet<QString> SettingsPreferenceStore::getKeys() const {
  QSet<QString> keys;
  for (const auto& k : impl_->settings->allKeys()) keys.insert(k);
  return keys;
}

Task<bool> SettingsPreferenceStore::write(QString key, QVariant value) {
  impl_->settings->setValue(key, encode(value));
  impl_->settings->sync();
  co_return impl_->settings->status() == QSettings::NoError;
}

Task<bool> SettingsPreferenceStore::remove(QString key) {
  impl_->settings->remove(key);
  impl_->settings->sync();
  co_return impl_->settings->status() == QSettings::NoError;
}

}  // namespace korvel
