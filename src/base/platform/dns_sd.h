#pragma once
// DNS-SD browsing as the nearby-server discovery uses it: browse one service type, resolve a
// found service on request, and hear resolved and updated services with their name, port, TXT
// map and IPv4 addresses. The executable registers the platform's browser; tests a fake.

#include "base/task.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace korvel {

struct DnsSdService {
  QString name;
  QString type;
  QString domain;
  int port = 0;
  std::map<QString, QString> txt;
  std::vector<QString> addresses;
};

struct DnsSdEvent {
  enum class Kind { found, resolved, updated, lost, resolveFailed, started, stopped };
  Kind kind = Kind::found;
  DnsSdService service;
};

// One browse: created, then initialised, then started; events arrive on the UI loop.
class DnsSdBrowse {
 public:
  virtual ~DnsSdBrowse() = default;
  // Completes once the browse can be started; fails when it cannot (no network, no daemon).
  virtual Task<> initialised() = 0;
  virtual void listen(std::function<void(const DnsSdEvent&)> handler) = 0;
  // Stops hearing events.
  virtual void unlisten() = 0;
  virtual Task<> start() = 0;
  // Asks for the service's port, TXT map and addresses: a resolved (or resolveFailed) event follows.
  virtual void resolve(const DnsSdService& service) = 0;
  virtual Task<> stop() = 0;
  virtual bool ready() const = 0;
  virtual bool stopped() const = 0;
};

class DnsSd {
 public:
  virtual ~DnsSd() = default;
  virtual std::shared_ptr<DnsSdBrowse> browse(QString type) = 0;
};

}  // namespace korvel
