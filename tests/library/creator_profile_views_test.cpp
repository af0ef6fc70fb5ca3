/*
 * Exercises the profile screen's view helpers without drawing anything: text, sizes and positions
 * go in, and the maps, lists and numbers meant for the interface are compared. The column test
 * uses a made-up text measure, so its widths can be worked out by hand. The pin picker and the
 * grid pin menu both end with an optional result, which stays empty when the user closes or
 * cancels, and the first way out is final.
 */
#include "library/creator_profile_views.h"

#include "library/dashboard_projection.h"
#include "library/project_library.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Words are split at runs of white space and a third one is ignored, so ada byron king gives AB. A
// text without words falls back to KV. Taking the first UTF-16 unit would not do: it would lose
// the accent and break up the flag, which is four units long.
TEST(CreatorProfileViewsTest, MonogramTakesTheFirstCharacterOfTwoWords) {
  struct Case {
    QString name, monogram;
  } cases[] = {
      {QStringLiteral("Maya Lin"), QStringLiteral("ML")},
      {QStringLiteral("  ada   byron king "), QStringLiteral("AB")},
      {QStringLiteral("solo"), QStringLiteral("S")},
      {QStringLiteral(" \t "), QStringLiteral("KV")},
      {QString(), QStringLiteral("KV")},
      // One user-perceived character each: a combining accent, a flag of two code points.
      {QStringLiteral("e\u0301cole x"), QStringLiteral("E\u0301X")},
      {QStringLiteral("\U0001F1EB\U0001F1F7 france"), QStringLiteral("\U0001F1EB\U0001F1F7F")},
  };
  for (const Case& c : cases) EXPECT_EQ(creatorMonogram(c.name), c.monogram) << c.name.toStdString();
}

TEST(CreatorProfileViewsTest, HeaderLinesAndAccessibleStatistics) {
  CreatorProfileHeader header;
  header.name = QStringLiteral("Maya");
  header.handle = QString();
  header.bio = QStringLiteral("   ");
  header.statValues = {QStringLiteral("\u2014"), QStringLiteral("12K"), QStringLiteral("0")};
  header.statLabels = {QStringLiteral("Following"), QStringLiteral("Followers"), QStringLiteral("Likes")};
  QVariantMap view = header.view();
  EXPECT_EQ(view["handleLine"].toString(), QStringLiteral("Not linked to TikTok"));
  EXPECT_EQ(view["bio"].toString(), QString());
  const QVariantList stats = view["stats"].toList();
  ASSERT_EQ(stats.size(), 3);
  EXPECT_EQ(stats[0].toMap()["accessible"].toString(), QStringLiteral("Following: Not synced"));
  EXPECT_EQ(stats[1].toMap()["accessible"].toString(), QStringLiteral("Followers: 12K"));
  EXPECT_EQ(stats[2].toMap()["key"].toString(), QStringLiteral("profile-stat-value-2"));

  header.handle = QStringLiteral("maker");
  header.actions = false;
  view = header.view();
  EXPECT_EQ(view["handleLine"].toString(), QStringLiteral("@maker"));
  for (const QVariant& button : view["shortcuts"].toList()) EXPECT_FALSE(button.toMap()["enabled"].toBool());
  // The third flag is false and the third entry is disabled, yet the list keeps four entries: a
  // shortcut that cannot be used stays in its place.
  const QVariantList order = creatorProfileShortcuts(true, true, false, true);
  ASSERT_EQ(order.size(), 4);
  EXPECT_EQ(order[0].toMap()["label"].toString(), QStringLiteral("Edit profile"));
  EXPECT_EQ(order[3].toMap()["label"].toString(), QStringLiteral("Share profile"));
  EXPECT_FALSE(order[2].toMap()["enabled"].toBool());
}

// Either condition is enough for the small size: a width under 330, or a text scale past a point
// between 19/14 (about 1.357) and 1.4.
TEST(CreatorProfileViewsTest, AvatarShrinksOnNarrowWidthsAndLargeText) {
  EXPECT_EQ(creatorAvatarDiameter(329, 1), 76);
  EXPECT_EQ(creatorAvatarDiameter(330, 1), 98);
  EXPECT_EQ(creatorAvatarDiameter(600, 19.0 / 14), 98);
  EXPECT_EQ(creatorAvatarDiameter(600, 1.4), 76);
}

// Ten points a character for values, five for labels, and a fraction that rounds up.
double measure(const QString& text, bool value) { return text.size() * (value ? 10 : 5) + 0.2; }

