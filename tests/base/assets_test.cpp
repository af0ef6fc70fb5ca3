/*
 * Checks the bundled font and licence through what Qt and the registry report after registration,
 * not through the files' contents alone.
 */
#include "base/assets.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(Assets, BundledInterServesTheCaptionFamilyInBold) {
  QStringList families = registerApplicationFonts();
  ASSERT_TRUE(families.contains("Inter")) << families.join(", ").toStdString();

  QFont caption(kCalloutFontFamily);
  caption.setBold(true);
  caption.setPixelSize(64);
  QFontInfo info(caption);
  // QFontInfo describes the face Qt matched, not the one requested, so a silent fallback to
  // another family shows up here.
  EXPECT_EQ(info.family(), "Inter");
  EXPECT_TRUE(info.bold());
  // Bold is a real face, not the regular one: it measures wider.
  QFont regular(kCalloutFontFamily);
  regular.setPixelSize(64);
  EXPECT_GT(QFontMetricsF(caption).horizontalAdvance("Leakproof lid"),
            QFontMetricsF(regular).horizontalAdvance("Leakproof lid"));
}

TEST(Assets, FontLicenceIsBundledAndRegistered) {
  EXPECT_TRUE(QFile::exists(assetPath("fonts/LICENSE.txt")));
  registerFontLicence();
  registerFontLicence();
  // Two registrations and still one entry: repeating the call must not list the licence twice.
  ASSERT_EQ(registeredLicences().size(), 1);
  EXPECT_TRUE(registeredLicences().first().contains("SIL OPEN FONT LICENSE") ||
              registeredLicences().first().contains("OFL"));
}

}  // namespace
}  // namespace korvel
