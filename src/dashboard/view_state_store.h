#pragma once
// The store of page view state (scroll positions, rows shown) that lives as long as the home keeps
// it: one per image-cache scope, so each library keeps its own places. In memory only.

#include "base/platform/preference_store.h"

#include <QHash>

namespace korvel {

class ViewStateStore final : public PreferenceStore {
 public:
  QVariant get(const QString& key) const override { return values_.value(key); }
  QSet<QString> getKeys() const override {
    const QList<QString> keys = values_.keys();
    return QSet<QString>(keys.begin(), keys.end());
  }
  Task<bool> remove(QString key) override {
    values_.remove(key);
    co_return true;
  }

 protected:
  Task<bool> write(QString key, QVariant value) override {
    values_.insert(key, value);
    co_return true;
  }

 private:
  QHash<QString, QVariant> values_;
};

}  // namespace korvel
