/*
 * Joins the clock's microseconds and a system random number into ids such as 1700000000000000-52.
 */
#include "base/korvel_id.h"

#include "base/clock.h"

#include <QRandomGenerator>

namespace korvel {

std::string newKorvelId() {
  const quint32 random = QRandomGenerator::system()->bounded(quint32(1) << 30);
  return std::to_string(appClock().epochMicros()) + "-" + std::to_string(random);
}

}  // namespace korvel
