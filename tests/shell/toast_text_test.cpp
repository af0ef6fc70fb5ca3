#include "shell/toast_text.h"

#include <gtest/gtest.h>

namespace korvel::detail {
namespace {

struct SplitCase {
  const char* name;
  QString message;
  std::optional<QString> detail;
  std::optional<QString> details;
  QString title;
  std::optional<QString> wantDetail;
  std::optional<QString> wantDetails;
  bool longNote;
};

QString letters(int n) { return QString(n, QLatin1Char('a')); }

TEST(ParsedNotification, ResolveSplitsAsTheRulesSay) {
  const QString threeShort = QStringLiteral("Saved\nfirst line\nsecond line");
  const QString longA = QStringLiteral("The first of the two longer lines here"),
                longB = QStringLiteral("and the second one of them too");  // joined: 38 + 3 + 30 = 71
  const QString tail59 = letters(59);
  const std::vector<SplitCase> cases = {
      {"plain", "Profile updated", {}, {}, "Profile updated", {}, {}, false},
      {"full stop split", "Could not save pins. Try again.", {}, {}, "Could not save pins", "Try again.", {}, false},
      {"54 chars, only stop at end", "Open your saved local library to rebuild its previews.", {}, {},
       "Open your saved local library to rebuild its previews.", {}, {}, false},
      {"stop at 2 not split", "Hi. there", {}, {}, "Hi. there", {}, {}, false},
      {"stop at 6 splits", "Abcdef. more", {}, {}, "Abcdef", "more", {}, false},
      {"stop at 5 not split", "Abcde. more", {}, {}, "Abcde. more", {}, {}, false},
      {"middle dot one char each", "a · b", {}, {}, "a", "b", {}, false},
      {"middle dot at 0 not split", "· b", {}, {}, "· b", {}, {}, false},
      {"middle dot long tail is note", "Export · " + tail59, {}, {}, "Export", tail59, tail59, false},
      {"62 chars plain", letters(62), {}, {}, letters(62), {}, {}, false},
      {"63 chars long note", letters(63), {}, {}, letters(63), "Click for the full note", letters(63), true},
      {"three lines short", threeShort, {}, {}, "Saved", "first line · second line", {}, false},
      {"three lines long", "Saved\n" + longA + "\n  \n" + longB, {}, {}, "Saved", longA + " · " + longB,
       longA + "\n" + longB, false},
      {"given detail wins over split", "Could not save pins. Try again.", " Later ", {}, "Could not save pins",
       "Later", {}, false},
      {"given details win over long note", letters(63), {}, "The note", letters(63), "Click for the full note",
       "The note", true},
      {"given both win over lines", threeShort, "D", "X", "Saved", "D", "X", false},
      {"empty detail counts as absent", "  Done  ", "  ", {}, "Done", {}, {}, false},
      {"emoji counts once", QString(61, QLatin1Char('b')) + QStringLiteral("\U0001F600"), {}, {},
       QString(61, QLatin1Char('b')) + QStringLiteral("\U0001F600"), {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParsedNotification::resolve(c.details, c.detail, c.message);
    EXPECT_EQ(parsed.title, c.title);
    EXPECT_EQ(parsed.detail, c.wantDetail);
    EXPECT_EQ(parsed.details, c.wantDetails);
    EXPECT_EQ(parsed.isLongNote, c.longNote);
  }
}

}  // namespace
}  // namespace korvel::detail
