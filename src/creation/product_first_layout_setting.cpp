#include "creation/product_first_layout_setting.h"

#include "base/api_exception.h"
#include "cloud/account_state.h"

namespace korvel {

QStringList creationScreenLabels(bool productFirst) {
  const QStringList steps{QStringLiteral("Set scene"), QStringLiteral("Find product"), QStringLiteral("Confirm product"),
                          QStringLiteral("Plan photos"), QStringLiteral("Review photos")};
  QStringList labels;
  for (int stage : productFirst ? std::array<int, 5>{1, 2, 0, 3, 4} : std::array<int, 5>{0, 1, 2, 3, 4})
    labels << steps[stage];
  labels << QStringLiteral("Text & arrows") << QStringLiteral("Export & post");
  return labels;
}

ProductFirstLayoutSetting::ProductFirstLayoutSetting(KorvelPreferencesOpener opener)
    : opener_(opener ? std::move(opener) : captureKorvelPreferences()) {}

std::shared_ptr<ProductFirstLayoutSetting> ProductFirstLayoutSetting::current() {
  static KorvelAccountState<ProductFirstLayoutSetting> cell(
      [] { return std::make_shared<ProductFirstLayoutSetting>(); });
  return cell.value();
}

Task<> ProductFirstLayoutSetting::load(std::shared_ptr<PreferenceStore> preferences) {
  const int kept = loadGeneration_;
  bool stored = false;
  try {
    auto store = preferences ? preferences : opener_();
    stored = store && store->getBool(QString::fromLatin1(kProductFirstLayoutKey)).value_or(false);
  } catch (...) {
    stored = false;
  }
  if (kept != loadGeneration_) co_return;
  if (stored != value_) {
    value_ = stored;
    Q_EMIT changed();
  }
}

Task<> ProductFirstLayoutSetting::choose(bool value) {
  if (saving_ || value == value_) co_return;
  ++loadGeneration_;
  saving_ = true;
  Q_EMIT changed();
  const bool old = value_;
  std::exception_ptr failure;
  std::shared_ptr<PreferenceStore> store;
  try {
    store = opener_();
    bool written = false;
    if (store) {
      auto writing = store->setBool(QString::fromLatin1(kProductFirstLayoutKey), value);
      written = co_await std::move(writing);
    }
    if (!written) throw ApiException(kLayoutNotSavedText.toStdString());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && store) {
    try {
      auto restoring = store->setBool(QString::fromLatin1(kProductFirstLayoutKey), old);
      co_await std::move(restoring);
    } catch (...) {
    }
  }
  if (!failure) value_ = value;
  saving_ = false;
  Q_EMIT changed();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace korvel
