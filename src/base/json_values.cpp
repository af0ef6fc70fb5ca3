/*
 * Compares JSON values in depth and tests single members of a map. Both public equalities run one
 * recursive comparison and differ in a flag that decides whether an integer may equal a double.
 * The field tests fetch the member through field and check its kind before they read or compare
 * it.
 */
#include "base/json_values.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace korvel {

namespace {

bool isInteger(const Json& v) { return v.is_number_integer(); }  // signed or unsigned

bool integersEqual(const Json& a, const Json& b) {
  const bool au = a.is_number_unsigned(), bu = b.is_number_unsigned();
  if (au == bu) return au ? a.get<std::uint64_t>() == b.get<std::uint64_t>() : a.get<std::int64_t>() == b.get<std::int64_t>();
  // One unsigned, one signed: equal only when the signed one is non-negative and the values match.
  const Json& s = au ? b : a;
  const Json& u = au ? a : b;
  const std::int64_t sv = s.get<std::int64_t>();
  // The sign test must come first: cast to unsigned, -1 would become 18446744073709551615 and
  // equal that number.
  return sv >= 0 && std::uint64_t(sv) == u.get<std::uint64_t>();
}

bool numbersEqual(const Json& a, const Json& b, bool strictKinds) {
  const bool ai = isInteger(a), bi = isInteger(b);
  if (strictKinds && ai != bi) return false;
  if (ai && bi) return integersEqual(a, b);
  // At least one side is a double here, so an integer is rounded to one: 9007199254740993 equals
  // 9007199254740992.0.
  return a.get<double>() == b.get<double>();
}

// Walks the maps' and lists' own storage: their generic iterators cost more than the comparing.
bool deepEqual(const Json& a, const Json& b, bool strictKinds) {
  // A value equals itself even when it holds a NaN, which two separate copies would not.
  if (&a == &b) return true;
  // Numbers come before the type test because signed, unsigned and double are distinct types, and
  // 1 may be stored as any of them.
  if (a.is_number() && b.is_number()) return numbersEqual(a, b, strictKinds);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      const auto& x = a.get_ref<const Json::object_t&>();
      const auto& y = b.get_ref<const Json::object_t&>();
      // With equal sizes and unique keys, finding each member of x in y is enough. It also keeps
      // same inside y during the loop.
      if (x.size() != y.size()) return false;
      // Equal records usually hold their keys in the same order: try the same place before searching.
      auto same = y.begin();
      for (auto it = x.begin(); it != x.end(); ++it, ++same) {
        const Json* other = same->first == it->first ? &same->second : nullptr;
        if (!other) {
          const auto found =
              std::find_if(y.begin(), y.end(), [&](const auto& member) { return member.first == it->first; });
          if (found == y.end()) return false;
          other = &found->second;
        }
        if (!deepEqual(it->second, *other, strictKinds)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      const auto& x = a.get_ref<const Json::array_t&>();
      const auto& y = b.get_ref<const Json::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!deepEqual(x[i], y[i], strictKinds)) return false;
      return true;
    }
    case Json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    default:
      return a == b;  // null, booleans, bytes
  }
}

}  // namespace

Json cloneKorvelValue(const Json& value) { return value; }

bool korvelValuesEqual(const Json& a, const Json& b) { return deepEqual(a, b, false); }

bool korvelJsonValuesEqual(const Json& a, const Json& b) { return deepEqual(a, b, true); }

bool fieldEquals(const Json& map, std::string_view key, const Json& expected) {
  const Json& member = field(map, key);
  // A null member fails even when expected is null too.
  return !member.is_null() && korvelValuesEqual(member, expected);
}

bool fieldIsText(const Json& map, std::string_view key, std::string_view text) {
  const Json& member = field(map, key);
  return member.is_string() && member.get_ref<const std::string&>() == text;
}

bool fieldIsTrue(const Json& map, std::string_view key) {
  const Json& member = field(map, key);
  return member.is_boolean() && member.get<bool>();
}

std::optional<std::int64_t> strictInteger(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  // Only the unsigned kind can exceed the signed range: 9223372036854775808 gives none instead of
  // turning negative.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return value.get<std::int64_t>();
}

}  // namespace korvel
