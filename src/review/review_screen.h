#pragma once
// The review of the open project, built from the home on every change: either layout's blocks as
// view descriptors with every text, enabling rule and reason, the handlers their buttons run, the
// horizontal viewer's inputs and the cloud media focus. It keeps nothing between builds but what
// the host keeps (the selection, the sections' open state).

#include "base/named_channel.h"
#include "base/json.h"
#include "review/review_host.h"
#include "views/horizontal_slideshow.h"
#include "views/review_layout.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

inline const QString kConnectionInterruptedText =
    QStringLiteral("Connection interrupted. Keep the backend running; use Refresh to reconnect.");

// The horizontal viewer's inputs.
struct ReviewViewer {
  QString key;  // "review-slideshow-" + project id
  std::vector<Json> slides;
  std::vector<ReviewView> pages;  // each slide's photo without its badge
  QString selectedId;
  bool interactive = true;
  QString scope;  // draft workspace + "|" + project id
  double height = 0;
  // The photos the cloud media cache fetches ahead of the selected one: the strip builds them too.
  std::vector<int> lookAhead;
  // The photos come from the account's cloud: off-screen pages wait for the network check.
  bool networkChecked = false;
};

struct ReviewScreen {
  bool empty = true;  // no open project
  bool horizontal = false;
  QString projectId;
  // Vertical: header, one card per slide, footer. Horizontal: the panel's items.
  std::vector<ReviewView> header, cards, footer, details;
  ReviewViewer viewer;
  int selectedIndex = 0;
  QString statusKey;
  // What the buttons run, by their `action` index.
  std::vector<std::function<void()>> actions;
  // The focus handed to the cloud media cache on this build, when there was one.
  std::optional<std::pair<std::vector<std::optional<std::string>>, int>> mediaFocus;
};

// True for local handling off (cloud, demo, NAS) or the product-first layout; else only for the
// project the home remembers as opened from the dashboard.
bool horizontalReviewLayout(const ReviewHomeFields& home);

// The text size n scaled by the user's text scale.
inline double scaledText(double n, double textScale) { return n * textScale; }
double reviewViewerHeight(bool compact, double height, double textScale);

// The review (`reviewSlivers`): `compact` below 650 wide; `height` the page's height less the
// pinned title when that is shown. Also asks the cloud media cache to focus (see ReviewMediaPort);
// `strip`, the horizontal strip's widths once it is laid out, tells it which photos show.
ReviewScreen reviewSlivers(ReviewHost& host, bool compact, double height,
                           std::optional<SlideshowPageWindow> strip = std::nullopt);

// The pinned title over the horizontal review.
ReviewView pinnedReviewTitle(const ReviewHomeFields& home, int renameAction);

class ChannelMessenger;

inline constexpr const char* kProjectRefreshed = "Project refreshed";

// "Refresh project": checks the connection, re-reads the project and replaces it while the
// review still shows it, and says so (an unchanged project shows nothing else).
Task<> refreshProject(std::weak_ptr<ReviewHost> host);

}  // namespace korvel
