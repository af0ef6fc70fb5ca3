/*
 * Answers the library pages' dialogs and page openings from public fields and keeps what the calls
 * were given, so a test runs without windows. A test sets the answer fields first, runs the page,
 * then reads the vectors, which are in call order, and the counters. The methods finish without
 * waiting, except withProgress, which awaits the work handed to it.
 */
#pragma once
// Stand-ins for the library pages' dialogs and pages: each answer is scripted, each call recorded.

#include "dashboard/library_ports.h"

#include <deque>
#include <vector>

namespace korvel::testing {

class FakeLibraryPrompts final : public DashboardLibraryPrompts {
 public:
  Task<bool> confirm(Confirmation confirmation) override {
    confirmations.push_back(confirmation);
    // Runs after the question is recorded and before confirmAnswer is read, so the hook can change
    // the page's state, or the answer itself, while the dialog is open.
    if (duringConfirm) duringConfirm();
    co_return confirmAnswer;
  }
  Task<bool> showPhoto(Json project, Json slide) override {
    photos.push_back(text(slide, "id"));
    co_return editText;
  }
  Task<std::optional<QString>> exportSheet(ExportRecord record, std::vector<ExportPhotoView>) override {
    sheets.push_back(record.id);
    co_return sheetChoice;
  }
  Task<std::optional<QString>> chooseFolder(QString confirmLabel) override {
    folderLabels.push_back(confirmLabel);
    co_return folder;
  }
  Task<> withProgress(std::function<Task<>(std::function<void(QString)>)> work) override {
    ++progressViews;
    std::function<void(QString)> status = [this](QString line) { statuses.push_back(line); };
    // The by-value work stays in this coroutine's frame until the awaited task ends, so a
    // coroutine lambda passed in keeps its captures that long.
    auto running = work(std::move(status));
    co_await std::move(running);
  }
  Task<> exportCopy(ExportRecord record, std::shared_ptr<KorvelApi> api, std::optional<std::string> projectId,
                    std::optional<QString> note) override {
    copies.push_back({record.id, api != nullptr, projectId, note});
    co_return;
  }
  Task<bool> confirmRebuild(bool cloud) override {
    rebuildSheets.push_back(cloud);
    co_return rebuildAnswer;
  }
  void toast(QString text) override { toasts.push_back(text); }

  struct Copy {
    std::string id;
    bool withApi;
    std::optional<std::string> projectId;
    std::optional<QString> note;
  };
  bool confirmAnswer = true, editText = false, rebuildAnswer = true;
  std::function<void()> duringConfirm;
  // Left unset, both answer nullopt.
  std::optional<QString> sheetChoice, folder;
  std::vector<Confirmation> confirmations;
  std::vector<std::string> photos, sheets;
  std::vector<QString> folderLabels, statuses, toasts;
  std::vector<Copy> copies;
  std::vector<bool> rebuildSheets;
  int progressViews = 0;
};

class FakePageOpener final : public DashboardPageOpener {
 public:
  bool hasArchive() const override { return true; }
  Task<> openArchive(std::shared_ptr<KorvelApi>) override {
    ++archives;
    co_return;
  }
  Task<> openPersonalLibrary() override {
    ++personal;
    co_return;
  }
  int archives = 0, personal = 0;
};

}  // namespace korvel::testing
