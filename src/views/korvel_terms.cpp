/*
 * Builds the terms text by pairing a fixed list of section titles with the paragraphs of a bundled
 * text file by position, then closing with a version line.
 */
#include "views/korvel_terms.h"

#include "base/assets.h"
#include "base/build_settings.h"

#include <QFile>
#include <QRegularExpression>

namespace korvel {

QStringList termsSectionTitles() {
  return {QStringLiteral("Using Korvel"), QStringLiteral("Cloud storage and creation"),
          QStringLiteral("Required NAS processing"), QStringLiteral("How images are handled"),
          QStringLiteral("Your choice")};
}

QString composeTermsText(const QString& paragraphs, const QString& termsPageUrl) {
  QString text = paragraphs;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList blocks;
  // \s also matches newlines, so several blank lines in a row make one break.
  for (const auto& block : text.split(QRegularExpression(QStringLiteral("\\n\\s*\\n")))) {
    const QString trimmed = block.trimmed();
    if (!trimmed.isEmpty()) blocks << trimmed;
  }
  const QStringList titles = termsSectionTitles();
  QStringList sections;
  for (qsizetype i = 0; i < titles.size(); ++i) {
    // Three blocks give text to titles 0 to 2 and leave 3 and 4 bare; a sixth block is not used.
    sections << (i < blocks.size() ? titles[i] + QLatin1Char('\n') + blocks[i] : titles[i]);
  }
  sections << QStringLiteral("Version %1 · %2").arg(QString::fromUtf8(kTermsVersion), termsPageUrl);
  return sections.join(QStringLiteral("\n\n"));
}

QString termsText() {
  QFile file(assetPath(QStringLiteral("terms/korvel-terms.txt")));
  QString paragraphs;
  // A file that does not open leaves the text empty, which still yields the titles and the version
  // line.
  if (file.open(QIODevice::ReadOnly)) paragraphs = QString::fromUtf8(file.readAll());
  return composeTermsText(paragraphs, QString::fromUtf8(kTermsPageUrl));
}

}  // namespace korvel
