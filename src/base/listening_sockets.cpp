/*
 * Takes a snapshot of the machine's listening TCP sockets and judges from it whether somebody
 * else's socket could answer on a port. foreignLoopbackListener asks listeningSockets for the
 * rows, then matches them by port, address and owner. With no folder set the rows come from a
 * netlink dump; with a folder set, or when the dump fails, they come from text tables run through
 * parseListeningSockets. Both routes give the same row type, with the port in host byte order. The
 * folder setting is the only state kept between calls, and it is read and written under a mutex.
 */
#include "base/listening_sockets.h"

#include <QFile>
#include <QMutex>
#include <QtEndian>

#include <charconv>
#include <cstring>

#include <unistd.h>

#ifdef __linux__
#include <cerrno>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace korvel {

namespace {

// The state column is hexadecimal text, so this is the same state as kTcpListen: 0A is 10.
constexpr std::string_view kListenState = "0A";

// Guards folderSetting, which hands out a bare reference: hold this lock for as long as that
// reference is used.
QMutex& folderLock() {
  static QMutex lock;
  return lock;
}

QString& folderSetting() {
  static QString folder;
  return folder;
}

// The pieces are views into `line`, valid only while the text behind it lives. Runs of blanks give
// no empty words, so the column numbers stay fixed however the table is padded.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Accepts the text only when all of it is a number that fits T. from_chars stops at the first odd
// character, so the end is compared too. As quint16 in base 16, "1F90" gives 8080, while "1F90x",
// "12345" (too large) and an empty text give nothing.
template <typename T>
std::optional<T> number(std::string_view text, int base) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "0100007F:1F90": the address as the kernel keeps it in memory, 32 bits at a time in this
// machine's byte order, then the port.
std::optional<std::pair<QHostAddress, quint16>> endpoint(std::string_view text, bool ipv6) {
  const std::size_t colon = text.find(':');
  const std::size_t digits = ipv6 ? 32 : 8;
  // A text without a colon fails here too, as npos equals neither width. Past this check each
  // 8-digit slice below lies inside the address.
  if (colon != digits) return std::nullopt;
  const auto port = number<quint16>(text.substr(colon + 1), 16);
  if (!port) return std::nullopt;
  quint8 bytes[16] = {};
  for (std::size_t word = 0; word < digits / 8; ++word) {
    const auto value = number<std::uint32_t>(text.substr(word * 8, 8), 16);
    if (!value) return std::nullopt;
    // Storing the value in machine order restores the network-order bytes: on a little-endian
    // machine 0100007F becomes 7F 00 00 01, which is 127.0.0.1.
    std::memcpy(bytes + word * 4, &*value, 4);
  }
  if (!ipv6) {
    std::uint32_t network = 0;
    std::memcpy(&network, bytes, 4);
    // The 32-bit constructor of QHostAddress wants host order, unlike the 16-byte one used for
    // IPv6, hence the swap.
    return std::pair{QHostAddress(qFromBigEndian(network)), *port};
  }
  return std::pair{QHostAddress(bytes), *port};
}

// Whether a connection to `target` can be taken by a socket listening on `listener`.
bool reaches(const QHostAddress& listener, const QHostAddress& target) {
  if (listener == target) return true;
  if (listener == QHostAddress(QHostAddress::AnyIPv6)) return true;  // dual-stack takes IPv4 too
  if (target.protocol() == QAbstractSocket::IPv4Protocol) {
    if (listener == QHostAddress(QHostAddress::AnyIPv4)) return true;
    bool mapped = false;
    const quint32 v4 = listener.toIPv4Address(&mapped);
    return mapped && v4 == target.toIPv4Address();
  }
  return false;
}

#ifdef __linux__

constexpr unsigned kTcpListen = 10;

struct Descriptor {
  int fd;
  // Closes the socket on every return path of diagnosedListeners; the -1 of a failed open is left
  // alone.
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The TCP listeners from the kernel's socket diagnostics. Asked for listeners alone, the kernel
// reads only its table of listeners; the text tables walk every connection slot of the machine
// for each read, milliseconds a request on a large host. `family` AF_UNSPEC asks in the older
// form, which answers both families in one walk of that table. Nothing when the kernel does not
// answer.
std::optional<std::vector<ListeningSocket>> diagnosedListeners(int family) {
  const Descriptor socket{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (socket.fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  struct {
    nlmsghdr header;
    inet_diag_req request;
  } askBoth{};
  const void* message = &ask;
  std::size_t length = sizeof ask;
  if (family == AF_UNSPEC) {
    askBoth.header.nlmsg_len = sizeof askBoth;
    askBoth.header.nlmsg_type = TCPDIAG_GETSOCK;
    askBoth.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    askBoth.header.nlmsg_seq = 1;
    askBoth.request.idiag_family = AF_UNSPEC;
    // The field is a mask with one bit per state number, so 1 << 10 selects listeners alone.
    askBoth.request.idiag_states = 1u << kTcpListen;
    message = &askBoth;
    length = sizeof askBoth;
  } else {
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.header.nlmsg_seq = 1;
    ask.request.sdiag_family = std::uint8_t(family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1u << kTcpListen;
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do sent = ::sendto(socket.fd, message, length, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  while (sent < 0 && errno == EINTR);
  if (sent != ssize_t(length)) return std::nullopt;

  std::vector<ListeningSocket> sockets;
  // Aligned because the received bytes are read in place as nlmsghdr.
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    const ssize_t got = ::recv(socket.fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    int left = int(got);
    for (auto* part = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(part, left); part = NLMSG_NEXT(part, left)) {
      // Only the end marker hands the list over, so a dump that breaks off gives nothing rather
      // than a shortened list. A finished dump without rows gives an empty list, which still
      // counts as an answer.
      if (part->nlmsg_type == NLMSG_DONE) return sockets;
      if (part->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (part->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* row = static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
      if (row->idiag_state != kTcpListen) continue;
      if (family != AF_UNSPEC && row->idiag_family != family) continue;
      QHostAddress address;
      if (row->idiag_family == AF_INET) {
        std::uint32_t network = 0;
        std::memcpy(&network, row->id.idiag_src, 4);
        address = QHostAddress(qFromBigEndian(network));
      } else if (row->idiag_family == AF_INET6) {
        quint8 bytes[16];
        std::memcpy(bytes, row->id.idiag_src, 16);
        address = QHostAddress(bytes);
      } else {
        continue;
      }
      // Netlink carries the port in network order but the owner and inode in machine order, so
      // only the port is swapped.
      sockets.push_back({address, qFromBigEndian(row->id.idiag_sport), row->idiag_uid, row->idiag_inode});
    }
  }
}

// When the combined request fails, each family is asked for alone and both must answer. Half an
// answer would hide the other family's listeners, so it is dropped and the caller turns to the
// text tables.
std::optional<std::vector<ListeningSocket>> diagnosedListeners() {
  if (std::optional<std::vector<ListeningSocket>> both = diagnosedListeners(AF_UNSPEC)) return both;
  std::optional<std::vector<ListeningSocket>> all = diagnosedListeners(AF_INET);
  if (!all) return std::nullopt;
  std::optional<std::vector<ListeningSocket>> v6 = diagnosedListeners(AF_INET6);
  if (!v6) return std::nullopt;
  all->insert(all->end(), v6->begin(), v6->end());
  return all;
}

#endif

}  // namespace

std::vector<ListeningSocket> parseListeningSockets(std::string_view table, bool ipv6) {
  std::vector<ListeningSocket> sockets;
  std::size_t from = 0;
  while (from < table.size()) {
    std::size_t end = table.find('\n', from);
    // A last line without a newline is still read; `from` then passes the end and stops the loop.
    if (end == std::string_view::npos) end = table.size();
    const std::vector<std::string_view> row = words(table.substr(from, end - from));
    from = end + 1;
    // sl local remote st queues timer retransmits uid timeout inode ...
    if (row.size() < 10 || !row[0].ends_with(':') || row[3] != kListenState) continue;
    const auto local = endpoint(row[1], ipv6);
    const auto uid = number<std::uint32_t>(row[7], 10);
    const auto inode = number<std::uint64_t>(row[9], 10);
    if (!local || !uid || !inode) continue;
    sockets.push_back({local->first, local->second, *uid, *inode});
  }
  return sockets;
}

void setSocketTablesFolder(const QString& folder) {
  QMutexLocker locker(&folderLock());
  folderSetting() = folder;
}

std::optional<std::vector<ListeningSocket>> listeningSockets() {
#ifdef __linux__
  QString folder;
  {
    // The setting is copied out so that the lock is not held during the slower kernel and file
    // reads.
    QMutexLocker locker(&folderLock());
    folder = folderSetting();
  }
  if (folder.isEmpty()) {
    if (std::optional<std::vector<ListeningSocket>> diagnosed = diagnosedListeners()) return diagnosed;
    folder = QStringLiteral("/proc/net");
  }
  std::vector<ListeningSocket> all;
  bool any = false;
  for (const auto& [name, ipv6] : {std::pair{"tcp", false}, std::pair{"tcp6", true}}) {
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    // The tables report a size of 0: read until they end.
    if (!file.open(QIODevice::ReadOnly)) continue;
    // One readable table is enough for an answer. Only when neither opens is the result nullopt,
    // which callers must tell apart from an empty list.
    any = true;
    const QByteArray text = file.readAll();
    std::vector<ListeningSocket> rows = parseListeningSockets(std::string_view(text.constData(), text.size()), ipv6);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  if (!any) return std::nullopt;
  return all;
#else
  return std::nullopt;
#endif
}

bool foreignLoopbackListener(const std::string& host, quint16 port) {
  const std::optional<std::vector<ListeningSocket>> sockets = listeningSockets();
  if (!sockets) return false;
  std::vector<QHostAddress> targets;
  if (host == "localhost") targets = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
  else targets = {QHostAddress(QString::fromStdString(host))};
  const auto self = std::uint32_t(::getuid());
  for (const ListeningSocket& socket : *sockets) {
    if (socket.port != port) continue;
    for (const QHostAddress& target : targets)
      if (reaches(socket.address, target) && (socket.uid != self || socket.inode == 0)) return true;
  }
  return false;
}

}  // namespace korvel
