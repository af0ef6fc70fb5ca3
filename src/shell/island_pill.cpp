#include "shell/island_pill.h"

#include <algorithm>

namespace korvel {

PillEntrance::PillEntrance(Clock& clock, Duration forward, Duration reverse)
    : clock_(clock), forward_(forward), reverse_(reverse), done_(clock.createTimer()) {}

double PillEntrance::value() const {
  if (span_.count() <= 0) return target_;
  const double fraction = std::clamp(double((clock_.monotonic() - start_).count()) / double(span_.count()), 0.0, 1.0);
  return from_ + (target_ - from_) * fraction;
}

bool PillEntrance::running() const {
  return span_.count() > 0 && clock_.monotonic() - start_ < span_;
}

void PillEntrance::runForward(double from) {
  done_->stop();
  from_ = std::max(from, value());
  from_ = std::clamp(from_, 0.0, 1.0);
  target_ = 1.0;
  start_ = clock_.monotonic();
  span_ = reducedMotion_ ? Duration(0) : Duration(std::int64_t((1.0 - from_) * double(forward_.count())));
}

void PillEntrance::runReverse(std::function<void()> done) {
  done_->stop();
  from_ = value();
  target_ = 0.0;
  start_ = clock_.monotonic();
  span_ = reducedMotion_ ? Duration(0) : Duration(std::int64_t(from_ * double(reverse_.count())));
  if (span_.count() <= 0) {
    if (done) done();
    return;
  }
  done_->start(span_, false, std::move(done));
}

double clampedDragOffset(double offset, double movement) {
  return std::clamp(offset + movement, pill::dragUpLimit, pill::dragDownLimit);
}

}  // namespace korvel
