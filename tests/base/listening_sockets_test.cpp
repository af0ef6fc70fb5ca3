/*
 * Checks how listening sockets are read and which of them count as another user's. Rows are
 * printed in the form of the Linux tables and go either straight to parseListeningSockets or,
 * through FakeSocketTables, into files that foreignLoopbackListener is made to read. The last test
 * opens real listeners and compares two sources of listeningSockets. The folder given to
 * setSocketTablesFolder stays in force after the call, so whoever sets it has to reset it.
 */
#include "base/listening_sockets.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace korvel {
namespace {

// An address as the kernel's tables print it: each 32-bit word of its bytes in this machine's order.
std::string tableAddress(const QHostAddress& address) {
  quint8 bytes[16] = {};
  std::size_t size = 4;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 v4 = qToBigEndian(address.toIPv4Address());
    std::memcpy(bytes, &v4, 4);
  } else {
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    std::memcpy(bytes, v6.c, 16);
    size = 16;
  }
  std::string out;
  for (std::size_t word = 0; word < size / 4; ++word) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes + word * 4, 4);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    out += text;
  }
  return out;
}

// Makes one table line for a socket. State 0A marks a listener, and the port is printed in hex,
// 8787 as 2253. The remote address is zeros of the family's width, 8 digits for IPv4 and 32 for
// IPv6.
std::string row(int slot, const char* address, quint16 port, std::uint32_t uid, std::uint64_t inode,
                const char* state = "0A") {
  const QHostAddress host{QString::fromLatin1(address)};
  char text[256];
  // The temporary strings behind both c_str() calls live until this statement ends, so their
  // pointers stay valid for snprintf.
  std::snprintf(text, sizeof text, "%4d: %s:%04X %s:0000 %s 00000000:00000000 00:00000000 00000000 %5u        0 %llu 1 0\n",
                slot, tableAddress(host).c_str(), port,
                std::string(host.protocol() == QAbstractSocket::IPv4Protocol ? 8 : 32, '0').c_str(), state, uid,
                static_cast<unsigned long long>(inode));
  return text;
}

constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(ListeningSockets, RowsReadAsTheKernelWritesThem) {
  const std::uint32_t me = ::getuid();
  const std::string v4 = std::string(kHeader) + row(0, "127.0.0.1", 8787, me, 4411) +
                         row(1, "0.0.0.0", 22, 0, 17) +
                         row(2, "127.0.0.1", 40000, me, 99, "01") +  // a connection, not a listener
                         "   3: garbage\n";
  // The connection and the garbage row are dropped, and the garbage does not spoil the rows read
  // before it.
  const auto sockets = parseListeningSockets(v4, false);
  ASSERT_EQ(sockets.size(), 2u);
  EXPECT_EQ(sockets[0].address, QHostAddress(QHostAddress::LocalHost));
  EXPECT_EQ(sockets[0].port, 8787);
  EXPECT_EQ(sockets[0].uid, me);
  EXPECT_EQ(sockets[0].inode, 4411u);
  EXPECT_EQ(sockets[1].address, QHostAddress(QHostAddress::AnyIPv4));
  EXPECT_EQ(sockets[1].uid, 0u);

  const std::string v6 = std::string(kHeader) + row(0, "::1", 8787, me, 5) + row(1, "::ffff:127.0.0.1", 9000, 7, 6);
  const auto six = parseListeningSockets(v6, true);
  ASSERT_EQ(six.size(), 2u);
  EXPECT_EQ(six[0].address, QHostAddress(QHostAddress::LocalHostIPv6));
  EXPECT_EQ(six[1].address, QHostAddress(QStringLiteral("::ffff:127.0.0.1")));
  EXPECT_EQ(six[1].port, 9000);
  EXPECT_TRUE(parseListeningSockets("", true).empty());
}

// Socket tables written into a folder of the test's own, read instead of the system's.
class FakeSocketTables {
 public:
  FakeSocketTables(const std::string& tcp, const std::string& tcp6) {
    write("tcp", tcp);
    write("tcp6", tcp6);
    // Both files are complete by now, since the QFile in write() closes as that method returns.
    setSocketTablesFolder(folder_.path());
  }
  // The body runs before folder_ is destroyed, so the setting is cleared while the folder still
  // exists. An empty name brings back the system's own tables.
  ~FakeSocketTables() { setSocketTablesFolder({}); }

