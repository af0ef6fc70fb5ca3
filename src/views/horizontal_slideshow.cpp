/*
 * Lays out a strip of slide pages, decides which pages load, and keeps the selected slide in step
 * with the strip while moving on to newly completed slides. Manual and automatic moves that come
 * to rest go through settle(), which takes the selection from the strip's page. Completions wait
 * in a queue that scheduleAdvance() has advanceToCompletion() work through after a frame, one move
 * at a time. Callbacks handed to the strip check alive_ first, and those that a newer action can
 * overtake also compare a generation counter.
 */
#include "views/horizontal_slideshow.h"

#include <algorithm>
#include <cmath>

namespace korvel {

// The fraction is one page's share of the viewer: width 1000 gives 0.2, so five pages, while 400
// gives 0.78, one page with 11% left at each side for its neighbours.
double slideshowViewportFraction(double width) {
  if (width >= 1440) return 1.0 / 7.0;
  if (width >= 920) return 0.2;
  if (width >= 540) return 1.0 / 3.0;
  return 0.78;
}

SlideshowLayout slideshowLayout(double width, double height, double labelHeight, int count) {
  SlideshowLayout layout;
  if (count <= 0 || !std::isfinite(width) || !(width > 0)) return layout;
  layout.empty = false;
  layout.labelHeight = std::max(labelHeight, kSlideshowLabelRowMin);
  const double budget = std::max(std::min(height - layout.labelHeight - 16, kSlideshowMaxPageHeight), 1.0);
  layout.fraction = slideshowViewportFraction(width);
  // Height can narrow the viewer: 9/16 of the height budget plus the padding is the widest useful
  // page, and dividing by the fraction gives the viewer that holds such pages. A low window thus
  // gets a strip narrower than width.
  layout.viewerWidth = std::min(width, (budget * 9.0 / 16.0 + 2 * kSlideshowPagePadding) / layout.fraction);
  layout.pageWidth = layout.viewerWidth * layout.fraction;
  layout.photoHeight = std::max((layout.pageWidth - 2 * kSlideshowPagePadding) * 16.0 / 9.0, 1.0);
  layout.areaHeight = std::max(height - layout.labelHeight - 8, layout.photoHeight);
  return layout;
}

QString slideshowPageLabel(int index, int count) {
  return QStringLiteral("Photo %1 of %2").arg(index + 1).arg(count);
}

double slideshowScaleAt(int page, double position, bool reducedMotion) {
  if (reducedMotion) return 1.0;
  // The reduction grows linearly up to one page away and then stays: at position 2.5 pages 2 and 3
  // both get half of it, page 5 all of it.
  return 1.0 - kSlideshowNeighbourScale * std::min(std::abs(position - page), 1.0);
}

SlideshowOverlayRange slideshowOverlayRange(double position, double viewerWidth, double pageWidth, int count) {
  SlideshowOverlayRange range;
  if (count <= 0 || !(pageWidth > 0)) return range;
  const int half = int(std::ceil(viewerWidth / pageWidth / 2));
  range.first = std::max(int(std::floor(position)) - half, 0);
  range.last = std::min(count - 1, int(std::ceil(position)) + half);
  return range;
}

double slideshowOverlayLeft(int page, double position, double viewerWidth, double pageWidth) {
  return (viewerWidth - pageWidth) / 2 + (page - position) * pageWidth;
}

// Closes the gap at the ends of the row once at least 2.5 pages fit. With viewer 1000, page 200
// and 5 pages, position 0 shifts by -400, which puts page 0 at the left edge. Three such pages
// can't fill the viewer, so they are centred and stay put: the shift is -200 at position 0 and 0
// at position 1, and page 0 stands at 200 both times.
double slideshowRowShift(double position, double viewerWidth, double pageWidth, int count) {
  if (count <= 0 || !(pageWidth > 0) || viewerWidth / pageWidth < 2.5) return 0;
  const double pad = (viewerWidth - pageWidth) / 2;
  const double firstAtLeft = position * pageWidth - pad;
  const double lastAtRight = viewerWidth - pad - (count - position) * pageWidth;
  if (lastAtRight > firstAtLeft) return (firstAtLeft + lastAtRight) / 2;
  return std::clamp(0.0, lastAtRight, firstAtLeft);
}

namespace {

// Whether any of page `page` is inside the shown width with the strip at `position`.
bool pageOnScreen(int page, double position, const SlideshowPageWindow& w) {
  const double shift = slideshowRowShift(position, w.viewerWidth, w.pageWidth, w.count);
  const double left = (w.viewerWidth - w.pageWidth) / 2 + (page - position) * w.pageWidth + shift;
  // When the viewer is narrower than the available width, pages also show past each of its edges
  // by half the difference.
  const double margin = std::max(w.availableWidth - w.viewerWidth, 0.0) / 2;
  // A page that only touches an edge is not on screen.
  constexpr double kEpsilon = 1e-6;
  return left + w.pageWidth > -margin + kEpsilon && left < w.viewerWidth + margin - kEpsilon;
}

}  // namespace

SlideshowPageLoad slideshowPageLoad(int page, double position, int selected, const SlideshowPageWindow& window,
                                    const std::vector<int>& lookAhead) {
  if (page < 0 || page >= window.count || !(window.pageWidth > 0)) return SlideshowPageLoad::none;
  if (pageOnScreen(page, position, window)) return SlideshowPageLoad::onScreen;
  // The pages on screen with the strip at rest on `selected` stay built while it moves away.
  const int rest = std::clamp(selected, 0, window.count - 1);
  if (pageOnScreen(page, rest, window)) return SlideshowPageLoad::ahead;
  const bool looked = std::find(lookAhead.begin(), lookAhead.end(), page) != lookAhead.end();
  // With networkChecked set, only lookAhead pages load early, and only while aheadAllowed; the
  // neighbour rule below is for the other case.
  if (window.networkChecked) return looked && window.aheadAllowed ? SlideshowPageLoad::ahead : SlideshowPageLoad::none;
  if (looked) return SlideshowPageLoad::ahead;
  // So does the next page beyond each edge of that screen.
  for (int near = page - 1; near <= page + 1; near += 2)
    if (near >= 0 && near < window.count && pageOnScreen(near, rest, window)) return SlideshowPageLoad::ahead;
  return SlideshowPageLoad::none;
}

SlideshowScreenPages slideshowScreenPages(int rest, const SlideshowPageWindow& window) {
  SlideshowScreenPages pages;
  if (window.count <= 0 || !(window.pageWidth > 0)) return pages;
  rest = std::clamp(rest, 0, window.count - 1);
  if (!pageOnScreen(rest, rest, window)) return pages;
  pages.first = pages.last = rest;
  while (pages.first > 0 && pageOnScreen(pages.first - 1, rest, window)) --pages.first;
  while (pages.last + 1 < window.count && pageOnScreen(pages.last + 1, rest, window)) ++pages.last;
  return pages;
}

// The number 7 and the string "7" give the same id. A null id gives an empty string, and other
// JSON kinds give their dumped text.
std::string slideId(const Json& slide) {
  const Json& id = field(slide, "id");
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
  if (id.is_null()) return {};
  return id.dump();
}

std::optional<std::string> slideAsset(const Json& slide) {
  auto asset = optionalText(slide, "asset");
  if (!asset || asset->empty()) return std::nullopt;
  return asset;
}

bool slideComplete(const Json& slide) { return text(slide, "status") == "complete"; }

namespace {

std::vector<std::string> idsOf(const std::vector<Json>& slides) {
  std::vector<std::string> ids;
  ids.reserve(slides.size());
  for (const auto& slide : slides) ids.push_back(slideId(slide));
  return ids;
}

bool contains(const std::vector<std::string>& ids, const std::optional<std::string>& id) {
  return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

}  // namespace

HorizontalSlideshowState::HorizontalSlideshowState(SlideshowStrip& strip, SlideshowConfig config)
    : strip_(strip), config_(std::move(config)) {
  ids_ = idsOf(config_.slides);
  if (contains(ids_, config_.selectedId))
    selected_ = config_.selectedId;
  else if (!ids_.empty())
    selected_ = ids_.front();
  // Records the assets already there, so that only slides that get a new one later cause a move.
  observeCompletions(true);
}

HorizontalSlideshowState::~HorizontalSlideshowState() { *alive_ = false; }

int HorizontalSlideshowState::indexOf(const std::string& id) const {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  return it == ids_.end() ? -1 : int(it - ids_.begin());
}

int HorizontalSlideshowState::index() const {
  if (!selected_) return 0;
  return std::max(indexOf(*selected_), 0);
}

bool HorizontalSlideshowState::canMove(int delta) const {
  if (!config_.interactive) return false;
  return delta < 0 ? index() > 0 : index() + 1 < int(ids_.size());
}

double HorizontalSlideshowState::position() const {
  if (strip_.attached())
    if (auto page = strip_.page()) return *page;
  return index();
}

void HorizontalSlideshowState::configure(SlideshowConfig next) {
  const int oldIndex = index();
  const std::size_t oldCount = ids_.size();
  const auto oldSelected = selected_;
  const auto newIds = idsOf(next.slides);
  const bool sourceChanged = next.sourceKey != config_.sourceKey;
  // The host's selectedId counts only when it changes, so repeating the old one at a rebuild
  // doesn't pull the user back from a slide chosen since.
  const bool requested = next.selectedId != config_.selectedId && contains(newIds, next.selectedId);
  const bool followChanged = next.followCompletions != config_.followCompletions;
  const bool becameInteractive = next.interactive && !config_.interactive;
  const bool idsChanged = newIds != ids_;
  config_ = std::move(next);
  ids_ = newIds;
  if (sourceChanged) {
    selected_ = contains(ids_, config_.selectedId) ? config_.selectedId
                : ids_.empty()                       ? std::nullopt
                                                     : std::optional<std::string>(ids_.front());
  } else if (requested) {
    selected_ = config_.selectedId;
  } else if (!contains(ids_, selected_)) {
    // The selected slide went: the one now at its position (or the last one).
    if (ids_.empty())
      selected_.reset();
    else
      selected_ = ids_[std::size_t(std::clamp(oldIndex, 0, int(ids_.size()) - 1))];
  }
  // Runs before interruptAdvance(), which requeues a running move only if knownAssets_ still holds
  // its asset. After a reset advancing_ is empty, so nothing of the old source returns to the
  // queue.
  observeCompletions(sourceChanged || followChanged);
  if (sourceChanged || idsChanged || selected_ != oldSelected || index() != oldIndex || ids_.size() != oldCount) {
    interruptAdvance();
    realign(true);
  }
  if (becameInteractive) scheduleAdvance();
  strip_.changed();
}

void HorizontalSlideshowState::realign(bool clearScrollingAfter) {
  // While this is set, scroll reports are ignored, including those that come during the jump, and
  // automatic moves hold back. A later realign() raises the generation, so only the newest
  // callback jumps and clears the flag.
  realigning_ = true;
  targetPage_.reset();
  const auto generation = ++realignGeneration_;
  std::weak_ptr<bool> alive = alive_;
  strip_.afterFrame([this, alive, generation, clearScrollingAfter] {
    if (alive.expired() || generation != realignGeneration_) return;
    if (strip_.attached() && !ids_.empty()) strip_.jumpToPage(index());
    realigning_ = false;
    // scrollEnded() is ignored during a realign, so scrolling_ could otherwise stay set and keep
    // blocking automatic moves.
    if (clearScrollingAfter && scrolling_) {
      scrolling_ = false;
      strip_.changed();
    }
    scheduleAdvance();
  });
}

void HorizontalSlideshowState::laidOut(double viewerWidth, double fraction) {
  if (!fraction_ || std::abs(*fraction_ - fraction) > 1e-9) {
    if (fraction_) {
      // A new controller: the old one's move ends; the new one starts at the selection.
      interruptAdvance();
      scrolling_ = false;
      targetPage_.reset();
      std::weak_ptr<bool> alive = alive_;
      strip_.afterFrame([this, alive] {
        if (alive.expired()) return;
        if (strip_.attached() && !ids_.empty()) strip_.jumpToPage(index());
        scheduleAdvance();
      });
    }
    fraction_ = fraction;
  } else if (layoutWidth_ && std::abs(*layoutWidth_ - viewerWidth) > 0.001 && scrolling_) {
    // A width change during a scroll abandons the scroll and jumps to the selected slide after the
    // frame; at rest the new width is only recorded.
    interruptAdvance();
    scrolling_ = false;
    realign(false);
  }
  layoutWidth_ = viewerWidth;
}

void HorizontalSlideshowState::scrollStarted() {
  if (realigning_) return;
  if (!scrolling_) {
    scrolling_ = true;
    strip_.changed();
  }
}

void HorizontalSlideshowState::scrollEnded() {
  if (realigning_) return;
  settle();
}

void HorizontalSlideshowState::settle() {
  if (realigning_ || ids_.empty() || !strip_.attached()) return;
  const double page = strip_.page().value_or(double(index()));
  const int n = int(ids_.size());
  // Halves go to the later page: 1.5 selects page 2. The clamp covers a strip pulled past its end:
  // 2.6 with three slides rounds to 3 and becomes 2.
  const int at = std::clamp(int(std::floor(page + 0.5)), 0, n - 1);
  const std::string candidate = ids_[std::size_t(at)];
  const auto previous = selected_;
  selected_ = candidate;
  targetPage_.reset();
  scrolling_ = false;
  strip_.changed();
  scheduleAdvance();
  // The new selection is in place before the host hears of it. advancing_ is still set when
  // finishAdvance() comes through here, which keeps automatic moves without a click.
  if (previous != candidate) {
    if (onSelected) onSelected(candidate);
    if (!advancing_ && !config_.reducedMotion && !config_.accessibleNavigation) strip_.selectionClick();
  }
}

void HorizontalSlideshowState::move(int delta) {
  if (!config_.interactive || ids_.empty() || !strip_.attached()) return;
  strip_.takeFocus();
  interruptAdvance();
  // Counts from the page a running move is heading for, so two quick presses from page 2 go to 3
  // and then 4 even before the first has settled.
  const int from = targetPage_.value_or(index());
  const int to = std::clamp(from + delta, 0, int(ids_.size()) - 1);
  if (to == from) return;
  targetPage_ = to;
  if (config_.reducedMotion) {
    strip_.jumpToPage(to);
    settle();
  } else {
    strip_.animateToPage(to, kSlideshowMoveMs, nullptr);
  }
}

bool HorizontalSlideshowState::keyEvent(int key, int modifiers, bool autoRepeat) {
  if (autoRepeat) return false;
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier)) return false;
  // An arrow counts as taken even where move() finds no page to go to.
  if (key == Qt::Key_Left) {
    move(-1);
    return true;
  }
  if (key == Qt::Key_Right) {
    move(+1);
    return true;
  }
  return false;
}

