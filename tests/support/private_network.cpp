#include "support/private_network.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cctype>
#include <cstdio>
#include <unistd.h>

namespace korvel::testing {

bool inPrivateNetwork() { return qEnvironmentVariable("KORVEL_PRIVATE_NETWORK") == QStringLiteral("1"); }

void echoNotes(const std::string& output) {
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    // Test framework lines open with "[ RUN", "[  ", "[-" or "[="; a test's own note with a word.
    if (end - at > 2 && output[at] == '[' && output[at + 1] == ' ' && std::islower(static_cast<unsigned char>(output[at + 2])))
      std::printf("%s\n", output.substr(at, end - at).c_str());
    at = end + 1;
  }
}

namespace {

// Runs `script` (which ends by running the test) in new namespaces made by `unshare` with `flags`.
PrivateRun runChild(const QStringList& flags, const QString& script, const char* test) {
  PrivateRun run;
  QProcess child;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KORVEL_PRIVATE_NETWORK"), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  QStringList arguments = flags;
  arguments << "sh" << "-c" << script << QCoreApplication::applicationFilePath()
            << QStringLiteral("--gtest_filter=") + QString::fromLatin1(test);
  child.start(QStandardPaths::findExecutable(QStringLiteral("unshare")), arguments);
  child.waitForFinished(240000);
  run.ran = true;
  run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  run.output = child.readAll().toStdString();
  return run;
}

// Empty when `unshare` with `flags` works here, else why not.
std::string namespacesRefused(const QStringList& flags) {
  const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
  const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
  if (unshare.isEmpty() || ip.isEmpty()) return "unshare or ip is not installed: no private network namespace";
  QProcess probe;
  probe.start(unshare, flags + QStringList{"true"});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
    return "user and network namespaces are not allowed here: " + probe.readAllStandardError().toStdString();
  return {};
}

// The mDNS place keeps its one address on the loopback, the only interface its responder answers on.
QString loopbackUp() {
  return QStringLiteral("ip link set lo up && ip addr add %1/16 dev lo").arg(QString::fromLatin1(kPrivateAddress));
}

// A veth pair named as a Mac's Ethernet ports, so the code's own interface rules choose it as they
// would on a real LAN; en1 holds the address tests bind to.
QString networkUp() {
  return QStringLiteral(
             "ip link set lo up && ip link add en0 type veth peer name en1 && ip addr add %1/16 dev en0 && "
             "ip addr add %2/16 dev en1 && ip link set en0 up && ip link set en1 up")
      .arg(QString::fromLatin1(kPrivatePeerAddress), QString::fromLatin1(kPrivateAddress));
}

constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/>
    <allow send_type="method_call"/><allow send_type="signal"/><allow send_type="method_return"/><allow send_type="error"/>
    <allow receive_type="method_call"/><allow receive_type="signal"/><allow receive_type="method_return"/><allow receive_type="error"/>
  </policy>
</busconfig>
)";

constexpr const char* kAvahiConfig = R"([server]
host-name=korvel-private
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
ratelimit-interval-usec=0
[publish]
publish-workstation=no
publish-hinfo=no
)";

}  // namespace

PrivateRun runInPrivateNetwork(const char* test) {
  if (auto why = namespacesRefused({"-rn"}); !why.empty()) return PrivateRun{.why = why};
  return runChild({"-rn"},
                  networkUp() + QStringLiteral(" && ip addr add %1/32 dev lo && exec \"$0\" \"$@\"")
                                    .arg(QString::fromLatin1(kPublicAddress)),
                  test);
}

PrivateRun runInPrivateNetworkWithMdns(const char* test) {
  // The daemon hands its runtime folder to its own user, which only a real root can do.
  if (::geteuid() != 0) return PrivateRun{.why = "an mDNS daemon of the test's own needs root"};
  const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  QString avahi = QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"));
  if (avahi.isEmpty()) avahi = QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"), {"/usr/sbin", "/sbin"});
  if (dbus.isEmpty() || avahi.isEmpty()) return PrivateRun{.why = "dbus-daemon or avahi-daemon is not installed"};
  if (auto why = namespacesRefused({"-nm"}); !why.empty()) return PrivateRun{.why = why};
  QTemporaryDir dir;
  const auto write = [&](const char* name, const char* text) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::WriteOnly) && file.write(text) == qint64(qstrlen(text));
  };
  if (!dir.isValid() || !write("bus.conf", kBusConfig) || !write("avahi.conf", kAvahiConfig))
    return PrivateRun{.why = "could not write the daemons' settings"};
  // /run is a fresh tmpfs in the child's mount namespace: the daemons' sockets never meet the machine's.
  const QString script =
      loopbackUp() + QStringLiteral(
                        " && ip link set lo multicast on && mount -t tmpfs none /run && mkdir -p /run/dbus "
                        "/run/avahi-daemon && D=%1 && %2 --config-file=$D/bus.conf --fork --print-pid > $D/bus.pid && "
                        "{ %3 --no-drop-root --no-chroot --no-rlimits -f $D/avahi.conf > $D/avahi.log 2>&1 & echo $! > "
                        "$D/avahi.pid; } && trap 'kill $(cat $D/avahi.pid) $(cat $D/bus.pid) 2>/dev/null' EXIT && "
                        "for i in $(seq 100); do grep -q 'Server startup complete' $D/avahi.log && break; sleep 0.1; done "
                        "&& grep -q 'Server startup complete' $D/avahi.log || { cat $D/avahi.log; exit 3; }; "
                        "\"$0\" \"$@\"")
                        .arg(dir.path(), dbus, avahi);
  return runChild({"-nm"}, script, test);
}

}  // namespace korvel::testing