TEST(CreatorProfileViewsTest, StatisticsColumnsAlwaysFit) {
  const std::vector<QString> labels = {QStringLiteral("Slideshows"), QStringLiteral("Photos"), QStringLiteral("Exports")};
  // Slideshows has ten letters, so its 50.2 rounds up to 51; 3456 takes 40.2, more than the 30.2
  // of Photos, hence 41. With two gaps of 14 the total is 156, well under 400, so nothing is
  // scaled.
  CreatorStatColumns fits = creatorStatColumns({"12", "3456", "7"}, labels, 400, measure);
  EXPECT_EQ(fits.gap, 14);
  EXPECT_EQ(fits.widths, (std::vector<double>{51, 41, 36})) << "the wider of value and label, whole points";
  EXPECT_EQ(fits.scale, 1);

  // Three long counts on a narrow screen: every column shrinks by the same factor.
  CreatorStatColumns shrunk =
      creatorStatColumns({"123456789012", "123456789012", "123456789012"}, labels, 200, measure);
  ASSERT_EQ(shrunk.widths.size(), 3u);
  EXPECT_NEAR(shrunk.widths[0] + shrunk.widths[1] + shrunk.widths[2], 200 - 28, 1e-9);
  // Each count needs 120.2, rounded up to 121, which makes 363 together; 200 less the two gaps
  // leaves 172. The shrunk widths, about 57.3 each, are not rounded again.
  EXPECT_NEAR(shrunk.scale, 172.0 / 363, 1e-9);
  EXPECT_DOUBLE_EQ(shrunk.widths[0], shrunk.widths[2]);

  // Two gaps of 14 would need 28 of the 20 points, so the gap drops to 10 and the gaps use up the
  // whole width.
  CreatorStatColumns tiny = creatorStatColumns({"1", "2", "3"}, labels, 20, measure);
  EXPECT_EQ(tiny.gap, 10);
  for (double width : tiny.widths) EXPECT_EQ(width, 0) << "no room at all";
}

std::vector<ProjectRef> candidates() {
  return {makeProject({{"id", "a"}, {"name", "Desk Lamp"}}), makeProject({{"id", "b"}, {"name", "Mug set"}}),
          makeProject({{"id", "c"}, {"product", {{"title", "Lamp shade"}}}})};
}

CreatorPinPicker picker(std::vector<std::string> pinned) {
  return CreatorPinPicker(candidates(), std::move(pinned), logicalProjectIdentity, korvelProjectName,
                          [](const Json& p) { return QVariantMap{{"id", QString::fromStdString(text(p, "id"))}}; });
}

TEST(CreatorProfileViewsTest, PinPickerSearchesTogglesAndSavesInSelectionOrder) {
  CreatorPinPicker sheet = picker({"local:b"});
  int closes = 0;
  QObject::connect(&sheet, &ModalViewModel::closeRequested, [&] { ++closes; });
  EXPECT_EQ(sheet.rows().size(), 3);
  EXPECT_TRUE(sheet.rows()[1].toMap()["selected"].toBool());
  sheet.setSearch(QStringLiteral("LAMP"));
  ASSERT_EQ(sheet.rows().size(), 2);
  EXPECT_EQ(sheet.rows()[1].toMap()["name"].toString(), QStringLiteral("Lamp shade"));
  sheet.setSearch(QStringLiteral("chair"));
  EXPECT_TRUE(sheet.rows().isEmpty());
  EXPECT_EQ(sheet.emptyText(), QStringLiteral("No matching slideshows"));

  // The search for chair still hides the rows, but toggling goes by identity and works on hidden
  // ones. From b the selection grows to b, c, a and then loses b, which leaves c, a: the order of
  // picking, not of the list.
  sheet.toggle(QStringLiteral("local:c"));
  sheet.toggle(QStringLiteral("local:a"));
  sheet.toggle(QStringLiteral("local:b"));
  EXPECT_EQ(sheet.saveLabel(), QStringLiteral("Save pins (2)"));
  sheet.save();
  sheet.close();
  EXPECT_EQ(closes, 1);
  ASSERT_TRUE(sheet.result());
  EXPECT_EQ(*sheet.result(), (std::vector<std::string>{"local:c", "local:a"}));

  CreatorPinPicker emptied = picker({"local:a"});
  emptied.toggle(QStringLiteral("local:a"));
  emptied.save();
  // A caller has to tell an empty list, saved with nothing selected, from no result at all, as
  // after a plain close.
  ASSERT_TRUE(emptied.result());
  EXPECT_TRUE(emptied.result()->empty()) << "saving nothing selected returns an empty list";
  CreatorPinPicker closed = picker({"local:a"});
  closed.close();
  EXPECT_FALSE(closed.result());
}

