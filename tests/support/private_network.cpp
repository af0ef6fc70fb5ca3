#include "support/private_network.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace korvel::testing {

bool inPrivateNetwork() { return qEnvironmentVariable("KORVEL_PRIVATE_NETWORK") == QStringLiteral("1"); }

PrivateRun runInPrivateNetwork(const char* test) {
  PrivateRun run;
  const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
  const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
  if (unshare.isEmpty() || ip.isEmpty()) {
    run.why = "unshare or ip is not installed: no private network namespace";
    return run;
  }
  QProcess probe;
  probe.start(unshare, {"-rn", "true"});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
    run.why = "user and network namespaces are not allowed here: " + probe.readAllStandardError().toStdString();
    return run;
  }
  QProcess child;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KORVEL_PRIVATE_NETWORK"), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  const QString script =
      QStringLiteral("ip link set lo up && ip addr add %1/16 dev lo && ip addr add %2/32 dev lo && exec \"$0\" \"$@\"")
          .arg(QString::fromLatin1(kPrivateAddress), QString::fromLatin1(kPublicAddress));
  child.start(unshare, {"-rn", "sh", "-c", script, QCoreApplication::applicationFilePath(),
                        QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
  child.waitForFinished(240000);
  run.ran = true;
  run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  run.output = child.readAll().toStdString();
  return run;
}

}  // namespace korvel::testing
