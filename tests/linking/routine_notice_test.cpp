// Which texts are routine connection notices: compared with whitespace runs made one space,
// trimmed and lower-cased.
#include "linking/connection_health.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(RoutineConnectionNotice, MatchesTheTenNoticesWhateverTheirSpacingAndCase) {
  struct Case {
    std::optional<QString> text;
    bool routine;
  } cases[] = {
      {std::nullopt, false},
      {QStringLiteral(""), false},
      {QStringLiteral("This linked korvel is not on the current network. Device copies remain available."), true},
      {QStringLiteral("  THIS linked korvel is not on the\n\tcurrent   network. Device copies remain available. "), true},
      {QStringLiteral("Cannot reach the backend securely. Check the server address and connection token in Settings."), true},
      {QStringLiteral("This korvel sign-in needs attention. Reconnect in Connection settings. Your saved projects are kept."), true},
      // A prefix or a longer text is not the notice.
      {QStringLiteral("This linked korvel is not on the current network."), false},
      {QStringLiteral("Cannot reach the backend securely. Check the server address and connection token in Settings. Now."), false},
      {QStringLiteral("Network changed. Verifying the saved korvel connection."), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRoutineConnectionNotice(c.text), c.routine) << c.text.value_or("none").toStdString();
  }
}

}  // namespace
}  // namespace korvel
