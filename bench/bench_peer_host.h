#pragma once
// The other device of a device-to-device benchmark, in a process of its own: this benchmark
// program started again with KORVEL_BENCH_PEER_HOST naming a registered host. The child builds
// that host's server, writes "KORVEL_PEER <base> <token>" as its first line of output and serves
// until its standard input closes. Two devices each run their own event loop on their own cores;
// a server inside the benchmark's process would share the sender's UI thread instead.
//
//   registerPeerHost("transfer-peer", [] { ...; return HostedPeer{keep, base, token}; });
//   PeerProcess peer("transfer-peer");      // in a benchmark: waits until the child serves
//   auto api = KorvelApi::create(KorvelApiOptions{peer.base(), peer.token(), std::nullopt, nullptr});

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace korvel::bench {

inline constexpr const char* kPeerHostVariable = "KORVEL_BENCH_PEER_HOST";

// What a host serves with: `keep` holds the server and everything it needs until the child ends.
struct HostedPeer {
  std::shared_ptr<void> keep;
  std::string base;
  std::string token;
};

inline std::map<std::string, std::function<HostedPeer()>>& peerHosts() {
  static std::map<std::string, std::function<HostedPeer()>> hosts;
  return hosts;
}

inline bool registerPeerHost(const std::string& name, std::function<HostedPeer()> host) {
  peerHosts()[name] = std::move(host);
  return true;
}

// In the child: serves the named host until standard input closes; the process's exit code.
inline int runPeerHost(const std::string& name) {
  const auto found = peerHosts().find(name);
  if (found == peerHosts().end()) {
    std::fprintf(stderr, "no peer host named %s\n", name.c_str());
    return 2;
  }
  {
    HostedPeer peer = found->second();
    std::printf("KORVEL_PEER %s %s\n", peer.base.c_str(), peer.token.c_str());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
      char buffer[256];
      if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
        input.setEnabled(false);
        QCoreApplication::quit();
      }
    });
    QCoreApplication::exec();
  }  // the server and its folders go before the process does
  return 0;
}

// In the benchmark: the child serving the named host, ended (its input closed) on destruction.
class PeerProcess {
 public:
  explicit PeerProcess(const std::string& host) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPeerHostVariable), QString::fromStdString(host));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QCoreApplication::applicationFilePath(), {});
    if (!process_.waitForStarted(10000)) throw std::runtime_error("the peer process did not start");
    for (;;) {
      while (!process_.canReadLine())
        if (!process_.waitForReadyRead(30000)) throw std::runtime_error("the peer process did not serve");
      const QByteArray line = process_.readLine().trimmed();
      if (!line.startsWith("KORVEL_PEER ")) continue;
      const QList<QByteArray> parts = line.split(' ');
      if (parts.size() != 3) throw std::runtime_error("the peer process named no address");
      base_ = parts[1].toStdString();
      token_ = parts[2].toStdString();
      break;
    }
  }
  ~PeerProcess() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(30000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  const std::string& base() const { return base_; }
  const std::string& token() const { return token_; }

 private:
  QProcess process_;
  std::string base_;
  std::string token_;
};

}  // namespace korvel::bench
