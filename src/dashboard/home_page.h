#pragma once
// The pieces of the dashboard frame and home page that are decisions rather than drawing: page
// titles, page keys, the grid columns of the recent slideshows and of the inspirations, the
// labels of a recent tile, the heading's layout measured in Inter, and the four inspirations.

#include "base/json.h"
#include "library/project_list.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvel {

// Widths of at least this are the wide layout.
inline constexpr double kDashboardWideWidth = 900;

// The title of the page chosen by tab and section.
QString dashboardTitle(int tab, const std::optional<QString>& section, bool wide);
// The title of an inbox category by its name, or none for another name.
std::optional<QString> inboxCategoryTitle(const QString& name);
// korvel-page-<tab>-<section>, "null" for no section.
QString dashboardPageKey(int tab, const std::optional<QString>& section);
// The header row's widest extent; none for unbounded.
std::optional<double> dashboardHeaderMaxWidth(int tab, const std::optional<QString>& section);

struct KorvelInspiration {
  QString title, scene, description, icon;
  unsigned tint = 0;
};
const std::vector<KorvelInspiration>& korvelInspirations();
inline constexpr const char* kInspirationArc[] = {"1. Introduce the product in context",
                                                  "2. Get closer to key details & labels",
                                                  "3. Show it in a real everyday routine"};

// 4 above 700, 2 from 290, else 1.
int recentGridColumns(double width);
// 88 plus 44 for each step of text scale above 1, at most three.
double recentGridRowHeight(double textScale);
// floor((W + 12) / 164) within 2..4.
int inspirationColumns(double width);
double inspirationTileWidth(double width);

// "<n> photo" / "<n> photos" counting the slides whose asset is present.
QString recentTilePhotos(const Json& project);
// "NAS", "Computer", "Cloud" or "This device".
QString recentTilePlace(const Json& project);
// "<n>v" for two or more saved versions, else none.
std::optional<QString> recentTileVersions(std::size_t versions);
// A slide with a text asset gives the cover thumbnail; else the placeholder.
bool recentTileHasCover(const Json& project);

// The section heading's layout at width W: the title size (19 or 17) and whether the action
// button stands below the title.
struct HeadingLayout {
  double titleSize = 19;
  bool stacked = false;
};
HeadingLayout sectionHeadingLayout(const QString& title, const QString& action, double width, double textScale);
// A `label` with an action and no home heading puts the button below the title under 360 × s.
bool labelStacksAction(double width, double textScale);
// The button pair ("Photo library", "Exports") side by side when half the width less 8 holds
// the wider label plus 70.
bool buttonPairStacked(const QString& first, const QString& second, double width, double textScale);

}  // namespace korvel
