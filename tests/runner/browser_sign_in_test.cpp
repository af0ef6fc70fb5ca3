/*
 * Exercises browser sign-in from the method channel call to the callback that ends it, plus the
 * places where its socket may live. A real window runs on fake services. A test starts
 * authorizeInBrowser, pumps events until the recorder holds the opened address, then plays the
 * second process by writing a callback to the socket and checks how the pending call ends. The
 * later fixtures swap environment variables to see which socket path is chosen, and run a listener
 * in another process or the built executable against it. Window, listener and test share one
 * thread, so nothing moves unless the test processes events.
 */
#include "runner/browser_sign_in.h"
#include "runner/main_window.h"

#include "base/build_settings.h"
#include "base/named_channel.h"
#include "shell/ui/korvel_engine.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// of contents rather than as an error of its own.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folder first, because the config folder inside the temporary one does not exist
// until something writes there. The assertion leaves this helper alone: the calling test goes on
// after a failure.
void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Sends one message the way the second process does, without blocking this thread, and
// returns what came back before the listener closed the connection.
QByteArray handOver(const QString& server, const QByteArray& message) {
  QLocalSocket socket;
  socket.connectToServer(server);
  QByteArray answer;
  QObject::connect(&socket, &QLocalSocket::readyRead, [&] { answer += socket.readAll(); });
  socket.write(message);
  QElapsedTimer elapsed;
  elapsed.start();
  // The listener runs on this same thread, so a blocking wait would keep it from ever answering.
  // The loop ends when the connection closes or after 1500 ms. A connection that failed is already
  // unconnected and gives an empty answer, just like a dropped message.
  while (socket.state() != QLocalSocket::UnconnectedState && elapsed.elapsed() < 1500)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Picks up bytes that are still buffered when the loop ends.
  return answer + socket.readAll();
}

// A window with real browser sessions: the desktop folders and the callback socket in a
// temporary folder, the browser a recorder, time on a fake clock.
class BrowserSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    // Set before makeWindow, which copies the server path into the services; the folders are read
    // later, when the scheme handler is registered.
    folders = {temp.filePath("data"), temp.filePath("config")};
    server = temp.filePath("signin.sock");
    window = makeWindow(executable);
    // In the system services' places before the App starts: it never reaches the user's own.
    platform.emplace();
  }

  std::unique_ptr<MainWindow> makeWindow(const QString& exe) {
    NativeServices services;
    // Reads browserOpens when the call comes, not when the window is made, so a test can still
    // turn the browser off after SetUp.
    services.openUrl = [this](const QUrl& url) {
      opened.push_back(url);
      return browserOpens;
    };
    services.registerSchemeHandler = [this, exe] { return registerAccountSchemeHandler(exe, folders); };
    services.signInCallbackServer = server;
    auto w = std::make_unique<MainWindow>(std::move(services));
    w->awakeFromNib();
    return w;
  }

  // Returns with the call still pending. The test has to process events or wait on the task before
  // the browser is opened or an answer arrives, which lets it act in between.
  testing::PendingTask<QVariant> authorize(const QString& path = "/account/?state=abc") {
    return testing::PendingTask<QVariant>(MethodChannel("korvel/native_auth", window->engine()->messenger())
                                              .invokeMethod("authorizeInBrowser", accountUrl(path)));
  }
  static QString accountUrl(const QString& path) { return "https://" + QString(kAccountWebHost) + path; }
  static std::pair<QString, QString> failure(const testing::PendingTask<QVariant>& call) {
    auto error = call.errorAs<ChannelError>();
    if (!error) return {"<no channel error>", ""};
    return {error->code(), error->hasMessage() ? error->message() : QStringLiteral("<none>")};
  }
  QString mimeapps() const { return folders.configHome + "/mimeapps.list"; }
  QString desktopEntry() const { return folders.dataHome + "/applications/korvel-account-signin.desktop"; }

  // Members are destroyed in reverse order: the window goes first, while the platform, the opened
  // list and the folders its callbacks reach through this are still alive, and the clock goes
  // last.
  testing::FakeClock clock;
  testing::ScopedAppClock scopedClock{clock};
  QTemporaryDir temp;
  DesktopFolders folders;
  QString server;
  // The space in the path is deliberate input: the Exec line must put the program in quotes, or
  // the desktop would split it into two arguments.
  QString executable = QStringLiteral("/opt/Korvel Apps/Korvel");
  std::vector<QUrl> opened;
  bool browserOpens = true;
  std::optional<testing::ScopedMemoryPlatform> platform;  // outlives the window
  std::unique_ptr<MainWindow> window;
};

