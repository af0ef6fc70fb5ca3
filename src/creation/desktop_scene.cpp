/*
 * Works out what the scene stage shows and applies the edits made there. The setup stays with the
 * host: CreationScenes reads it afresh on each call, changes it through changeState, and its
 * setters then call saveDraft. The hands switch has two paths, a local one that also refreshes the
 * shot ideas and one that patches the open project through the host. nextSceneReason guards
 * nextScene, which picks the following stage. attach must run before the other methods, because
 * the host and draft pointers start out null.
 */
#include "creation/desktop_scene.h"

#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/korvel_path.h"
#include "base/text_units.h"
#include "cloud/input_history.h"
#include "base/task_failures.h"
#include "creation/creation_draft.h"
#include "creation/creation_starts.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

const QStringList kStyles{QStringLiteral("Natural realistic photography"),
                          QStringLiteral("Polished product photography"), QStringLiteral("Editorial illustration")};

// The fields refuse input past 500 units as it is typed; a cut never splits a surrogate pair.
QString fieldText(const QString& text) { return qtext(firstUtf16Units(utf8(text), 500)); }

bool running(const Json& v) { return fieldIsText(v, "status", "queued") || fieldIsText(v, "status", "running"); }

}  // namespace

// Each card needs at least 230 units times the text scale, plus a gap of 16. Adding 16 to the
// width makes up for the last card having no gap after it: at scale 1.0 a width of 968 gives 984 /
// 246 = 4 columns, while at 1.8 it gives 984 / 430, so 2. The final clamp keeps one column on very
// narrow widths.
int sceneColumns(double width, double textScale) {
  const double s = std::clamp(textScale, 1.0, 1.8);
  const int columns = int(std::floor((width + 16) / (230 * s + 16)));
  return std::clamp(columns, 1, 4);
}

// The gaps between the cards are taken off first: 968 wide with 4 columns leaves 968 - 48 = 920,
// so 230 for each card. The column count must be at least 1, which sceneColumns ensures.
double sceneCardWidth(double width, int columns) { return (width - 16.0 * (columns - 1)) / columns; }

QStringList photoStyleChoices(const QString& current) {
  QStringList choices = kStyles;
  // The comparison is exact, so a style that differs only in case is listed as a fourth choice.
  if (!choices.contains(current)) choices << current;
  return choices;
}

QStringList sceneSummary(const CreationSetup& s) {
  const bool custom = s.scene == kCustomScene;
  QStringList lines{QStringLiteral("Current: ") + (custom ? QStringLiteral("Custom Environment") : sceneLabel(s.scene))};
  if (custom) {
    const QString typed = s.customScene.trimmed();
    lines << (typed.isEmpty() ? QStringLiteral("Describe your custom environment above.") : typed);
  } else {
    // The clamp keeps the table lookup in range whatever number the setup holds; a scene past the
    // end shows the last description.
    lines << QString::fromUtf8(sceneTable()[std::size_t(std::clamp(s.scene, 0, kSceneCount - 1))].description);
  }
  if (const QString constraints = s.sceneConstraints.trimmed(); !constraints.isEmpty()) lines << constraints;
  return lines;
}

// The in-process flag matters only while connected, and the sign-in flag only while not connected.
QString sceneFooterStatus(bool connected, bool inProcessHandler, bool accountSignedIn) {
  if (connected)
    return inProcessHandler ? QStringLiteral("This computer is ready · Local processing available")
                            : QStringLiteral("Korvel connected · US TikTok Shop products");
  if (!accountSignedIn)
    return QStringLiteral(
        "Start Korvel's backend on this computer, then press Retry. Demo projects remain available offline.");
  return QStringLiteral("Reconnect to Korvel to continue cloud processing.");
}

// A queued slide counts as work already, but the scenario plan and the expansion count only once
// their status is "running". handsControl uses this to lock the switch of a saved project.
bool projectWorkRunning(const Json& project) {
  for (const Json& slide : arr(field(project, "slides")))
    if (running(slide)) return true;
  return fieldIsText(field(project, "scenario_plan"), "status", "running") ||
         fieldIsText(field(project, "expansion"), "status", "running");
}

void CreationScenes::selectScene(int index) {
  const CreationSetup& s = host_->setup();
  // Choosing the current scene again must stop here, since going on would replace the shots and
  // lose edits to them.
  if (host_->home().busy || index == s.scene || index < 0 || index >= kSceneCount) return;
  host_->changeState([index](CreationSetup& st, CreationHomeFields&) {
    st.scene = index;
    st.shots = shotIdeas(st.count, utf8(sceneLabel(index)), st.allowHands);  // every shot, edited ones too
  });
  draft_->saveDraft();
}

// Unlike selectScene and setStyle this does not test busy, so text typed during a request is still
// taken.
void CreationScenes::setCustomScene(const QString& text) {
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) { s.customScene = fieldText(text); });
  draft_->saveDraft();
}

void CreationScenes::setSceneConstraints(const QString& text) {
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) { s.sceneConstraints = fieldText(text); });
  draft_->saveDraft();
}

void CreationScenes::setStyle(const QString& style) {
  if (host_->home().busy) return;
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) { s.style = style; });
  draft_->saveDraft();
}