 private:
  void write(const char* name, const std::string& text) {
    QFile file(folder_.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kHeader + QByteArray::fromStdString(text));
  }
  QTemporaryDir folder_;
};

TEST(ListeningSockets, OnlyAListenerOfAnotherUserThatWouldTakeTheConnectionIsForeign) {
  const std::uint32_t me = ::getuid();
  // Only a number in the table's text, so no such user has to exist.
  const std::uint32_t other = me + 1;
  struct Case {
    const char* what;
    std::string tcp, tcp6;
    const char* host;
    bool foreign;
  };
  const std::vector<Case> cases{
      {"this user's listener", row(0, "127.0.0.1", 8787, me, 10), "", "127.0.0.1", false},
      {"another user's listener", row(0, "127.0.0.1", 8787, other, 10), "", "127.0.0.1", true},
      {"another user's on every address", row(0, "0.0.0.0", 8787, other, 10), "", "127.0.0.1", true},
      {"another user's on every IPv6 address takes IPv4 too", "", row(0, "::", 8787, other, 10), "127.0.0.1", true},
      {"another user's IPv4-mapped listener", "", row(0, "::ffff:127.0.0.1", 8787, other, 10), "127.0.0.1", true},
      {"another user's on ::1 does not take 127.0.0.1", "", row(0, "::1", 8787, other, 10), "127.0.0.1", false},
      {"another user's on ::1 takes ::1", "", row(0, "::1", 8787, other, 10), "::1", true},
      {"localhost may reach either", "", row(0, "::1", 8787, other, 10), "localhost", true},
      {"another user's on another port", row(0, "127.0.0.1", 8788, other, 10), "", "127.0.0.1", false},
      {"another user's on another loopback address", row(0, "127.0.0.2", 8787, other, 10), "", "127.0.0.1", false},
      {"a row with no socket behind it", row(0, "127.0.0.1", 8787, me, 0), "", "127.0.0.1", true},
      {"nothing listens", "", "", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    FakeSocketTables tables(c.tcp, c.tcp6);
    EXPECT_EQ(foreignLoopbackListener(c.host, 8787), c.foreign) << c.what;
  }
}

TEST(ListeningSockets, ThisProcesssListenersAreFoundAlikeInTheDiagnosticsAndTheTextTables) {
#ifndef __linux__
  GTEST_SKIP() << "the socket tables are Linux's";
#endif
  QTcpServer v4, v6;
  // Port 0 lets the system pick a free one.
  ASSERT_TRUE(v4.listen(QHostAddress::LocalHost, 0));
  // A machine without IPv6 still runs the IPv4 half.
  const bool hasV6 = v6.listen(QHostAddress::LocalHostIPv6, 0);
  auto find = [](const std::vector<ListeningSocket>& sockets, const QTcpServer& server) {
    return std::find_if(sockets.begin(), sockets.end(), [&](const ListeningSocket& s) {
      return s.port == server.serverPort() && s.address == server.serverAddress();
    });
  };
  const auto diagnosed = listeningSockets();
  // Naming the folder makes the second call read the text tables. It is reset before the
  // assertions, because a failed ASSERT returns at once and would leave the setting to later
  // tests.
  setSocketTablesFolder(QStringLiteral("/proc/net"));
  const auto tables = listeningSockets();
  setSocketTablesFolder({});
  ASSERT_TRUE(diagnosed.has_value());
  ASSERT_TRUE(tables.has_value());
  for (const QTcpServer* server : {&v4, &v6}) {
    if (server == &v6 && !hasV6) continue;
    const auto mine = find(*diagnosed, *server);
    ASSERT_NE(mine, diagnosed->end()) << server->serverAddress().toString().toStdString();
    EXPECT_EQ(mine->uid, ::getuid());
    EXPECT_NE(mine->inode, 0u);
    const auto same = find(*tables, *server);
    ASSERT_NE(same, tables->end());
    EXPECT_EQ(same->uid, mine->uid);
    EXPECT_EQ(same->inode, mine->inode);
    const std::string host = server->serverAddress().toString().toStdString();
    EXPECT_FALSE(foreignLoopbackListener(host, server->serverPort()));
    EXPECT_FALSE(foreignLoopbackListener("localhost", server->serverPort()));
  }
  // A port nothing listens on has no row.
  const quint16 closed = v4.serverPort();
  v4.close();
  const auto after = listeningSockets();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(std::none_of(after->begin(), after->end(), [&](const ListeningSocket& s) { return s.port == closed; }));
}

}  // namespace
}  // namespace korvel
