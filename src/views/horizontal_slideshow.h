#pragma once
// The horizontal slideshow viewer's logic: its layout as a pure function of the space it has,
// the selection, the arrow keys and the queue of newly completed photos it moves to by itself.
// The page strip itself is the view's; the state reaches it through SlideshowStrip.

#include "base/json.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

inline constexpr double kSlideshowLabelRowMin = 48;
inline constexpr double kSlideshowMaxPageHeight = 700;
inline constexpr double kSlideshowPagePadding = 8;
inline constexpr double kSlideshowNeighbourScale = 0.12;
inline constexpr int kSlideshowMoveMs = 260;

struct SlideshowLayout {
  bool empty = true;  // nothing is built
  double labelHeight = kSlideshowLabelRowMin;
  double fraction = 1;      // viewport fraction: the share of the strip one page takes
  double viewerWidth = 0;   // the strip's width, centred in the available width
  double pageWidth = 0;
  double photoHeight = 0;
  double areaHeight = 0;    // the strip area above the button row
};

// The viewport fraction for a width: 7, 5 or 3 pages, or one page at 78 %.
double slideshowViewportFraction(double width);
// `labelHeight` is the label's measured height; the row is at least 48 high.
SlideshowLayout slideshowLayout(double width, double height, double labelHeight, int count);
QString slideshowPageLabel(int index, int count);
// 1 for the centred page, 88 % one page away or more; always 1 with reduced motion.
double slideshowScaleAt(int page, double position, bool reducedMotion);

// The overlay boxes: the pages within reach of `position`, and each one's left edge.
struct SlideshowOverlayRange {
  int first = 0;
  int last = -1;
};
SlideshowOverlayRange slideshowOverlayRange(double position, double viewerWidth, double pageWidth, int count);
double slideshowOverlayLeft(int page, double position, double viewerWidth, double pageWidth);
// How far the row of pages moves off the centred selection so that a strip of several pages is
// never half empty at either end: the first page stays at the left edge and the last at the
// right, and a row narrower than the strip is centred. A strip of one page (and its neighbours'
// edges) keeps the selection centred: 0.
double slideshowRowShift(double position, double viewerWidth, double pageWidth, int count);

// Which pages the strip builds. A page is built while any of it is inside the width the strip is
// shown in (`availableWidth`, the strip of `viewerWidth` centred in it) at the strip's
// `position`; and built ahead, off screen, when it is on that screen with the strip at rest on
// `selected`, the next page beyond either edge of that screen, or one of the pages the caller's
// look-ahead asks for (the photos the review fetches ahead). Built-ahead pages load at once, so a
// move shows them whole; every other page builds nothing.
enum class SlideshowPageLoad { none, onScreen, ahead };
// Where a photo may cost the network (`networkChecked`), the pages beyond the screen at rest are
// left to the look-ahead, which asks the network check first: a look-ahead page is built only once
// that check allowed it (`aheadAllowed`), and the next page beyond an edge waits for the look-ahead
// to reach it or for a move to bring it on screen.
struct SlideshowPageWindow {
  double viewerWidth = 0;
  double availableWidth = 0;
  double pageWidth = 0;
  int count = 0;
  bool networkChecked = false;
  bool aheadAllowed = false;
};
SlideshowPageLoad slideshowPageLoad(int page, double position, int selected, const SlideshowPageWindow& window,
                                    const std::vector<int>& lookAhead);
// The pages any of which is on screen with the strip at rest on `rest`: first > last without a
// layout. A look-ahead aims past them, for they load as they show.
struct SlideshowScreenPages {
  int first = 0;
  int last = -1;
};
SlideshowScreenPages slideshowScreenPages(int rest, const SlideshowPageWindow& window);

// The slide fields the viewer reads; malformed fields count as absent.
std::string slideId(const Json& slide);
std::optional<std::string> slideAsset(const Json& slide);
bool slideComplete(const Json& slide);