HandsControl CreationScenes::handsControl(bool saved) const {
  HandsControl c;
  const CreationSetup& s = host_->setup();
  const bool busy = host_->home().busy;
  c.value = saved ? fieldIsTrue(s.project, "allow_hands") : s.allowHands;
  // Work running in the project locks only the saved form of the switch; the setup's form depends
  // on busy alone.
  c.enabled = !busy && !(saved && projectWorkRunning(s.project));
  if (!c.enabled) c.reason = host_->controlReason();
  c.tooltip = saved ? kHandsTooltip + kHandsSavedTooltipTail : kHandsTooltip;
  c.subtitle = c.value ? QStringLiteral("Occasional handling shots") : QStringLiteral("No people or hands");
  c.key = c.value ? QStringLiteral("hands-toggle-true") : QStringLiteral("hands-toggle-false");
  return c;
}

// The control is worked out again here, so a call that arrives while the switch is disabled, or
// that repeats the current value, changes nothing. The saved form leaves the setup's own
// allowHands and shots alone.
Task<> CreationScenes::setHands(bool saved, bool value) {
  const HandsControl control = handsControl(saved);
  if (!control.enabled || control.value == value) co_return;
  if (saved) {
    co_await patchHands(this, alive_, value);
    co_return;
  }
  host_->changeState([value](CreationSetup& s, CreationHomeFields&) {
    const std::string label = utf8(sceneLabel(s.scene));
    // The old ideas have to be built before allowHands changes, because they show which shots are
    // still as generated. With five shots of which the second was edited, the other four take
    // their new ideas and the second keeps its text.
    const Json oldIdeas = shotIdeas(s.count, label, s.allowHands);
    const Json newIdeas = shotIdeas(s.count, label, value);
    s.allowHands = value;
    if (!s.shots.is_array()) return;
    // The three lists may differ in length, so only positions present in all of them are compared;
    // shots beyond that stay as they are.
    const std::size_t common = std::min({s.shots.size(), oldIdeas.size(), newIdeas.size()});
    for (std::size_t i = 0; i < common; ++i)
      if (orderedJsonText(s.shots[i]) == orderedJsonText(oldIdeas[i])) s.shots[i] = newIdeas[i];
  });
  draft_->saveDraft();
}

// Static, with its own copy of the alive flag, so that after a wait it can tell whether the
// CreationScenes object still exists without touching it. The project id is read before the first
// wait, so the patch goes to the project that was open when the switch was used.
Task<> CreationScenes::patchHands(CreationScenes* self, std::shared_ptr<bool> alive, bool value) {
  CreationHost* host = self->host_;
  const std::string id = textForm(field(host->setup().project, "id"));
  auto body = [host, alive, id, value]() -> Task<> {
    // The inner lambda captures nothing and gets its values as parameters, because a coroutine
    // keeps parameters in its own frame, whereas captures would live in the lambda object and
    // could be gone after a suspension.
    return [](CreationHost* host, std::shared_ptr<bool> alive, std::string id, bool value) -> Task<> {
      auto patching = host->patch(korvelPath({"projects", id}), Json{{"allow_hands", value}});
      Json reply = co_await std::move(patching);
      // The alive flag is tested before the host is touched. A reply that is not an object leaves
      // the open project unchanged.
      if (!*alive || !host->mounted() || !reply.is_object()) co_return;
      host->changeState([&](CreationSetup& s, CreationHomeFields&) { s.project = std::move(reply); });
    }(host, alive, id, value);
  };
  auto acting = host->action(QStringLiteral("Saving hands preference…"), body);
  co_await std::move(acting);
}

// An empty result means the step may run. Busy is tested first, so its reason wins over the one
// about the custom text, and text of spaces alone counts as missing.
std::optional<QString> CreationScenes::nextSceneReason() const {
  const CreationHomeFields h = host_->home();
  if (h.busy) return host_->controlReason();
  const CreationSetup& s = host_->setup();
  if (s.scene == kCustomScene && s.customScene.trimmed().isEmpty()) return kDescribeCustomFirst;
  return std::nullopt;
}

void CreationScenes::nextScene() {
  if (nextSceneReason()) return;
  const CreationSetup& s = host_->setup();
  // The custom text is remembered as a convenience: a failure to store it is ignored and does not
  // hold up the step.
  if (s.scene == kCustomScene) ignoringFailure(InputHistory::remember(QStringLiteral("custom_scene"), s.customScene));
  host_->changeState([](CreationSetup& st, CreationHomeFields&) { st.sceneChosen = true; });
  if (!productFirstSetup(*host_)) {
    draft_->saveDraft();
    // Results, page, cursor and signature of an earlier search are cleared together, so paging
    // cannot go on from a search made for another scene. The search text becomes the scene's first
    // suggestion, or empty when it has none.
    host_->changeState([](CreationSetup& st, CreationHomeFields& h) {
      st.stage = kSearchStage;
      st.discoverSelection = Json();
      st.discoverResults = Json::array();
      st.route = QStringLiteral("Search");
      st.discoverSort = QStringLiteral("top");
      st.discoverPage = 1;
      st.discoverCursor.clear();
      st.discoverHasMore = false;
      st.discoverSignature.reset();
      st.searchText = sceneSuggestions(st.scene).value(0);
      h.error.clear();
    });
    return;
  }
  host_->changeState([](CreationSetup& st, CreationHomeFields& h) {
    // In the product-first flow a product may be there already, and then the search stage is
    // skipped. Existing search results are not cleared on this path.
    st.stage = st.product.is_object() ? kPlanStage : kSearchStage;
    h.error.clear();
  });
  draft_->saveDraft();
}

}  // namespace korvel
