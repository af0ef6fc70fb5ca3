#pragma once
// What the connection screens show, kept out of QML: the manual connection form, the NAS
// workspace page's text, the stand-ins of the dashboard and the workflow page until those
// land, and the connection pages pushed on the home's route stack.

#include "api/korvel_api.h"
#include "linked_library/nas_sign_in_page.h"
#include "export/share_sheet.h"
#include "shell/connection_seams.h"
#include "views/route_host.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace korvel {

// The "Connect your korvel" dialog's two fields; "Save connection" is enabled only while
// `canSave` holds.
class ManualConnectionForm final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
  Q_PROPERTY(QString token READ token WRITE setToken NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(QString reason READ reason CONSTANT)
  Q_PROPERTY(QString note READ note CONSTANT)
  Q_PROPERTY(QString help READ help CONSTANT)
 public:
  explicit ManualConnectionForm(QString address = {}, QString token = {}, QObject* parent = nullptr);
  QString address() const { return address_; }
  QString token() const { return token_; }
  void setAddress(const QString& address);
  void setToken(const QString& token);
  bool canSave() const;
  QString reason() const;
  QString note() const;
  QString help() const;

 Q_SIGNALS:
  void changed();

 private:
  QString address_, token_;
};

// The approval dialog of one pairing request: the request's name and code come from the LAN and
// are shown as plain text only.
class PhoneApproval final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString content READ content CONSTANT)
  Q_PROPERTY(QString denyText READ denyText CONSTANT)
  Q_PROPERTY(QString approveText READ approveText CONSTANT)
 public:
  PhoneApproval(const Json& request, QString fingerprint, QObject* parent = nullptr);
  QString title() const { return title_; }
  QString content() const { return content_; }
  QString denyText() const { return QStringLiteral("Deny"); }
  QString approveText() const { return QStringLiteral("Values match \u00b7 Approve"); }

 private:
  QString title_, content_;
};

// The NAS workspace page's text over its buttons.
QString nasWorkspaceText(const QString& nasName, const QString& base);

// The workflow page's stand-in names its stage.
QString workflowStageName(int stage);

// The connection pages as routes: `content` makes what a route shows from a page name
// ("NasWorkspacePage", "ConnectDialog") and its model; the pages not in the tree yet are inert.
class RouteConnectionPages final : public ConnectionPages {
 public:
  using Content = std::function<QVariant(const QString& page, QObject* model)>;
  // `nas`: what the NAS sign-in page reaches outside itself (empty: the real services).
  RouteConnectionPages(RouteHost& host, Content content, NasSignInServices nas = {})
      : host_(host), content_(std::move(content)), services_(std::move(nas)) {}

  Task<QString> nasWorkspace(QString nasName, QString base) override;
  Task<> connections(ConnectionPageInputs inputs) override;
  Task<std::shared_ptr<NasConnection>> nasSignIn(std::shared_ptr<NasConnection> current) override;
  Task<bool> manualConnection(QString& address, QString& token) override;
  Task<std::optional<bool>> approvePhone(Json request, QString fingerprint) override;
  // Pushes the page over the current account's log; "Share log" offers the file through `shareSheet`.
  Task<> diagnostics() override;
  // None (the default): this device has no share sheet, and "Share log" says so.
  void setShareSheet(ShareSheet* sheet) { shareSheet_ = sheet; }
  Task<> demoConnections() override;
  // Shows the account's connection sheet; none: nothing to show.
  Task<> accountConnection() override;
  void setAccountConnection(std::function<Task<>()> show) { accountConnection_ = std::move(show); }

 private:
  RouteHost& host_;
  Content content_;
  NasSignInServices services_;
  ShareSheet* shareSheet_ = nullptr;
  std::function<Task<>()> accountConnection_;
};

// The page model of the NAS workspace page.
class NasWorkspaceModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(bool offersWorkspaces READ offersWorkspaces CONSTANT)
 public:
  NasWorkspaceModel(QString text, QObject* parent = nullptr) : QObject(parent), text_(std::move(text)) {}
  // The demo's page: its own title and text, and only "Done" (nothing to switch to).
  static std::shared_ptr<NasWorkspaceModel> demo();
  QString title() const { return title_; }
  QString text() const { return text_; }
  bool offersWorkspaces() const { return offersWorkspaces_; }

 private:
  QString title_ = QStringLiteral("NAS workspace");
  QString text_;
  bool offersWorkspaces_ = true;
};

// The demo's connections page text.
QString demoConnectionsText();

}  // namespace korvel