TEST_F(BrowserSignInTest, RegistersTheHandlerOpensTheBrowserAndAnswersWithTheCallbackOnce) {
  // The default section sits between two others and ends with a blank line, so the new entry has
  // to land after the https line and before that blank line, not at the end of the file.
  const QByteArray others =
      "[Added Associations]\ntext/html=firefox.desktop;\n\n[Default Applications]\n"
      "x-scheme-handler/http=firefox.desktop\nx-scheme-handler/https=firefox.desktop\n\n[Removed Associations]\n";
  writeAll(mimeapps(), others);

  auto call = authorize();
  testing::processEvents();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), accountUrl("/account/?state=abc"));
  EXPECT_EQ(readAll(desktopEntry()),
            "[Desktop Entry]\nType=Application\nName=Korvel sign-in\n"
            "Exec=\"/opt/Korvel Apps/Korvel\" --signin-callback %u\n"
            "MimeType=x-scheme-handler/korvel.account;\nNoDisplay=true\n");
  const QByteArray withLine =
      "[Added Associations]\ntext/html=firefox.desktop;\n\n[Default Applications]\n"
      "x-scheme-handler/http=firefox.desktop\nx-scheme-handler/https=firefox.desktop\n"
      "x-scheme-handler/korvel.account=korvel-account-signin.desktop;\n\n[Removed Associations]\n";
  EXPECT_EQ(readAll(mimeapps()), withLine) << "every other line stays as it was";

  // The first call is still waiting for its callback, so this one is refused; the hand-over below
  // then shows that the refusal left the first call intact.
  auto second = authorize();
  ASSERT_TRUE(second.waitDone());
  EXPECT_EQ(failure(second).first, "busy");

  EXPECT_EQ(handOver(server, "korvel.account://signin/complete?state=abc&code=xyz\n"), "ok\n");
  ASSERT_TRUE(call.waitDone());
  ASSERT_FALSE(call.failed());
  EXPECT_EQ(call.value().toString(), "korvel.account://signin/complete?state=abc&code=xyz");
  EXPECT_EQ(handOver(server, "korvel.account://signin/complete?state=abc&code=other\n"), "")
      << "a second callback finds no sign-in and is dropped";

  // A second sign-in changes neither file.
  auto again = authorize();
  testing::processEvents();
  EXPECT_EQ(readAll(mimeapps()), withLine);
  EXPECT_EQ(handOver(server, "korvel.account://signin/complete?state=s&code=c\n"), "ok\n");
  ASSERT_TRUE(again.waitDone());
}

TEST_F(BrowserSignInTest, AMovedExecutableRewritesBothFilesWithoutASecondLine) {
  // Starts with an entry naming another handler. Registration must replace its value in place,
  // since appending would leave two lines for one scheme.
  writeAll(mimeapps(), "[Default Applications]\nx-scheme-handler/korvel.account=old.desktop;\n");
  ASSERT_TRUE(registerAccountSchemeHandler("/old/Korvel", folders));
  ASSERT_TRUE(registerAccountSchemeHandler("/new/place/Korvel", folders));
  EXPECT_EQ(readAll(mimeapps()), "[Default Applications]\nx-scheme-handler/korvel.account=korvel-account-signin.desktop;\n");
  EXPECT_TRUE(readAll(desktopEntry()).contains("Exec=\"/new/place/Korvel\" --signin-callback %u\n"));

  // With the list gone but the desktop entry still present and current, registration must write
  // the list again, section heading included.
  QFile::remove(mimeapps());
  ASSERT_TRUE(registerAccountSchemeHandler("/new/place/Korvel", folders));
  EXPECT_EQ(readAll(mimeapps()), "[Default Applications]\nx-scheme-handler/korvel.account=korvel-account-signin.desktop;\n");
}

TEST_F(BrowserSignInTest, FiveMinutesWithoutACallbackEndAsCancelled) {
  auto call = authorize();
  testing::processEvents();
  // Stops at 299,999 ms, one short of the limit, where the call must still be open; the next
  // millisecond makes 300,000 and ends it. The fake clock makes this take no real waiting.
  clock.advance(5min - 1ms);
  testing::processEvents();
  EXPECT_FALSE(call.done());
  clock.advance(1ms);
  ASSERT_TRUE(call.waitDone());
  EXPECT_EQ(failure(call), std::make_pair(QString("cancelled"), QString("<none>")));
  EXPECT_EQ(handOver(server, "korvel.account://signin/complete?state=abc&code=late\n"), "") << "a late callback is dropped";

  auto next = authorize();
  testing::processEvents();
  EXPECT_TRUE(window->signInInFlight()) << "a new call starts a new session";
  EXPECT_EQ(opened.size(), 2u);
  // The scheme is right but the path is not the completing one. The listener answers "ok" because
  // a session took the address, yet the call ends as unavailable: "ok" reports receipt, not a
  // successful sign-in.
  EXPECT_EQ(handOver(server, "korvel.account://signin/other?code=1\n"), "ok\n");
  ASSERT_TRUE(next.waitDone());
  EXPECT_EQ(failure(next), std::make_pair(QString("unavailable"), QString("System sign-in could not finish.")));
}

