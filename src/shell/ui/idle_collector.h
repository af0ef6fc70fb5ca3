#pragma once
// Collects the script engine's garbage while the App rests. The engine's collector marks the whole
// heap at once (5-9 ms on a busy library) inside whichever allocation finds the heap full, so
// without this it lands in a user's turn; collected after a rest, the heap starts the next press
// with its room free.
//
// A collection runs once the window drew no frame and took no input for kQuietMs, nobody holds a
// pointer or scrolls, and the user did something since the last one (an input, a scroll). Frames
// alone are no reason: an ambient pulse makes little garbage, and an App that rests (or only
// pulses) collects nothing until the user comes back.
//
// The collection marks everything alive, so what hidden screens keep for nothing goes first: at
// such a rest the hidden item views give back the delegates they pooled for reuse, hidden pages
// that asked give back the rows they show (KorvelRestRelease), and the collection follows in a
// turn of its own (at the next rest when something went).

#include "base/clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace korvel {

class KorvelIdleCollector final : public QObject {
  Q_OBJECT
 public:
  // Longer than the work budget's quiet period, shorter than the gap between two pulses of the
  // connection badge.
  static constexpr auto kQuietMs = std::chrono::milliseconds(300);

  struct User {
    // Whether the user works now (a pointer down, a scroll under way): the work budget's answer.
    std::function<bool()> busy;
    // Changes with every scroll of any view: the scroll activity's last event.
    std::function<std::int64_t()> lastScroll;
  };

  // `collect` runs the collection; `user` defaults to the work budget and the scroll activity. The
  // clock outlives the collector (a test's clock may go before the App's engine: the window's
  // collector keeps the system clock).
  KorvelIdleCollector(Clock& clock, std::function<void()> collect, User user = {}, QObject* parent = nullptr);
  ~KorvelIdleCollector() override;

  // Follows the window's frames and input, and collects `engine`'s garbage.
  static KorvelIdleCollector* install(QQmlEngine* engine, QQuickWindow* window, Clock& clock = systemClock(), User user = {});
  // Runs a turn before each collection: true when it let something go, and the collection waits
  // for the next rest.
  void setRelease(std::function<bool()> release) { release_ = std::move(release); }
  // The item views under `root` that are hidden (their tab away, their screen covered) delete the
  // delegates they keep for reuse; the delegates they show stay. Returns how many went.
  static int releaseHiddenPools(QQuickItem* root);

  void noteFrame();
  void noteInput();
  int collections() const { return collections_; }
  // Turns of every collector of the process at rest (its releases and collections), for the
  // benchmarks to tell such a turn apart.
  static std::int64_t processCollections();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void activity();
  bool worthCollecting() const;
  void check();
  Duration now() const;

  std::function<void()> collect_;
  std::function<bool()> release_;
  bool released_ = false;
  bool activitySinceRelease_ = false;
  User user_;
  Clock* clock_;
  std::unique_ptr<Timer> timer_;
  Duration lastActivity_{0};
  bool inputSince_ = false;
  std::int64_t scrollAtCollection_ = 0;
  int collections_ = 0;
};

}  // namespace korvel