void HorizontalSlideshowState::pointerDown(int pointer) {
  pointers_.insert(pointer);
  strip_.takeFocus();
  // An automatic move stopped here goes back to the front of the queue and can resume once the
  // last pointer is up, since advanceToCompletion() refuses while pointers_ holds one.
  interruptAdvance();
}

void HorizontalSlideshowState::pointerUp(int pointer) {
  pointers_.erase(pointer);
  scheduleAdvance();
}

bool HorizontalSlideshowState::overlayPointerDown(int pointer) {
  overlayPointers_.insert(pointer);
  return pointers_.empty();
}

bool HorizontalSlideshowState::releaseOverlayPointer(int pointer) {
  overlayPointers_.erase(pointer);
  return overlayPointers_.empty();
}

void HorizontalSlideshowState::observeCompletions(bool reset) {
  if (reset) {
    // A reset takes the present assets as known, whatever the slide's status, and forgets queued
    // and running moves. The new generation turns the old move's end callback into a no-op.
    completions_.clear();
    advancing_.reset();
    ++advanceGeneration_;
    knownAssets_.clear();
    for (const auto& slide : config_.slides)
      if (auto asset = slideAsset(slide)) knownAssets_[slideId(slide)] = *asset;
    return;
  }
  if (!config_.followCompletions) return;
  for (const auto& slide : config_.slides) {
    if (!slideComplete(slide)) continue;
    auto asset = slideAsset(slide);
    if (!asset) continue;
    const std::string id = slideId(slide);
    auto known = knownAssets_.find(id);
    if (known != knownAssets_.end() && known->second == *asset) continue;
    knownAssets_[id] = *asset;
    // A slide completed again with a new asset loses its old entry and joins the end of the queue,
    // so it is not visited twice.
    std::erase_if(completions_, [&](const Completion& c) { return c.id == id; });
    completions_.push_back({*asset, id});
  }
  std::erase_if(completions_, [&](const Completion& c) { return !contains(ids_, c.id); });
  scheduleAdvance();
}

