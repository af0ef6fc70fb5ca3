#pragma once
// Who listens on a TCP port of this machine, from the kernel's socket diagnostics (or its socket
// tables, /proc/net/tcp and /proc/net/tcp6, where they do not answer) on Linux: before a secret goes to a loopback port in clear text, the process
// that would read it must belong to this user.

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct ListeningSocket {
  QHostAddress address;
  quint16 port = 0;
  std::uint32_t uid = 0;    // the socket's owner
  std::uint64_t inode = 0;  // 0: no open socket stands behind the row
};

// The listening rows of one table's text (the tcp6 layout when `ipv6`); other rows and lines that
// do not read are passed over.
std::vector<ListeningSocket> parseListeningSockets(std::string_view table, bool ipv6);

// The folder whose tcp and tcp6 tables are read in place of the kernel's socket diagnostics (the
// diagnostics, or "/proc/net" where they do not answer, when empty).
void setSocketTablesFolder(const QString& folder);

// The listening TCP sockets of both address families; none when the system keeps no such tables.
std::optional<std::vector<ListeningSocket>> listeningSockets();

// Whether a connection to `host`:`port` (a loopback host, or "localhost") could reach a listener
// that is not this user's: one owned by another user, or a row no open socket stands behind.
// False when every such listener is this user's, when nothing listens there (the connection is
// then refused) and when the system keeps no socket tables.
bool foreignLoopbackListener(const std::string& host, quint16 port);

}  // namespace korvel
