#pragma once
// The process's time zone set to `zone` while this lives, then put back as it was: local-time
// labels depend on it.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace korvel::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : previous_(qgetenv("TZ")), hadPrevious_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadPrevious_) qputenv("TZ", previous_);
    else qunsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  QByteArray previous_;
  bool hadPrevious_;
};

}  // namespace korvel::testing
