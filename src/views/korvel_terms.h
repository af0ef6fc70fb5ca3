#pragma once
// The terms and privacy text of the account screens.

#include <QString>
#include <QStringList>

namespace korvel {

// The version that an accepted-terms sign-up sends.
inline constexpr const char* kTermsVersion = "2026-12-13.2";
inline constexpr const char* kTermsTitle = "Korvel terms and privacy";
inline constexpr const char* kReadTermsLabel = "Read Korvel terms and privacy";
inline constexpr const char* kTermsAcceptLabel =
    "I accept the Korvel terms and authorize preview processing on the operator's private NAS for my existing "
    "and future cloud photos.";

QStringList termsSectionTitles();
// Each section's title on its own line followed by its paragraph, blank lines between, then the
// version line. `paragraphs` is the supplied text, one paragraph per blank-line-separated block;
// a missing one leaves its title alone rather than shifting the others.
QString composeTermsText(const QString& paragraphs, const QString& termsPageUrl);
// The same over the bundled asset and the build's terms page.
QString termsText();

}  // namespace korvel