TEST_F(BrowserSignInTest, ABrowserThatCannotOpenEndsTheCallAtOnce) {
  browserOpens = false;
  auto call = authorize();
  ASSERT_TRUE(call.waitDone());
  EXPECT_EQ(failure(call), std::make_pair(QString("unavailable"), QString("System sign-in could not open.")));
  // A session left in flight here would make later calls come back as busy.
  EXPECT_FALSE(window->signInInFlight());
}

TEST_F(BrowserSignInTest, HandOversThatAreNoSignInCallbackAreDroppedUnanswered) {
  auto call = authorize();
  testing::processEvents();
  // Each message breaks one rule and must leave the sign-in waiting. The long one carries 8200
  // letters after a 38-byte start and before a newline, 8239 bytes in all against a limit of 8192.
  const std::pair<const char*, QByteArray> cases[] = {
      {"another scheme", "https://example.com/signin/complete?code=1\n"},
      {"not a url", "korvel.account://signin/com plete\n"},
      {"over 8 KB", "korvel.account://signin/complete?code=" + QByteArray(8200, 'a') + "\n"},
      {"no newline before the end", "korvel.account://signin/complete?code=1"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(handOver(server, message), "");
    EXPECT_FALSE(call.done());
    EXPECT_TRUE(window->signInInFlight());
  }
  // The same call has outlived all the rejected messages, so a proper callback still completes it.
  EXPECT_EQ(handOver(server, "korvel.account://signin/complete?state=abc&code=xyz\n"), "ok\n");
  ASSERT_TRUE(call.waitDone());
  EXPECT_FALSE(call.failed());
}

TEST_F(BrowserSignInTest, CoverNetworkReadsThePowerProfile) {
  const std::pair<const char*, bool> cases[] = {{"power-saver", false}, {"balanced", true}, {"", true}};
  for (const auto& [profile, allowed] : cases) {
    SCOPED_TRACE(profile);
    NativeServices services;
    // The network is always reachable over Wi-Fi here, which leaves the power profile as the one
    // thing that differs between the cases.
    services.makePathMonitor = [] {
      struct Wifi final : NetworkPathMonitor {
        void start() override {}
        NetworkPath currentPath() const override { return {.satisfied = true, .usesWifi = true}; }
      };
      return std::make_unique<Wifi>();
    };
    services.lowPowerMode = [p = QString(profile)] { return savesPower(p); };
    services.signInCallbackServer.clear();
    // Hides the fixture's member of the same name. It is declared before the window so that it
    // outlives it, and filled after awakeFromNib, the order SetUp uses.
    std::optional<testing::ScopedMemoryPlatform> platform;
    MainWindow w(std::move(services));
    w.awakeFromNib();
    platform.emplace();
    auto result =
        testing::runTask(MethodChannel("korvel/cover_network", w.engine()->messenger()).invokeMethod("allowed"));
    EXPECT_EQ(result.toBool(), allowed);
  }
}

// The callback socket's place, with the environment set for one case and put back after.
class SignInSocketPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. TearDown relies on that to unset the first and restore the second.
    savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    savedTmp = qgetenv("TMPDIR");
    // Plays the part of the system's temporary folder: writable by everyone with the sticky bit,
    // mode 01777, and found through TMPDIR.
    shared = temp.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    qputenv("TMPDIR", QFile::encodeName(shared));
    qunsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    if (savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedTmp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", savedTmp);
  }
  // The name carries the user id, so user 1000 gets "korvel-1000" and users sharing the temporary
  // folder do not collide.
  QString privateFolder() const { return shared + QStringLiteral("/korvel-%1").arg(::getuid()); }
  // Uses lstat so that a symbolic link is seen as a link and not as the folder it points to. If
  // nothing is there the status stays zeroed, and the directory check fails.
  static struct stat statusOf(const QString& path) {
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
  }

  QTemporaryDir temp;
  QString shared;
  QByteArray savedRuntime;
  QByteArray savedTmp;
};

