/*
 * Runs editShot against an in-memory host and checks what it asked that host to do. Each test sets
 * the dialog's answer and, where one is needed, the PATCH reply, runs the coroutine to its end
 * with runTask, then reads what the host recorded. With true as the last argument the edit goes to
 * a project slide through patch; without it the wizard list is changed in place. The records only
 * grow, so each test or case starts with a fresh host.
 */
#include "review/shot_edits.h"

#include "base/api_exception.h"
#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

// A home with one open project, a wizard shot list, a dialog that answers what the test says and a
// PATCH that records its body and answers with a reply or fails.
class ShotEditFakeHome final : public ShotEditHost {
 public:
  const Json& project() const override { return record; }
  const Json& wizardShots() const override { return shots; }
  Task<std::optional<ShotEditAnswer>> askShotEdit(ShotEditDialog dialog) override {
    dialogs.push_back(dialog);
    co_return answer;
  }
  // An exception from the body ends here and leaves just its text in error, so a failed PATCH
  // shows up as an unchanged project. While busy is set the body never runs and no label is
  // recorded.
  Task<> action(QString label, std::function<Task<>()> body) override {
    if (busy) co_return;
    labels.push_back(label);
    try {
      co_await body();
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
  }
  Task<Json> patch(std::string path, Json body) override {
    patches.emplace_back(path, body);
    // The request is recorded before this throw, so patches also holds the ones that failed.
    if (!reply) throw ApiException("Cannot reach the backend.");
    Json r = *reply;
    co_return r;
  }
  void replaceProject(Json p) override { record = std::move(p); }
  void replaceWizardShot(int index, Json shot) override {
    shots[std::size_t(index)] = shot;
    ++draftSaves;
  }
  void rememberDirection(const QString& d) override { remembered.push_back(d); }
  bool mounted() const override { return true; }

  // The space and the slash in the ids are deliberate: the path must carry them escaped, "p 1" as
  // p%201 and "s/1" as s%2F1, or the slash would split the slide id into two segments.
  Json record = Json{{"id", "p 1"},
                     {"slides", Json::array({Json{{"id", "s/1"}, {"title", "Hero"}, {"prompt", "Front view"}}})}};
  Json shots = Json::array({Json{{"title", "A"}, {"prompt", "a"}}, Json{{"title", "B"}, {"prompt", "b"}}});
  // No value means the dialog was cancelled.
  std::optional<ShotEditAnswer> answer;
  std::optional<Json> reply;
  bool busy = false;
  std::vector<ShotEditDialog> dialogs;
  std::vector<QString> labels, remembered;
  std::vector<std::pair<std::string, Json>> patches;
  QString error;
  int draftSaves = 0;
};

TEST(ShotEdit, ASavedSlideIsPatchedWithTrimmedTextsAndTheReplyShown) {
  ShotEditFakeHome home;
  home.answer = ShotEditAnswer{QStringLiteral("  Hero shot "), QStringLiteral(" Side light ")};
  home.reply = Json{{"id", "p 1"}, {"name", "from server"}};
  runTask(editShot(home, 0, true));
  ASSERT_EQ(home.dialogs.size(), 1u);
  // Shots are indexed from zero but headed from one, so index 0 reads "Edit frame 1".
  EXPECT_EQ(home.dialogs[0].heading, QStringLiteral("Edit frame 1"));
  EXPECT_EQ(home.dialogs[0].prompt, QStringLiteral("Front view"));
  ASSERT_EQ(home.patches.size(), 1u);
  EXPECT_EQ(home.patches[0].first, "/projects/p%201/slides/s%2F1");
  EXPECT_EQ(home.patches[0].second, (Json{{"title", "Hero shot"}, {"prompt", "Side light"}}));
  EXPECT_EQ(home.labels, std::vector<QString>{QStringLiteral("Saving changes…")});
  // The name exists only in the reply, which proves the project shown is the server's and not a
  // local edit.
  EXPECT_EQ(home.record["name"], "from server");
  EXPECT_EQ(home.remembered, std::vector<QString>{QStringLiteral("Side light")});
}

TEST(ShotEdit, AWizardShotChangesTheListAndSendsNothing) {
  ShotEditFakeHome home;
  // The direction equals the stored "b", so only the title differs.
  home.answer = ShotEditAnswer{QStringLiteral("B2"), QStringLiteral("b")};
  runTask(editShot(home, 1));
  EXPECT_EQ(home.dialogs.at(0).heading, QStringLiteral("Edit frame 2"));
  EXPECT_EQ(home.shots[1], (Json{{"title", "B2"}, {"prompt", "b"}}));
  EXPECT_EQ(home.draftSaves, 1);
  EXPECT_TRUE(home.patches.empty());
  EXPECT_TRUE(home.remembered.empty()) << "an unchanged direction is not remembered again";
}

TEST(ShotEdit, NothingChangesWithoutAValidAnswerOrOnAFailedPatch) {
  struct Case {
    const char* name;
    std::optional<ShotEditAnswer> answer;
    bool replies;
  } cases[] = {
      {"cancelled", std::nullopt, true},
      {"blank name", ShotEditAnswer{QStringLiteral("  "), QStringLiteral("x")}, true},
      {"blank direction", ShotEditAnswer{QStringLiteral("x"), QString()}, true},
      {"patch fails", ShotEditAnswer{QStringLiteral("x"), QStringLiteral("y")}, false},
  };
  for (const Case& c : cases) {
    ShotEditFakeHome home;
    const Json before = home.record;
    home.answer = c.answer;
    // This reply differs from the stored project, so an answer wrongly accepted would show in the
    // comparison below.
    if (c.replies) home.reply = Json{{"id", "p 1"}, {"changed", true}};
    runTask(editShot(home, 0, true));
    EXPECT_EQ(home.record, before) << c.name;
  }
  EXPECT_EQ(shotEditSaveReason(QStringLiteral(" "), QStringLiteral("p")), kShotEditReason);
  EXPECT_TRUE(shotEditSaveReason(QStringLiteral("t"), QStringLiteral("p")).isEmpty());
}

}  // namespace
}  // namespace korvel
