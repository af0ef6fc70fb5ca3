#pragma once
// The one NAS record a device keeps after signing in to its NAS: where it is, the certificate
// it must present and the device token it issued; and the keychain item that holds it with the
// connection to return to when the NAS workspace is left.

#include "api/korvel_api.h"
#include "base/json.h"
#include "base/task.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace korvel {

namespace nas_texts {
inline constexpr const char* kChooseFile = "Choose the NAS.connection.json file created by your NAS backend.";
inline constexpr const char* kIncomplete = "The NAS connection file is incomplete or invalid.";
inline constexpr const char* kSecureAddress = "Use a secure NAS address on your home network or Tailscale.";
inline constexpr const char* kInvalidIdentity = "The NAS identity or device credential is invalid.";
inline constexpr const char* kMismatch = "This connection does not match the saved NAS workspace.";
}  // namespace nas_texts

// The keychain item of the NAS workspace.
inline constexpr const char* kNasWorkspaceItem = "korvel-nas-workspace";

class NasConnection {
 public:
  // Unchecked: `parse` is the way in for anything read or received.
  NasConnection(std::string id, std::string name, std::string base, std::string fp, std::string token);
  virtual ~NasConnection() = default;

  // Any decoded JSON value; ApiException with the first rule it breaks.
  static std::shared_ptr<NasConnection> parse(const Json& value);

  QString id() const { return QString::fromStdString(id_); }
  QString name() const { return QString::fromStdString(name_); }
  const std::string& idText() const { return id_; }
  const std::string& nameText() const { return name_; }
  const std::string& base() const { return base_; }
  const std::string& fp() const { return fp_; }
  const std::string& token() const { return token_; }

  // {"schema": 1, "kind": "nas", id, name, base, fp, token}: also the NAS.connection.json file.
  Json toJson() const;
  // Points `api` at the NAS, pinned to its certificate, with no in-process handler.
  void apply(KorvelApi& api) const;
  // The NAS's "/config", which must name this NAS in server mode. Virtual for the shell's fakes.
  virtual Task<Json> verify() const;

 private:
  std::string id_, name_, base_, fp_, token_;
};

// Where the home returns to when it leaves the NAS.
struct ReturnConnection {
  std::optional<QString> base, token, fingerprint;
};

// The NAS record in the keychain. Every instance shares one process-wide chain of changes:
// a save or deactivate starts only after the change before it ended. Virtual for the shell's fakes.
class NasConnectionStore {
 public:
  virtual ~NasConnectionStore() = default;

  // The stored object, none when the item is absent; a keychain or decode failure reaches the caller.
  virtual Task<std::optional<Json>> record();
  virtual Task<std::shared_ptr<NasConnection>> remembered();
  // Keeps the connection in use before the first NAS as `previous`, even across NAS-to-NAS switches.
  virtual Task<> save(std::shared_ptr<NasConnection> record, std::shared_ptr<KorvelApi> returnTo);
  // Marks the item inactive and returns its `previous`; none (and no write) without an item.
  virtual Task<std::optional<ReturnConnection>> deactivate();
};

}  // namespace korvel
