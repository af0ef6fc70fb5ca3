// Every runner test fails when it wrote into the user's own settings (the file the App keeps its
// preferences in, and the value files beside it): a road runs over in-memory preferences, and what
// it chose (an opening's photo wall, a saved queue) must never reach the person's next start.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The settings file's path as the App's store opens it.
QString userSettingsFile() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Korvel"), QStringLiteral("Korvel"))
      .fileName();
}

QString digestOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("absent");
  return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// Each file of the user's settings with a digest of its bytes.
QStringList userSettings() {
  const QString file = userSettingsFile();
  QStringList seen{file + QLatin1Char(' ') + digestOf(file)};
  const QFileInfo info(file);
  const QDir values(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".values"));
  for (const QFileInfo& value : values.entryInfoList(QDir::Files, QDir::Name))
    seen << value.absoluteFilePath() + QLatin1Char(' ') + digestOf(value.absoluteFilePath());
  return seen;
}

class UserSettingsCheck : public ::testing::EmptyTestEventListener {
  QStringList before_;
  void OnTestStart(const ::testing::TestInfo&) override { before_ = userSettings(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    const QStringList after = userSettings();
    EXPECT_TRUE(after == before_) << "this road wrote into the user's own settings, " << userSettingsFile().toStdString()
                              << "\nbefore:\n"
                              << before_.join('\n').toStdString() << "\nafter:\n"
                              << after.join('\n').toStdString();
  }
};

// Installed before main runs; the framework owns and ends its listeners.
const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new UserSettingsCheck);
  return true;
}();

}  // namespace