TEST_F(SignInSocketPlaceTest, TheRuntimeFolderElseAPrivateFolderOfTheUsersOwn) {
  const QString runtime = temp.filePath("runtime");
  ASSERT_TRUE(QDir().mkpath(runtime));
  ::chmod(QFile::encodeName(runtime).constData(), 0700);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  EXPECT_EQ(defaultSignInCallbackServer(), runtime + "/korvel-signin");

  // A runtime folder others may enter is no runtime folder.
  ::chmod(QFile::encodeName(runtime).constData(), 0777);
  EXPECT_EQ(defaultSignInCallbackServer(), privateFolder() + "/signin");
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(defaultSignInCallbackServer(), privateFolder() + "/signin");
  // Asking for the path has already created the folder, so its type, mode and owner can be checked
  // before any listener exists.
  const struct stat made = statusOf(privateFolder());
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_mode & 0777, 0700u);
  EXPECT_EQ(made.st_uid, ::getuid());

  // A folder of the user's own that others could enter is closed first.
  ::chmod(QFile::encodeName(privateFolder()).constData(), 0755);
  EXPECT_EQ(defaultSignInCallbackServer(), privateFolder() + "/signin");
  EXPECT_EQ(statusOf(privateFolder()).st_mode & 0777, 0700u);

  SignInCallbackListener listener(defaultSignInCallbackServer(), [](const QUrl&) { return true; });
  EXPECT_TRUE(listener.listen());
}

// The messages logged while it lives.
class CapturedLog {
 public:
  // Qt's message handler is a plain function without an object, hence the static list. Creating
  // another instance empties it, so read the lines before making the next one.
  CapturedLog() : previous_(qInstallMessageHandler(&CapturedLog::keep)) { lines().clear(); }
  ~CapturedLog() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList kept;
    return kept;
  }

 private:
  static void keep(QtMsgType, const QMessageLogContext&, const QString& message) { lines().push_back(message); }
  QtMessageHandler previous_;
};

TEST_F(SignInSocketPlaceTest, AFolderSomeoneElsePlacedUnderTheNameGivesWayToQtsRuntimeFolder) {
  const QString mine = temp.filePath("mine");
  ASSERT_TRUE(QDir().mkpath(mine));
  ::chmod(QFile::encodeName(mine).constData(), 0700);
  // The target belongs to the user and has mode 0700, so following the link would find nothing
  // wrong with it; the link itself must be the reason to refuse.
  ASSERT_TRUE(QFile::link(mine, privateFolder()));
  // Without XDG_RUNTIME_DIR, Qt's runtime folder is one of the user's own in the temporary folder.
  QString qtRuntime;
  {
    // Asking Qt for its runtime folder also creates it and logs a warning while XDG_RUNTIME_DIR is
    // unset; the capture keeps that warning out of the test output.
    CapturedLog quiet;
    qtRuntime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  }
  ASSERT_TRUE(qtRuntime.startsWith(shared + "/")) << qtRuntime.toStdString();
  {
    CapturedLog log;
    EXPECT_EQ(defaultSignInCallbackServer(), qtRuntime + "/korvel-signin");
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().back().contains(qtRuntime) && log.lines().back().contains(privateFolder()))
        << log.lines().join("\n").toStdString();
  }
  SignInCallbackListener listener(defaultSignInCallbackServer(), [](const QUrl&) { return true; });
  EXPECT_TRUE(listener.listen());

  // Taken as well: no receiver, and the log says why.
  ASSERT_TRUE(QDir(qtRuntime).removeRecursively());
  ASSERT_TRUE(QFile::link(mine, qtRuntime));
  {
    CapturedLog log;
    EXPECT_EQ(defaultSignInCallbackServer(), "");
    EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(),
                            [](const QString& line) { return line.contains("cannot receive browser sign-ins"); }))
        << log.lines().join("\n").toStdString();
  }
  // With both places taken there is no socket to reach, and delivery reports 1, the same value the
  // executable exits with when nobody listens.
  EXPECT_EQ(deliverSignInCallback("korvel.account://signin/complete?code=1", defaultSignInCallbackServer()), 1);

  // The checks above have already run for every user; only the part that needs chown is skipped.
  if (::getuid() != 0) GTEST_SKIP() << "a folder owned by another user needs root to make";
  // Removes the link, not the folder behind it. What replaces it is a real folder with mode 0700,
  // so only the owner, 65534, is wrong; Qt's folder is still a link, which leaves no fallback.
  ASSERT_TRUE(QFile::remove(privateFolder()));
  ASSERT_TRUE(QDir().mkpath(privateFolder()));
  ::chmod(QFile::encodeName(privateFolder()).constData(), 0700);
  ASSERT_EQ(::chown(QFile::encodeName(privateFolder()).constData(), 65534, 65534), 0);
  EXPECT_EQ(defaultSignInCallbackServer(), "");
}

