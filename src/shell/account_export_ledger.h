/*
 * Puts one shared cloud ledger behind two interfaces, so that what the export flow records is what
 * the dashboard reads. Calls are forwarded without any state being cached here, and the ledger's
 * change callback is passed on through notify().
 */
#pragma once
// The account's export ledger as the export flow and the dashboard reach it: every export of a cloud
// slideshow is recorded through it, and the Exports section's panel reads and asks it.

#include "cloud_workspace/cloud_export_ledger.h"
#include "dashboard/dashboard_ports.h"
#include "review/project_export.h"

#include <memory>

namespace korvel {

class AccountExportLedger final : public ExportLedgerPort, public DashboardExportLedger {
 public:
  // The ledger must not be null, as it is used at once and nothing later checks it.
  explicit AccountExportLedger(std::shared_ptr<CloudExportLedger> ledger) : ledger_(std::move(ledger)) {
    listener_ = ledger_->listen([this] { notify(); });
  }
  // The callback captures this and the ledger is shared, so it may live on after this object;
  // unlistening keeps it from calling into a destroyed one. The ledger itself is not disposed
  // here: CloudWorkspaceServices does that through ledger().
  ~AccountExportLedger() override { ledger_->unlisten(listener_); }
  // A copy would share the listener number, and whichever was destroyed first would end the
  // other's registration.
  AccountExportLedger(const AccountExportLedger&) = delete;
  AccountExportLedger& operator=(const AccountExportLedger&) = delete;

  const std::shared_ptr<CloudExportLedger>& ledger() const { return ledger_; }

  Task<> record(std::string destination, std::string exportId, bool includeOverlays, Json project,
                std::vector<std::string> slideIds) override {
    return ledger_->record(std::move(destination), std::move(exportId), includeOverlays, std::move(project),
                           std::move(slideIds));
  }

  // Each entry as {recipe, pending, blocked}.
  Json entries() const override {
    // Builds a new array on each call, empty when there are no entries; later changes to the
    // ledger do not reach it.
    Json out = Json::array();
    for (const auto& entry : ledger_->entries())
      out.push_back(Json{{"recipe", entry->json}, {"pending", entry->pending}, {"blocked", entry->blocked}});
    return out;
  }
  std::vector<std::shared_ptr<const CloudExportEntry>> exports() const override { return ledger_->entries(); }
  std::optional<std::string> error() const override { return ledger_->error(); }
  std::optional<std::int64_t> serverTotal() const override { return ledger_->serverCount(); }
  std::int64_t serverLoaded() const override { return ledger_->loaded(); }
  bool active() const override { return ledger_->active(); }
  Task<> start() override { return ledger_->start(); }
  Task<> retryOutbox() override { return ledger_->retryOutbox(); }
  Task<> refresh(bool more) override { return ledger_->refresh(more); }
  Task<CloudExportEntry> detail(CloudExportEntry entry) override { return ledger_->detail(std::move(entry)); }
  Task<QByteArray> renderPhoto(CloudExportEntry entry, Json slide) override {
    return ledger_->renderPhoto(std::move(entry), std::move(slide));
  }

 private:
  std::shared_ptr<CloudExportLedger> ledger_;
  int listener_ = -1;
};

}  // namespace korvel
