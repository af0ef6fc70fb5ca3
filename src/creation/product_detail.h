#pragma once
// Product detail, stage 2: loading a listing, the variant change, the page's derived texts (the
// gallery, the variant field, the three sections) and its two link actions.

#include "base/json.h"
#include "base/task.h"
#include "creation/creation_host.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace korvel {

class CreationDraft;
class CreationDiscovery;

namespace detail_text {
inline const QString kNoLink =
    QStringLiteral("This listing has no usable product link. Try entering its TikTok Shop URL.");
inline const QString kBadDetail = QStringLiteral("The product service returned an unreadable listing.");
inline const QString kLoadingProduct = QStringLiteral("Loading product and variants…");
inline const QString kStepLabel = QStringLiteral("Product");
inline const QString kTitle = QStringLiteral("Confirm your product");
inline const QString kText = QStringLiteral("Choose the exact variant. Your selection stays consistent across photos.");
inline const QString kDemoPill = QStringLiteral("DEMO · fictional product, illustrated images");
inline const QString kConfirmVariant = QStringLiteral("Confirm the product variant");
inline const QString kNoVariants = QStringLiteral(
    "No variant options were supplied. Review the gallery and confirm the product as pictured.");
inline const QString kVariantHint = QStringLiteral("Choose a color / size / option");
inline const QString kOnlyOne = QStringLiteral("Automatically selected: only one variant available.");
inline const QString kOnlyOneReason = QStringLiteral("Automatically selected because this listing has only one variant.");
inline const QString kChooseExact = QStringLiteral("Choose the exact color, size or flavor shown in your photos.");
inline const QString kIncluded = QStringLiteral("What\u2019s included");
inline const QString kAsPictured = QStringLiteral("Product as pictured");
inline const QString kIncludedNote = QStringLiteral(
    "Check the selected option and listing photos for the exact items included. Only details supplied by the "
    "listing are shown.");
inline const QString kReferences = QStringLiteral("Reference photos");
inline const QString kReferencesTail = QStringLiteral(" listing photos · matching views selected automatically");
inline const QString kAnchorNote = QStringLiteral("Your selected variant photo anchors the color and option.");
inline const QString kReviewReferences = QStringLiteral("Review reference photos");
inline const QString kInformation = QStringLiteral("Product information");
inline const QString kInformationNote = QStringLiteral(
    "Review shapes, color, labels, and packaging after generation. Image models may alter fine details.");
inline const QString kCopyLink = QStringLiteral("Copy source link");
inline const QString kCopied = QStringLiteral("Product link copied");
inline const QString kReadyToPaste = QStringLiteral("Ready to paste");
inline const QString kBrowseShop = QStringLiteral("Browse this shop");
}  // namespace detail_text

// The width a web photo is decoded at: ceil(width × ratio) within 1..1,080, 1,080 when the width
// is not a finite positive number.
int photoDecodeWidth(double width, double pixelRatio);

// What the product page shows, read from the setup.
struct ProductPageModel {
  bool demo = false;
  QString title, byline;  // byline: seller and price joined by "  ·  "
  QString mainPhoto;      // the chosen option's image, else the first reference; empty for none
  QStringList references;
  // The variant field: no choices, or the dropdown.
  bool hasChoices = false;
  QStringList choiceIds, choiceNames;
  QString variantKey;
  std::optional<QString> variant;
  bool variantEnabled = true;
  bool variantFilled = false;
  QString variantHelp, variantReason;
  // The sections.
  QString includedName;
  QString referencesLine;
  bool anchorNote = false;
  bool reviewReferences = false;
  bool copyLink = false;
  bool browseShop = false;
  QString productId;
};
ProductPageModel productPageModel(const CreationSetup& setup, const CreationHomeFields& home,
                                  const QString& controlReason);

class CreationProduct {
 public:
  CreationProduct() = default;
  ~CreationProduct() { *alive_ = false; }
  CreationProduct(const CreationProduct&) = delete;
  CreationProduct& operator=(const CreationProduct&) = delete;
  void attach(CreationHost* host, CreationDraft* draft, CreationDiscovery* discovery) {
    host_ = host;
    draft_ = draft;
    discovery_ = discovery;
  }

  // Loads the listing and makes it the product at stage 2; a failure changes nothing.
  Task<> detail(QString link);
  // The island's "Configure Product": the selected result's listing, as a busy action.
  Task<> configureSelection();
  void changeVariant(const QString& id);
  void copySourceLink();
  Task<> browseShop();

 private:
  static Task<> load(CreationProduct* self, std::shared_ptr<bool> alive, QString link);
  void saveWhenKept();

  CreationHost* host_ = nullptr;
  CreationDraft* draft_ = nullptr;
  CreationDiscovery* discovery_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
