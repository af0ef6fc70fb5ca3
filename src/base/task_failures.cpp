#include "base/task_failures.h"

namespace korvel {

Task<> ignoringFailure(Task<> work) {
  try {
    co_await std::move(work);
  } catch (...) {
  }
}

QString failureText(std::exception_ptr error, const QString& fallback) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return fallback;
  }
}

}  // namespace korvel
