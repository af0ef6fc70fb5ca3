#pragma once
// A per-account service: one instance per account generation. After every account switch
// the next reader gets a fresh instance; whoever still holds the old one may finish with it.

#include "cloud/preference_scope.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace korvel {

template <typename T>
class KorvelAccountState {
 public:
  explicit KorvelAccountState(std::function<std::shared_ptr<T>()> factory) : factory_(std::move(factory)) {}

  std::shared_ptr<T> value() {
    const std::int64_t generation = KorvelPreferenceScope::generation();
    if (!cached_ || cached_->first != generation) cached_.emplace(generation, factory_());
    return cached_->second;
  }

 private:
  std::function<std::shared_ptr<T>()> factory_;
  std::optional<std::pair<std::int64_t, std::shared_ptr<T>>> cached_;
};

}  // namespace korvel
