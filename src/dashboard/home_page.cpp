/*
 * Makes the choices the dashboard needs before it draws: titles and page keys from the tab and
 * section, column counts and sizes from the width, tile labels from a project's JSON, and stacking
 * from measured text. Nothing here changes state between calls. The slide-based tile functions
 * read through slidesOf(), and the heading and button layouts share lineWidth(), so their widths
 * must be in the same unit as the scaled font sizes.
 */
#include "dashboard/home_page.h"

#include "dashboard/korvel_inbox.h"

#include "api/korvel_api.h"
#include "library/project_library.h"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

// Measured at 100 px and scaled, so fractional sizes measure as they draw.
double lineWidth(const QString& text, double size, bool bold, double textScale) {
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(100);
  font.setWeight(bold ? QFont::Bold : QFont::Medium);
  // setPixelSize takes whole pixels, so the real size enters here instead: text 250 wide at 100
  // px, drawn at 14 with scale 1.5, measures 250 * 14 * 1.5 / 100 = 52.5.
  return QFontMetricsF(font).horizontalAdvance(text) * size * textScale / 100.0;
}

std::vector<Json> slidesOf(const Json& project) {
  try {
    return maps(field(project, "slides"));
  } catch (...) {
    // A project whose slides can't be read then counts as "0 photos" without a cover, and the
    // exception doesn't reach the page.
    return {};
  }
}

}  // namespace

std::optional<QString> inboxCategoryTitle(const QString& name) {
  if (auto category = inboxCategoryNamed(name.toStdString())) return QString::fromUtf8(inboxCategoryInfo(*category).label);
  return std::nullopt;
}

QString dashboardTitle(int tab, const std::optional<QString>& section, bool wide) {
  if (tab == 3 && section && section->startsWith(QStringLiteral("inbox/"))) {
    // mid(6) drops the "inbox/" prefix. An unknown category falls through, and the whole section
    // text becomes the title further down.
    if (auto title = inboxCategoryTitle(section->mid(6))) return *title;
  }
  if (section == QStringLiteral("Batch")) return QStringLiteral("Batch Korvel");
  // "Projects" lists the same slideshows as the Slideshows tab, so a user reads one name for both.
  if (section == QStringLiteral("Projects")) return QStringLiteral("Slideshows");
  if (section) return tab == 1 && *section == QStringLiteral("Photos") ? QStringLiteral("Slideshows") : *section;
  switch (tab) {
    case 0: return wide ? QStringLiteral("Home") : QStringLiteral("Your korvel");
    case 1: return QStringLiteral("Slideshows");
    case 3: return QStringLiteral("Inbox");
    case 4: return QStringLiteral("Profile");
    default: return QString();
  }
}

QString dashboardPageKey(int tab, const std::optional<QString>& section) {
  return QStringLiteral("korvel-page-%1-%2").arg(tab).arg(section ? *section : QStringLiteral("null"));
}

std::optional<double> dashboardHeaderMaxWidth(int tab, const std::optional<QString>& section) {
  if (tab == 1 && !section) return std::nullopt;
  if (tab == 3 && !section) return 880;
  return 1120;
}

const std::vector<KorvelInspiration>& korvelInspirations() {
  static const std::vector<KorvelInspiration> all = {
      {QStringLiteral("The everyday upgrade"), QStringLiteral("Desk / tech"),
       QStringLiteral("Clean desk, useful details, one clear story."), QStringLiteral("headphones"), 0xFFDCD5F8},
      {QStringLiteral("Your next gym staple"), QStringLiteral("Gym / fitness"),
       QStringLiteral("A strong introduction, a closer look, the facts."), QStringLiteral("fitness"), 0xFFDCE8D7},
      {QStringLiteral("A closer look"), QStringLiteral("Skincare / vanity"),
       QStringLiteral("Show the formula, texture and verified ingredients."), QStringLiteral("spa"), 0xFFF4D9D1},
      {QStringLiteral("Wear it your way"), QStringLiteral("Closet / clothing"),
       QStringLiteral("An outfit introduction with fabric and fit details."), QStringLiteral("hanger"), 0xFFEADFCB},
  };
  return all;
}

int recentGridColumns(double width) {
  if (width > 700) return 4;
  if (width >= 290) return 2;
  return 1;
}

double recentGridRowHeight(double textScale) { return 88 + 44 * std::clamp(textScale - 1, 0.0, 3.0); }

// n tiles of 152 with gaps of 12 need 164n - 12, which is where the 12 and 164 come from. A width
// of 600 gives 612 / 164 = 3.7, so 3 columns, and inspirationTileWidth() then makes each (600 -
// 24) / 3 = 192 wide.
int inspirationColumns(double width) { return std::clamp(int(std::floor((width + 12) / 164)), 2, 4); }

double inspirationTileWidth(double width) {
  const int columns = inspirationColumns(width);
  return (width - 12 * (columns - 1)) / columns;
}

QString recentTilePhotos(const Json& project) {
  int count = 0;
  for (const Json& slide : slidesOf(project)) {
    // Anything but null counts here, while recentTileHasCover() wants a string, so a tile can
    // count a photo and still show the placeholder.
    if (!field(slide, "asset").is_null()) ++count;
  }
  return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("photo") : QStringLiteral("photos"));
}

QString recentTilePlace(const Json& project) {
  const std::string kind = projectHomeKind(project);
  if (kind == "nas") return QStringLiteral("NAS");
  if (kind == "pc" || kind == "mac") return QStringLiteral("Computer");
  if (kind == "cloud") return QStringLiteral("Cloud");
  return QStringLiteral("This device");
}

std::optional<QString> recentTileVersions(std::size_t versions) {
  if (versions < 2) return std::nullopt;
  return QStringLiteral("%1v").arg(versions);
}

bool recentTileHasCover(const Json& project) {
  for (const Json& slide : slidesOf(project)) {
    if (field(slide, "asset").is_string()) return true;
  }
  return false;
}

HeadingLayout sectionHeadingLayout(const QString& title, const QString& action, double width, double textScale) {
  HeadingLayout layout;
  const double actionWidth = lineWidth(action, 14, false, textScale);
  // The smaller title is tried before stacking. A title 200 wide at 19 beside an action of 60
  // needs 284 with the 24 of spacing; in a width of 270 it drops to 17, needs about 263 and stays
  // on one line. The second sum uses whichever size was chosen.
  if (lineWidth(title, 19, true, textScale) + actionWidth + 16 + 8 > width) layout.titleSize = 17;
  layout.stacked = lineWidth(title, layout.titleSize, true, textScale) + actionWidth + 16 + 8 > width;
  return layout;
}

bool labelStacksAction(double width, double textScale) { return width < 360 * textScale; }

bool buttonPairStacked(const QString& first, const QString& second, double width, double textScale) {
  const double wider = std::max(lineWidth(first, 15, true, textScale), lineWidth(second, 15, true, textScale));
  // At a width of 360 each half holds 172, so a wider label of up to 102 keeps the buttons side by
  // side.
  return width / 2 - 8 < wider + 70;
}

}  // namespace korvel
