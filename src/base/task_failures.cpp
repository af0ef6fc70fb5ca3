#include "base/task_failures.h"

#include "base/api_exception.h"
#include "base/file_system_exception.h"
#include "base/format_exception.h"
#include "base/state_exception.h"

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
  } catch (const ApiException& e) {
    return QString::fromStdString(e.message());
  } catch (const FormatException& e) {
    return QString::fromUtf8(e.what());
  } catch (const StateException& e) {
    return QString::fromUtf8(e.what());
  } catch (const FileSystemException& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    // A library's own text (the JSON parser's, the standard library's) means nothing to the user.
    return fallback;
  }
}

}  // namespace korvel