// A listener of another user's: a child process that drops to "nobody", listens, answers "ok" to
// whatever it is sent and reports through a pipe how many bytes it got.
TEST(SignInSocketOwner, ACallbackIsNeverHandedToAnotherUsersSocket) {
  if (::getuid() != 0) GTEST_SKIP() << "a listener of another user needs root to start";
  QTemporaryDir temp;
  // QTemporaryDir opens its folder to the owner alone. The chmod that follows lets the child bind
  // a socket there after it has become another user.
  ASSERT_TRUE(temp.isValid());
  ::chmod(QFile::encodeName(temp.path()).constData(), 0777);
  const QByteArray path = QFile::encodeName(temp.filePath("signin"));
  // The first pipe tells the parent that the child is listening, the second carries back the byte
  // count. Without the first, delivery could fail merely because no socket existed yet, and the
  // test would pass for the wrong reason.
  int ready[2];
  int got[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(got), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since a process that has given up root may no longer change it. The
    // child leaves through _exit so that it does not run the parent's cleanup, such as deleting
    // the temporary folder.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listening, 1) != 0)
      ::_exit(3);
    (void)!::write(ready[1], "L", 1);
    const int connection = ::accept(listening, nullptr, nullptr);
    char buffer[9000];
    ssize_t total = 0;
    // Reads until a newline, the end of the connection or a full buffer. A sender that connects
    // and closes without writing leaves the total at 0.
    for (;;) {
      const ssize_t n = ::read(connection, buffer + total, sizeof buffer - std::size_t(total));
      if (n <= 0) break;
      total += n;
      if (std::memchr(buffer, '\n', std::size_t(total))) break;
    }
    // Replies as a genuine listener would, so a sender that did hand over the address would take
    // it for success and return 0 instead of 1.
    if (total > 0) (void)!::write(connection, "ok\n", 3);
    (void)!::write(got[1], &total, sizeof total);
    ::_exit(0);
  }
  char flag = 0;
  ASSERT_EQ(::read(ready[0], &flag, 1), 1);
  EXPECT_EQ(deliverSignInCallback("korvel.account://signin/complete?state=abc&code=secret", QString::fromLocal8Bit(path)), 1);
  // Starts at -1 so that a failed read cannot pass for the expected 0. The child reports only
  // after accept returns, so 0 means the sender connected and then withheld the address.
  ssize_t received = -1;
  EXPECT_EQ(::read(got[0], &received, sizeof received), ssize_t(sizeof received));
  EXPECT_EQ(received, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], got[0], got[1]}) ::close(fd);
}

// The built executable, started as the desktop starts the scheme's handler.
class CallbackProcessTest : public ::testing::Test {
 protected:
  int run(const QString& url) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the child's default socket at this folder, where the test's listener uses the name
    // "korvel-signin".
    environment.insert("XDG_RUNTIME_DIR", temp.path());
    // Without a display a window could not open: the hand-off must not try.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + "/../Korvel", {kSignInCallbackOption, url});
    EXPECT_TRUE(process.waitForStarted());
    QElapsedTimer elapsed;
    elapsed.start();
    // The listener answering the child may live on this thread, so events are processed between
    // short waits of 5 ms. One long wait would leave both processes waiting for each other.
    while (process.state() != QProcess::NotRunning && elapsed.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      process.waitForFinished(5);
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return process.exitCode();
  }
  QTemporaryDir temp;
};

TEST_F(CallbackProcessTest, DeliversTheUrlToTheRunningKorvelOrExitsOneWithNobodyListening) {
  ASSERT_TRUE(temp.isValid());
  // Runs before any listener exists, to see the failure code first; the same command exits with 0
  // once the listener below accepts the address.
  EXPECT_EQ(run("korvel.account://signin/complete?state=abc&code=xyz"), 1);

  std::vector<QUrl> received;
  SignInCallbackListener listener(temp.filePath("korvel-signin"), [&](const QUrl& url) {
    received.push_back(url);
    return true;
  });
  ASSERT_TRUE(listener.listen());
  EXPECT_EQ(run("korvel.account://signin/complete?state=abc&code=xyz"), 0);
  ASSERT_EQ(received.size(), 1u);
  // QProcess passes the address as one argument without a shell, so the "&" reaches the listener
  // unchanged.
  EXPECT_EQ(received[0].toString(), "korvel.account://signin/complete?state=abc&code=xyz");
}

}  // namespace
}  // namespace korvel