TEST(CreatorProfileViewsTest, PinPickerRefusesThe501stPin) {
  std::vector<std::string> pinned;
  for (int i = 0; i < 500; ++i) pinned.push_back("elsewhere:" + std::to_string(i));
  CreatorPinPicker sheet = picker(pinned);
  // None of the 500 pins is among the candidates, yet they count towards the limit; elsewhere:0
  // can even be toggled off without having a row.
  sheet.toggle(QStringLiteral("local:a"));
  EXPECT_EQ(sheet.selected().size(), 500u);
  EXPECT_EQ(sheet.notice(), QString::fromLatin1(kCreatorPinLimitNotice));
  // Making room lets the next one in.
  sheet.toggle(QStringLiteral("elsewhere:0"));
  sheet.toggle(QStringLiteral("local:a"));
  EXPECT_EQ(sheet.selected().back(), "local:a");
  EXPECT_EQ(sheet.notice(), QString());
}

// A pinned slideshow is offered unpinning even when the three places are taken; the replacement
// list appears when a further one would not fit. There an entry's value is the origin to give up,
// so a pin whose slideshow is unavailable can still be replaced.
TEST(CreatorProfileViewsTest, GridPinMenuOffersPinUnpinOrReplacement) {
  auto name = [](const std::string& origin) {
    return origin == "x" ? QStringLiteral("unavailable slideshow") : QString::fromStdString("Show " + origin);
  };
  struct Case {
    const char* label;
    std::string held;
    std::vector<std::string> pins;
    QString heading;
    std::vector<QString> labels, values;
  } cases[] = {
      {"two pins", "d", {"a", "b"}, "2 of 3 pinned", {"Pin to profile"}, {"pin"}},
      {"already pinned among three", "b", {"a", "b", "c"}, "3 of 3 pinned", {"Unpin from profile"}, {"unpin"}},
      {"full",
       "d",
       {"a", "x", "c"},
       "Choose a pin to replace",
       {"Replace Show a", "Replace unavailable slideshow", "Replace Show c"},
       {"a", "x", "c"}},
  };
  for (const Case& c : cases) {
    ProfileGridPinMenu menu({}, name, c.held, c.pins, QRectF(1, 2, 3, 4), QStringLiteral("Title"));
    EXPECT_EQ(menu.heading(), c.heading) << c.label;
    const QVariantList entries = menu.entries();
    ASSERT_EQ(std::size_t(entries.size()), c.labels.size()) << c.label;
    for (qsizetype i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].toMap()["label"].toString(), c.labels[i]) << c.label;
      EXPECT_EQ(entries[i].toMap()["value"].toString(), c.values[i]) << c.label;
    }
  }
  ProfileGridPinMenu menu({}, name, "d", {"a"}, QRectF(), QString());
  menu.cancel();
  // The menu has already ended by cancelling, so this late choice is ignored.
  menu.choose(QStringLiteral("pin"));
  EXPECT_FALSE(menu.result()) << "tapping outside returns nothing";
}

TEST(CreatorProfileViewsTest, GridPinLayoutPlacesANineBySixteenPreviewOverTheMenu) {
  ProfileGridPinMenu menu({}, {}, "d", {"a"}, QRectF(), QString());
  // The height would allow (800 - 136 - 44) × 9/16 = 348.75, so 0.78 of the width decides with
  // 312. The preview is then about 554.67 high; half of the 99.33 left after menu and gap is added
  // to the top offset of 20, which puts the preview at about 69.67.
  const QVariantMap at = menu.layout(400, 800, 20, 1);
  EXPECT_DOUBLE_EQ(at["menuHeight"].toDouble(), 136);
  EXPECT_DOUBLE_EQ(at["previewWidth"].toDouble(), 312);  // 0.78 × 400 is the smallest bound
  EXPECT_DOUBLE_EQ(at["previewHeight"].toDouble(), 312 * 16.0 / 9);
  EXPECT_DOUBLE_EQ(at["previewY"].toDouble(), 20 + (800 - 312 * 16.0 / 9 - 136 - 10) / 2);
  EXPECT_DOUBLE_EQ(at["menuY"].toDouble(), at["previewY"].toDouble() + at["previewHeight"].toDouble() + 10);
  EXPECT_DOUBLE_EQ(at["menuWidth"].toDouble(), 0.85 * 312);
  // Short windows: the height bounds the preview; large text grows the menu up to its cap.
  const QVariantMap short_ = menu.layout(400, 500, 0, 3);
  // The menu is capped at 230, which leaves 226 × 9/16 = 127.125 for the preview's width. 0.85 of
  // that is about 108, below the smallest menu width of 216, so here the menu is wider than the
  // preview.
  EXPECT_DOUBLE_EQ(short_["menuHeight"].toDouble(), 0.46 * 500);
  EXPECT_DOUBLE_EQ(short_["previewWidth"].toDouble(), (500 - 230 - 44) * 9.0 / 16);
  EXPECT_DOUBLE_EQ(short_["menuWidth"].toDouble(), 216);
}

}  // namespace
}  // namespace korvel
