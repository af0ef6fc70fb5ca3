#pragma once
// The body of a processing card: the story cover that cycles through the first photos, the strip
// of further photos beside the status, the three-step tracker, the compact details footer and the
// card's buttons. The processing views decide what it shows; this decides how it is laid out, how
// high the home rail must be for it and when the cover moves.

#include "base/clock.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace korvel {

inline constexpr const char* kSidecarSampleText = "Updated 12:59 PM";
inline constexpr auto kStoryCoverInterval = std::chrono::seconds(3);
inline constexpr int kStoryCoverFadeMs = 800;

// The width in logical pixels of one line of `text` in the interface font at `fontSize` (before
// scaling), with `lineHeight` and the text scale `textScale` applied.
using TextWidthMeasurer = std::function<double(const QString& text, double fontSize, double lineHeight, double textScale)>;
// The measurer over Inter, the family the footer is drawn in.
double interTextWidth(const QString& text, double fontSize, double lineHeight, double textScale);

enum class TrackerState { Completed, Current, Upcoming };

// One column of the tracker.
struct TrackerStep {
  QString name;
  TrackerState state = TrackerState::Upcoming;
  QString label;           // "✓ " before a completed step's name
  bool leftLine = false;   // drawn (not for the first step)
  bool leftAccent = false;
  bool rightLine = false;  // drawn (not for the last step)
  bool rightAccent = false;
  QString accessibleLabel;  // "<name>, <completed|current|upcoming>"
};

// How the footer and the buttons stand under the tracker.
enum class SidecarFooter {
  Row,              // the details taking the free width, then the button
  Stacked,          // the details, the button under them at the right
  VersionsStacked,  // the details, then the versions and open buttons under each other at the right
  VersionsRow,      // the details, then both buttons side by side at the right, wrapping
};

class HomeSidecar {
 public:
  // The scaled size of a 14-point font divided by 14.
  static double textScaleFactor(double textScale) { return textScale; }
  // The height the home rail gives a card of `width` at `textScale`.
  static double railHeight(double textScale, double width, const TextWidthMeasurer& measure);
  // 0xFF993A3D when the project needs attention, else 0xFF77511E while working, else 0xFF6A45E8.
  static QColor statusColor(bool attention, bool working);
  // The three columns for the current step (3 or more: all completed).
  static std::vector<TrackerStep> tracker(int step);
  static SidecarFooter footer(bool hasVersions, double windowWidth, double textScale);
  // 98 × the scale of an 18-point font, at least 98.
  static double coverHeight(double textScale);
  // For the QML: the tracker's columns as maps, and the footer's name.
  static QVariantList trackerItems(int step);
  static QString footerName(SidecarFooter footer);
};

// The cover's photos: which is in front, which was before it, and the periodic move to the next.
// The 3-second timer comes from the clock; a tick moves only a cover that is on screen.
class StoryCover final : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count READ count WRITE setCount NOTIFY changed)
  Q_PROPERTY(int index READ index NOTIFY changed)
  Q_PROPERTY(int previous READ previous NOTIFY changed)
  Q_PROPERTY(bool fading READ fading NOTIFY changed)
  Q_PROPERTY(bool canCycle READ canCycle NOTIFY changed)
  Q_PROPERTY(double textRightInset READ textRightInset NOTIFY changed)
  // One map per photo layer, back to front: {number, role: "hidden" | "previous" | "front"}.
  Q_PROPERTY(QVariantList layers READ layers NOTIFY changed)

 public:
  explicit StoryCover(Clock& clock = appClock(), QObject* parent = nullptr);
  ~StoryCover() override;

  int count() const { return count_; }
  // A count below the front or previous photo sends the cover back to photo 0 without a fade.
  void setCount(int count);
  int index() const { return index_; }
  int previous() const { return previous_; }
  bool fading() const { return fading_; }
  bool canCycle() const;
  double textRightInset() const { return canCycle() ? 42 : 11; }
  QVariantList layers() const;
  // The role of photo `number`: "hidden", "previous" or "front".
  Q_INVOKABLE QString roleOf(int number) const;
  bool timerRunning() const { return timer_ != nullptr; }

  // Ticker mode of the cover's part of the view (its page shown, not covered).
  void setTicking(bool ticking);
  // Whether the cover is laid out, on the current route and overlaps the window, asked at each tick.
  void setOnScreen(std::function<bool()> onScreen) { onScreen_ = std::move(onScreen); }
  // Starts or stops the cycle from the current conditions.
  void schedule();
  // The view's fade reached its end.
  Q_INVOKABLE void endFade();

 Q_SIGNALS:
  void changed();
  // The front photo changed: the view fades it in from 0 over 800 ms.
  void fadeStarted();

 private:
  void tick();
  void stopFade();

  Clock& clock_;
  int count_ = 0;
  int index_ = 0;
  int previous_ = 0;
  bool fading_ = false;
  bool ticking_ = true;
  std::function<bool()> onScreen_;
  std::unique_ptr<Timer> timer_;
};

}  // namespace korvel
