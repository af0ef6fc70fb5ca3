#pragma once
// Showing the chooser and handing back the choice, and the modal progress view around an export run.

#include "base/clock.h"
#include "base/task.h"
#include "base/wait_at_most.h"
#include "export/export_choice.h"
#include "export/export_dialog.h"
#include "export/export_navigation.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

inline constexpr const char* kExportSheetComponent = "ExportDialogSheet.qml";
inline constexpr const char* kExportPageComponent = "ExportDialogPage.qml";
inline constexpr const char* kExportProgressComponent = "ExportProgressDialog.qml";

// Presents the chooser built from `config` (its `onChoose` is replaced) and completes with the
// choice, which carries a once-only `closePage`; the chooser then stays up, locked, until the caller
// runs it. Completes with nullopt when the user closed the chooser, after its closing transition.
// `navigator` must outlive the returned task and the choice's `closePage`.
Task<std::optional<ExportChoice>> chooseExport(ExportNavigator* navigator, ExportDialogConfig config);

// The observable status line that an export run sets while the progress view shows it.
class ExportProgress : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)

 public:
  using QObject::QObject;
  QString title() const { return QStringLiteral("Exporting images"); }
  QString status() const { return status_; }
  void setStatus(const QString& status);

 Q_SIGNALS:
  void statusChanged();

 private:
  QString status_ = QStringLiteral("Preparing your selected photos\u2026");
};

namespace detail {
Task<std::shared_ptr<ExportRoute>> openExportProgress(ExportNavigator* navigator, std::shared_ptr<ExportProgress> progress);
Task<> closeExportProgress(std::shared_ptr<ExportRoute> route);
}  // namespace detail

// Runs `run` with the progress view up and returns its result or rethrows its very failure; the view
// is gone before either is passed on.
template <typename T>
Task<T> withExportProgress(ExportNavigator* navigator, std::function<Task<T>(std::shared_ptr<ExportProgress>)> run) {
  auto progress = std::make_shared<ExportProgress>();
  std::shared_ptr<ExportRoute> route = co_await detail::openExportProgress(navigator, progress);
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  try {
    auto work = run(progress);
    if constexpr (std::is_void_v<T>) {
      co_await std::move(work);
      result.emplace(true);
    } else {
      result.emplace(co_await std::move(work));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_await detail::closeExportProgress(route);
  progress.reset();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

}  // namespace korvel
