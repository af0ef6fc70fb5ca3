#pragma once
// What a product result shows: the result card's texts, the product overview's rows and the
// selected-item bar's title, read leniently from the result map as the search delivered it.

#include "base/json.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace korvel {

namespace card_text {
inline const QString kUntitled = QStringLiteral("Untitled product");
inline const QString kOverview = QStringLiteral("Product overview");
inline const QString kCloseOverview = QStringLiteral("Close product overview");
inline const QString kOverviewNote =
    QStringLiteral("Details supplied with these search results. Prices and availability may change.");
inline const QString kChoose = QStringLiteral("Choose this product");
inline const QString kSelected = QStringLiteral("Selected");
inline const QString kSelect = QStringLiteral("Select");
inline const QString kSelectedItem = QStringLiteral("Selected item");
inline const QString kConfigure = QStringLiteral("Configure Product");
inline const QString kBadge = QStringLiteral("TikTok Shop");
}  // namespace card_text

// The overview's readers.
struct CatalogProductCard {
  // A text value, trimmed, unless blank.
  static std::optional<QString> text(const Json& result, const char* key);
  // A finite number from 0.
  static std::optional<double> number(const Json& result, const char* key);
  // The whole part with a comma before every group of three digits.
  static QString count(double n);
  // The rating's text in the canonical number form (5 and 5.0 stay apart), when it is a number
  // above 0 and at most 5.
  static std::optional<QString> rating(const Json& result);
  // The overview's label and value pairs, in order.
  static std::vector<std::pair<QString, QString>> rows(const Json& result);
  static QString title(const Json& result);
};

// The result card's texts.
struct DiscoverCardTexts {
  QString price;   // empty for none
  QString title;
  QString seller;  // empty for none
  std::optional<QString> rating;
};
DiscoverCardTexts discoverCardTexts(const Json& result);

// The selected-item bar's title: the text unchanged, "Untitled product" only when absent.
QString islandTitle(const Json& result);
// The bar stands in one row, else stacked.
bool islandInRow(double width, double textScale);

}  // namespace korvel
