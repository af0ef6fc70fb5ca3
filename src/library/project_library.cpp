#include "library/project_library.h"

#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "library/library_text.h"
#include "library/project_slides.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace korvel {

namespace {

const Json& projectOf(const ProjectRef& project) {
  static const Json none;
  return project ? *project : none;
}

// A decimal floating-point number with optional sign, fraction and exponent, the whole text.
std::optional<double> parseDecimal(const std::string& text) {
  const std::string t = trimText(text);
  if (t.empty()) return std::nullopt;
  std::string_view digits(t);
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.'))
    return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

int digitsValue(const RegexMatch& m, int group) {
  int value = 0;
  for (const char c : m.group(group)) value = value * 10 + (c - '0');
  return value;
}

// An ISO 8601 date, or date and time, in extended form and nothing else: a text that only starts with a date,
// an hour 25 or a one-digit offset is not a time stamp. A space may stand for the T; no offset is local time.
std::optional<double> parseIsoDate(const std::string& text) {
  thread_local const KorvelRegex pattern(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(?:(Z)|([+-])(\d{2})(?::?(\d{2}))?)?)?$)");
  const auto m = pattern.firstMatch(trimText(text));
  if (!m) return std::nullopt;
  const QDate date(digitsValue(*m, 1), digitsValue(*m, 2), digitsValue(*m, 3));
  if (!date.isValid()) return std::nullopt;
  if (!m->matched(4)) return double(date.startOfDay().toMSecsSinceEpoch()) / 1000.0;  // local midnight
  const int hour = digitsValue(*m, 4), minute = digitsValue(*m, 5);
  const int second = m->matched(6) ? digitsValue(*m, 6) : 0;
  int millis = 0;
  if (m->matched(7)) millis = std::stoi((m->group(7) + "00").substr(0, 3));
  const QTime time(hour, minute, second, millis);
  if (hour > 23 || minute > 59 || second > 59 || !time.isValid()) return std::nullopt;
  QDateTime instant;
  if (m->matched(8)) {
    instant = QDateTime(date, time, QTimeZone::utc());
  } else if (m->matched(9)) {
    const int offsetHours = digitsValue(*m, 10), offsetMinutes = m->matched(11) ? digitsValue(*m, 11) : 0;
    if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    const int offset = (m->group(9) == "-" ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    instant = QDateTime(date, time, QTimeZone(offset));
  } else {
    instant = QDateTime(date, time);
  }
  if (!instant.isValid()) return std::nullopt;
  return double(instant.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<double> timeStamp(const Json& value) {
  std::optional<double> number;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (isPresent(value)) {
    number = parseDecimal(korvelTextForm(value));
  }
  if (number && std::isfinite(*number) && *number > 0) return *number > 1e11 ? *number / 1000.0 : *number;
  if (value.is_string()) return parseIsoDate(value.get<std::string>());
  return std::nullopt;
}

std::size_t countSlidesWith(const Json& project, std::string_view key) {
  std::size_t count = 0;
  for (const Json& slide : projectSlides(project))
    if (isPresent(field(slide, key))) ++count;
  return count;
}

bool isDeviceKind(const Json& value) {
  if (!value.is_string()) return false;
  const auto& kind = value.get_ref<const std::string&>();
  return kind == "nas" || kind == "pc" || kind == "local" || kind == "cloud";
}

bool contains(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

std::string searchText(const Json& project) {
  std::string out;
  const auto add = [&out](const Json& value) {
    if (!value.is_string()) return;
    if (!out.empty()) out.push_back(' ');
    out += value.get_ref<const std::string&>();
  };
  add(field(project, "name"));
  add(field(field(project, "product"), "title"));
  add(field(field(project, "variant"), "name"));
  add(field(project, "scene"));
  const Json& source = field(project, "_network_source");
  static const Json thisDevice = "This device";
  add(isPresent(source) ? source : thisDevice);
  return korvelLowerText(out);
}

std::vector<std::string> searchTerms(const std::string& query) {
  thread_local const KorvelRegex whiteSpace("\\s+");
  std::vector<std::string> terms;
  for (std::string& piece : whiteSpace.split(trimText(korvelLowerText(query))))
    if (!piece.empty()) terms.push_back(std::move(piece));
  return terms;
}

}  // namespace

double projectCreatedTime(const Json& project) {
  if (auto t = timeStamp(field(project, "created"))) return *t;
  if (auto t = timeStamp(field(project, "updated"))) return *t;
  return 0;
}

double korvelTimeSeconds(const Json& value) { return timeStamp(value).value_or(0); }

ProjectList recentProjects(const ProjectList& projects) {
  if (!projects) return makeProjectList({});
  const auto& list = *projects;
  std::vector<double> times(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) times[i] = projectCreatedTime(projectOf(list[i]));
  std::vector<std::size_t> order(list.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
  std::vector<ProjectRef> out;
  out.reserve(list.size());
  for (std::size_t i : order) out.push_back(list[i]);
  return makeProjectList(std::move(out));
}

std::string logicalProjectIdentity(const Json& project) {
  for (std::string_view key : {"_network_logical_origin", "_network_origin"}) {
    const Json& origin = field(project, key);
    if (!origin.is_string()) continue;
    std::string trimmed = trimText(origin.get_ref<const std::string&>());
    if (!trimmed.empty()) return trimmed;
  }
  const std::string id = korvelTextForm(field(project, "id"));
  const Json& homeId = field(field(project, "project_home"), "id");
  if (homeId.is_string() && !homeId.get_ref<const std::string&>().empty())
    return homeId.get<std::string>() + ":" + id;
  return "local:" + id;
}

namespace {

// How a version ranks within its slideshow: more photos, then more edited photos, then unconflicted.
struct VersionRank {
  std::size_t photos, edited;
  bool conflict;
  // Both counts in one pass over each slide's keys: this runs for every version of every group.
  explicit VersionRank(const Json& map) : photos(0), edited(0), conflict(truth(map, "_network_conflict")) {
    for (const Json& slide : projectSlides(map)) {
      if (!slide.is_object()) continue;
      for (const auto& [name, value] : slide.items()) {
        const std::string_view key = name;
        if (key == "asset") photos += isPresent(value);
        else if (key == "overlay") edited += isPresent(value);
      }
    }
  }
  bool before(const VersionRank& other) const {
    if (photos != other.photos) return photos > other.photos;
    if (edited != other.edited) return edited > other.edited;
    return !conflict && other.conflict;
  }
};

// Whether a version with the same id is among `kept` already: a group lists each id once.
bool idListed(const std::vector<ProjectRef>& kept, const Json& map) {
  const Json& id = field(map, "id");
  return std::any_of(kept.begin(), kept.end(),
                     [&](const ProjectRef& other) { return korvelValuesEqual(field(projectOf(other), "id"), id); });
}

}  // namespace

std::vector<ProjectList> recentProjectGroups(const ProjectList& projects) {
  const ProjectList recent = recentProjects(projects);
  std::vector<std::vector<ProjectRef>> groups;
  std::unordered_map<std::string, std::size_t> groupOf;
  for (const ProjectRef& project : *recent) {
    const Json& map = projectOf(project);
    const auto [hit, added] = groupOf.try_emplace(logicalProjectIdentity(map), groups.size());
    if (added) groups.emplace_back();
    auto& group = groups[hit->second];
    if (!idListed(group, map)) group.push_back(project);
  }
  std::vector<ProjectList> out;
  out.reserve(groups.size());
  for (auto& group : groups) {
    // One version needs no ranking.
    if (group.size() == 1) {
      out.push_back(makeProjectList(std::move(group)));
      continue;
    }
    std::vector<VersionRank> ranks;
    ranks.reserve(group.size());
    for (const ProjectRef& p : group) ranks.emplace_back(projectOf(p));
    std::vector<std::size_t> order(group.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranks[a].before(ranks[b]); });
    std::vector<ProjectRef> sorted;
    sorted.reserve(group.size());
    for (std::size_t i : order) sorted.push_back(group[i]);
    out.push_back(makeProjectList(std::move(sorted)));
  }
  return out;
}

ProjectRef leadingProjectVersion(const std::vector<ProjectRef>& versions) {
  if (versions.empty()) return nullptr;
  std::vector<double> times(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) times[i] = projectCreatedTime(projectOf(versions[i]));
  std::vector<std::size_t> order(versions.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
  std::vector<ProjectRef> kept;
  kept.reserve(versions.size());
  for (std::size_t i : order)
    if (!idListed(kept, projectOf(versions[i]))) kept.push_back(versions[i]);
  // The first of the stable order by rank: the earliest in recency among the best ranked.
  std::size_t best = 0;
  VersionRank bestRank(projectOf(kept.front()));
  for (std::size_t i = 1; i < kept.size(); ++i) {
    VersionRank rank(projectOf(kept[i]));
    if (rank.before(bestRank)) {
      best = i;
      bestRank = rank;
    }
  }
  return kept[best];
}

std::string projectHomeKind(const Json& project) {
  const Json& home = field(project, "project_home");
  const Json& candidate = home.is_object() ? field(home, "kind") : field(project, "_project_home_kind");
  if (isDeviceKind(candidate)) return candidate.get<std::string>();
  const Json& execution = field(project, "_network_execution");
  if (execution.is_object()) return processingDeviceKind(field(execution, "name"));
  return processingDeviceKind(field(project, "_network_execution_label"));
}

std::string projectHomeLabel(const Json& project) {
  const std::string kind = projectHomeKind(project);
  if (kind == "nas") return "Started on NAS";
  if (kind == "pc") return "Started on a computer";
  if (kind == "cloud") return "Started in Korvel account";
  return "Started on this device";
}

std::string processingDeviceKind(const Json& value) {
  const std::string t = korvelLowerTextForm(value);
  if (t == "cloud" || t == "cloud korvel" || t == "korvel account") return "cloud";
  if (contains(t, "nas")) return "nas";
  if (contains(t, "mac") || contains(t, "mbp") || t == "pc" || contains(t, "computer")) return "pc";
  return "local";
}

std::string executionMethodLabel(const std::string& kind, const std::string& fallback) {
  if (kind == "nas") return "NAS";
  if (kind == "pc" || kind == "mac") return "PC";
  if (kind == "local") return "Local";
  if (kind == "cloud") return "Cloud";
  return fallback;
}

std::string projectStorageLabel(const Json& project) {
  std::string label;
  const Json& storage = field(project, "_network_storage_label");
  const Json& source = field(project, "_network_source");
  if (isPresent(storage)) {
    label = korvelTextForm(storage);
  } else if (isPresent(source)) {
    label = "This device · " + korvelTextForm(source);
  } else {
    label = "This device";
  }
  const Json& pending = field(project, "_network_media_pending");
  if (pending.is_boolean() && pending.get<bool>()) label += " · photos pending download";
  return label;
}

bool projectNeedsAttention(const Json& project) {
  if (truth(project, "_network_conflict")) return true;
  for (const Json& slide : checkedSlideMaps(field(project, "slides")))
    if (text(slide, "status") == "failed") return true;
  const std::string plan = text(field(project, "scenario_plan"), "status");
  if (plan == "failed" || plan == "stale") return true;
  for (std::string_view step : {"reference_analysis", "expansion", "quality_review"})
    if (text(field(project, step), "status") == "failed") return true;
  return text(project, "caption_status") == "failed";
}

bool projectFinished(const Json& project) {
  const Json& slides = checkedSlideMaps(field(project, "slides"));
  if (slides.empty()) return false;
  return std::all_of(slides.begin(), slides.end(), [](const Json& slide) {
    return text(slide, "status") == "complete" && isPresent(field(slide, "asset"));
  });
}

ProjectList filterProjects(const ProjectList& projects, const std::string& query) {
  if (searchTerms(query).empty()) return recentProjects(projects);
  return ProjectSearch(projects).filter(query);
}

ProjectSearch::ProjectSearch(ProjectList projects) : source_(std::move(projects)), recent_(recentProjects(source_)) {
  texts_.reserve(recent_->size());
  for (const ProjectRef& project : *recent_) texts_.push_back(searchText(projectOf(project)));
}

ProjectList ProjectSearch::filter(const std::string& query) const {
  const std::vector<std::string> terms = searchTerms(query);
  if (terms.empty()) return recent_;
  std::vector<ProjectRef> out;
  for (std::size_t i = 0; i < recent_->size(); ++i) {
    const std::string& haystack = texts_[i];
    if (std::all_of(terms.begin(), terms.end(), [&](const std::string& term) { return contains(haystack, term); }))
      out.push_back((*recent_)[i]);
  }
  return makeProjectList(std::move(out));
}

}  // namespace korvel