// The page strip as the state drives it.
class SlideshowStrip {
 public:
  virtual ~SlideshowStrip() = default;
  virtual bool attached() const = 0;
  // The strip's current page, fractional while it moves; none while its extents are unknown.
  virtual std::optional<double> page() const = 0;
  virtual void jumpToPage(int page) = 0;
  // Moves with an ease-out cubic curve, reporting a scroll start and end to the state as a user
  // scroll would; `done` runs at the end, also when the move was stopped.
  virtual void animateToPage(int page, int milliseconds, std::function<void()> done) = 0;
  // Runs `callback` after the next frame (asking for one).
  virtual void afterFrame(std::function<void()> callback) = 0;
  virtual void takeFocus() = 0;
  // The selection-click feedback; may do nothing.
  virtual void selectionClick() = 0;
  // The state changed in a way the view shows.
  virtual void changed() = 0;
};

struct SlideshowConfig {
  std::vector<Json> slides;
  std::optional<std::string> selectedId;
  bool interactive = true;
  bool followCompletions = false;
  std::optional<std::string> sourceKey;
  bool reducedMotion = false;
  bool accessibleNavigation = false;
};

class HorizontalSlideshowState {
 public:
  struct Completion {
    std::string asset;
    std::string id;
  };

  HorizontalSlideshowState(SlideshowStrip& strip, SlideshowConfig config);
  ~HorizontalSlideshowState();
  HorizontalSlideshowState(const HorizontalSlideshowState&) = delete;
  HorizontalSlideshowState& operator=(const HorizontalSlideshowState&) = delete;

  std::function<void(const std::string&)> onSelected;

  // A new configuration of the view.
  void configure(SlideshowConfig config);
  // The layout's width and fraction, at every layout; a new fraction stands for a new controller.
  void laidOut(double viewerWidth, double fraction);

  const std::vector<std::string>& ids() const { return ids_; }
  const std::optional<std::string>& selected() const { return selected_; }
  int index() const;
  const SlideshowConfig& config() const { return config_; }
  bool scrolling() const { return scrolling_; }
  bool realigning() const { return realigning_; }
  std::optional<int> targetPage() const { return targetPage_; }
  const std::deque<Completion>& completions() const { return completions_; }
  const std::optional<Completion>& advancing() const { return advancing_; }
  bool canMove(int delta) const;
  // The strip's page when it knows it, else the selection's index.
  double position() const;

  // Scroll notifications of the strip itself.
  void scrollStarted();
  void scrollEnded();
  void settle();
  void move(int delta);
  // Key presses only; true when handled.
  bool keyEvent(int key, int modifiers, bool autoRepeat);

  // Pointers on the strip and its overlay layer.
  void pointerDown(int pointer);
  void pointerUp(int pointer);
  // True when the strip must be held (no other finger on the strip).
  bool overlayPointerDown(int pointer);
  // True when the hold must be released (no overlay pointer left).
  bool releaseOverlayPointer(int pointer);

  void observeCompletions(bool reset);
  void scheduleAdvance();
  void advanceToCompletion();
  void interruptAdvance();

 private:
  void finishAdvance(std::uint64_t generation);
  void realign(bool scheduleAfter);
  int indexOf(const std::string& id) const;

  SlideshowStrip& strip_;
  SlideshowConfig config_;
  std::vector<std::string> ids_;
  std::optional<std::string> selected_;
  std::optional<double> layoutWidth_;
  std::optional<double> fraction_;
  std::optional<int> targetPage_;
  bool scrolling_ = false;
  bool realigning_ = false;
  std::uint64_t realignGeneration_ = 0;
  std::map<std::string, std::string> knownAssets_;
  std::deque<Completion> completions_;
  std::optional<Completion> advancing_;
  std::uint64_t advanceGeneration_ = 0;
  bool advanceScheduled_ = false;
  std::set<int> pointers_;
  std::set<int> overlayPointers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
