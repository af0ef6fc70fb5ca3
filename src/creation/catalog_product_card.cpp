/*
 * Reads a loosely typed search result into display texts. The overview's rows are built from
 * strict readers that give nothing for a wrong type, so a bad field drops its row instead of
 * showing junk. The result card and the selected-item bar also accept non-text values through
 * textForm, so the same result can show more there.
 */
#include "creation/catalog_product_card.h"

#include "base/canonical_json.h"
#include "base/text_units.h"

#include <cmath>

namespace korvel {

std::optional<QString> CatalogProductCard::text(const Json& result, const char* key) {
  const Json& value = field(result, key);
  if (!value.is_string()) return std::nullopt;
  const std::string trimmed = trimText(value.get<std::string>());
  if (trimmed.empty()) return std::nullopt;
  return qtext(trimmed);
}

std::optional<double> CatalogProductCard::number(const Json& result, const char* key) {
  const Json& value = field(result, key);
  if (!value.is_number()) return std::nullopt;
  const double n = value.get<double>();
  if (!std::isfinite(n) || n < 0) return std::nullopt;
  return n;
}

// Commas go in from the right, so earlier insert positions stay valid: 1234567 takes one at 4,
// then at 1, giving 1,234,567. The sign is set aside so it never counts as a digit. From 1e18 the
// double is printed directly, because a larger value could overflow qlonglong.
QString CatalogProductCard::count(double n) {
  const double whole = std::trunc(n);
  QString digits = whole >= 1e18 ? QString::number(whole, 'f', 0) : QString::number(qlonglong(whole));
  const bool negative = digits.startsWith(QLatin1Char('-'));
  if (negative) digits.remove(0, 1);
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return negative ? QLatin1Char('-') + digits : digits;
}

std::optional<QString> CatalogProductCard::rating(const Json& result) {
  const Json& value = field(result, "rating");
  if (!value.is_number()) return std::nullopt;
  const double n = value.get<double>();
  if (!std::isfinite(n) || n <= 0 || n > 5) return std::nullopt;
  return qtext(textForm(value));
}

QString CatalogProductCard::title(const Json& result) { return text(result, "title").value_or(card_text::kUntitled); }

std::vector<std::pair<QString, QString>> CatalogProductCard::rows(const Json& result) {
  std::vector<std::pair<QString, QString>> rows;
  if (auto shop = text(result, "seller")) rows.emplace_back(QStringLiteral("Shop"), *shop);
  const auto price = text(result, "price");
  if (price) {
    const auto currency = text(result, "currency");
    rows.emplace_back(QStringLiteral("Listed price"), currency ? *price + QLatin1Char(' ') + *currency : *price);
  }
  // Both sides are optionals, so an original price without a listed price still gets its row,
  // while one equal to the listed price is dropped as a repeat.
  if (auto original = text(result, "original_price"); original && original != price)
    rows.emplace_back(QStringLiteral("Original price"), *original);
  if (auto discount = text(result, "discount")) rows.emplace_back(QStringLiteral("Listed discount"), *discount);
  if (auto stars = rating(result)) rows.emplace_back(QStringLiteral("Rating"), *stars + QStringLiteral(" / 5"));
  if (auto reviews = number(result, "review_count")) rows.emplace_back(QStringLiteral("Reviews"), count(*reviews));
  if (auto sold = number(result, "sold_count")) rows.emplace_back(QStringLiteral("Sold"), count(*sold));
  return rows;
}

DiscoverCardTexts discoverCardTexts(const Json& result) {
  DiscoverCardTexts t;
  // Unlike text(), this keeps numbers: a price of 12 shows on the card, though rows() leaves it
  // out.
  auto anyText = [&](const char* key) {
    const Json& value = field(result, key);
    return value.is_null() ? QString() : qtext(trimText(textForm(value)));
  };
  t.price = anyText("price");
  t.title = CatalogProductCard::title(result);
  t.seller = anyText("seller");
  t.rating = CatalogProductCard::rating(result);
  return t;
}

// A blank title stays blank here, whereas CatalogProductCard::title replaces it with the untitled
// text.
QString islandTitle(const Json& result) {
  const Json& value = field(result, "title");
  if (value.is_null()) return card_text::kUntitled;
  return qtext(textForm(value));
}

bool islandInRow(double width, double textScale) { return textScale <= 1.3 && width >= 380; }

}  // namespace korvel