void HorizontalSlideshowState::scheduleAdvance() {
  if (completions_.empty() || advanceScheduled_) return;
  advanceScheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  strip_.afterFrame([this, alive] {
    if (alive.expired()) return;
    advanceScheduled_ = false;
    advanceToCompletion();
  });
}

void HorizontalSlideshowState::advanceToCompletion() {
  // Returning here leaves the queue as it is; settle(), pointerUp(), realign() and finishAdvance()
  // schedule the next try.
  if (!config_.followCompletions || !config_.interactive || !pointers_.empty() || scrolling_ || realigning_ ||
      advancing_ || !strip_.attached())
    return;
  while (!completions_.empty()) {
    Completion entry = completions_.front();
    completions_.pop_front();
    // Entries that went stale while waiting are dropped and the next one is tried: the slide is
    // gone, has a newer asset, is no longer complete or is already selected.
    const int page = indexOf(entry.id);
    if (page < 0) continue;
    auto known = knownAssets_.find(entry.id);
    if (known == knownAssets_.end() || known->second != entry.asset) continue;
    const Json& slide = config_.slides[std::size_t(page)];
    if (!slideComplete(slide) || slideAsset(slide) != entry.asset) continue;
    if (selected_ == entry.id) continue;

    advancing_ = entry;
    const auto generation = ++advanceGeneration_;
    targetPage_ = page;
    if (config_.reducedMotion) {
      strip_.jumpToPage(page);
      finishAdvance(generation);
    } else {
      std::weak_ptr<bool> alive = alive_;
      strip_.animateToPage(page, kSlideshowMoveMs, [this, alive, generation] {
        if (alive.expired()) return;
        finishAdvance(generation);
      });
    }
    return;  // one move per run
  }
}

void HorizontalSlideshowState::finishAdvance(std::uint64_t generation) {
  if (generation != advanceGeneration_) return;  // interrupted
  settle();
  advancing_.reset();
  scheduleAdvance();
}

void HorizontalSlideshowState::interruptAdvance() {
  // The new generation makes a running move's finishAdvance() return early. Its entry goes back to
  // the front to be tried again, unless the slide has left or has a newer asset.
  ++advanceGeneration_;
  if (!advancing_) return;
  Completion entry = *advancing_;
  advancing_.reset();
  auto known = knownAssets_.find(entry.id);
  if (known != knownAssets_.end() && known->second == entry.asset && contains(ids_, entry.id))
    completions_.push_front(entry);
}

}  // namespace korvel
