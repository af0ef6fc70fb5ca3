// The NAS sign-in page's state over an in-memory DNS-SD and stand-ins for the NAS: what is
// selected as servers are found, the reconnection with the remembered record, the sign-in, the
// connection file and the code for another device. Nothing here reaches a network.
#include "linked_library/nas_sign_in_page.h"

#include "base/api_exception.h"
#include "linked_library/nas_login_client.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace korvel {
namespace {

using testing::runTask;
using testing::spinUntil;
namespace t = nas_page_texts;

// Parentheses matter: they give 64 copies of the letter, while braces would give a string of two
// characters.
const std::string kFp(64, 'a');
const std::string kOtherFp(64, 'b');

// A whole connection record, as NasConnection::parse takes it. The id stays "nas-0001" whatever
// the base, so tests tell servers apart by base and fingerprint.
Json recordAt(const std::string& base, const std::string& fp = kFp) {
  return Json{{"schema", 1}, {"kind", "nas"}, {"id", "nas-0001"}, {"name", "Attic"},
              {"base", base},  {"fp", fp},      {"token", std::string(43, 'T')}};
}

DnsSdService advertised(const std::string& id, const std::string& fp, const QString& address, const QString& name) {
  DnsSdService s;
  s.name = name;
  s.type = QString::fromLatin1(kKorvelServiceType);
  s.port = 8789;
  s.txt = {{"id", QString::fromStdString(id)}, {"fp", QString::fromStdString(fp)}, {"kind", "nas"}};
  s.addresses = {address};
  return s;
}

// Stands in for the remembered connection in the keychain. Tests set its fields before the page
// opens, since the page reads it as it starts.
class RememberingStore final : public NasConnectionStore {
 public:
  std::optional<Json> stored;
  bool unreadable = false;
  Task<std::shared_ptr<NasConnection>> remembered() override {
    // The function is a coroutine, so this throw goes to the task and is met where the page awaits
    // it, as a locked keychain would be.
    if (unreadable) throw std::runtime_error("locked");
    co_return stored ? NasConnection::parse(*stored) : nullptr;
  }
};

// The page with its surroundings. A test first sets what is stored and advertised, then calls
// open(), acts on the page, and calls settle() before it looks at the result.
struct Page {
  testing::FakeClock clock;
  // Refers to the clock above and must come after it. Both are declared before the page, so they
  // outlive it.
  testing::ScopedAppClock scoped{clock};
  testing::ScopedMemoryPlatform platform;
  std::shared_ptr<RememberingStore> store = std::make_shared<RememberingStore>();
  std::vector<std::string> verified;  // bases
  std::vector<std::string> logins;    // "code|name"
  std::optional<std::string> verifyFailure;
  std::shared_ptr<NasSignInPage> page;
  int done = 0;

  void open(std::shared_ptr<NasConnection> current = nullptr, bool realLogin = false) {
    NasSignInServices services;
    services.store = store;
    services.dnsSd = platform.dnsSd;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine: the
    // failure then comes through the task and not out of the call itself.
    services.identify = [](std::string address) -> Task<NearbyMac> {
      throw ApiException("No NAS answers at " + address + ".");
      co_return NearbyMac();
    };
    services.verify = [this](std::shared_ptr<NasConnection> record) -> Task<Json> {
      // Noted before the failure below, so a refused attempt is counted too.
      verified.push_back(record->base());
      if (verifyFailure) throw ApiException(*verifyFailure);
      co_return Json::object();
    };
    // With realLogin the service keeps the value it was built with, and the page meets the
    // client's own check of the code.
    if (!realLogin)
      services.login = [this](NearbyMac nas, std::string code, std::string name) -> Task<std::shared_ptr<NasConnection>> {
        logins.push_back(code + "|" + name);
        // The record takes the address and fingerprint of the server the page passed, which is how
        // a test sees which card was signed in to.
        co_return NasConnection::parse(recordAt(nas.base, nas.fp));
      };
    services.setup = [](std::shared_ptr<NasConnection>) -> Task<Json> { co_return Json{{"code", "ABCD-EFGH-JKLM"}}; };
    page = NasSignInPage::create(std::move(current), services);
    // Connected before the start, so that an early signal would be counted as well.
    QObject::connect(page.get(), &NasSignInPage::done, [this] { ++done; });
    runTask(page->start());
    EXPECT_TRUE(page->scanning()) << "a search starts with the page";
    // The clock is a fake one, so the twelve seconds pass at once; the loop then has to run until
    // the page has taken notice.
    clock.advance(std::chrono::seconds(12));  // the search's limit
    spinUntil([&] { return !page->scanning(); });
  }
  ~Page() {
    if (page) page->dispose();
  }
  // Actions on the page return before their work is done. The busy flag falling marks the end, and
  // results are looked at only after it.
  void settle() {
    spinUntil([&] { return !page->busy(); });
  }
  // A key the card does not have gives an empty string.
  QString cardField(int i, const char* key) const { return page->cards().at(i).toMap().value(key).toString(); }
};

TEST(NasSignInPage, ARememberedNasOffTheNetworkIsOfferedForReconnectionAndStaysAfterAFailure) {
  Page p;
  p.store->stored = recordAt("https://10.0.0.7:8789");
  p.verifyFailure = "The NAS could not be verified.";
  p.open();
  EXPECT_TRUE(p.page->cards().isEmpty());
  EXPECT_TRUE(p.page->noneFound());
  EXPECT_EQ(p.page->rememberedCard().value("note").toString(), QStringLiteral("Remembered on this device"));
  EXPECT_EQ(p.page->rememberedCard().value("base").toString(), QStringLiteral("https://10.0.0.7:8789"));
  ASSERT_TRUE(p.page->canReconnect());
  // True asks for the remembered record to be used again, which goes to verify; without it the
  // page signs in with a code.
  p.page->connect(true);
  p.settle();
  EXPECT_EQ(p.page->message(), QStringLiteral("The NAS could not be verified."));
  EXPECT_EQ(p.verified, (std::vector<std::string>{"https://10.0.0.7:8789"}));
  EXPECT_TRUE(p.logins.empty()) << "no code was needed";
  EXPECT_FALSE(p.page->rememberedCard().isEmpty()) << "the card stays";
  EXPECT_EQ(p.done, 0);
}

// Found servers against the remembered one: the same identity at a new address takes the
// selection; another certificate under the same id is a card of its own and takes nothing.
TEST(NasSignInPage, OnlyTheSameIdentityMovesTheSelection) {
  Page p;
  p.store->stored = recordAt("https://10.0.0.7:8789");
  // The first shares the remembered id but not the fingerprint, the second shares both, and the
  // third has the fingerprint under another id.
  p.platform.dnsSd->published[QString::fromLatin1(kKorvelServiceType)] = {
      advertised("nas-0001", kOtherFp, "10.0.0.66", "Impostor"),
      advertised("nas-0001", kFp, "10.0.0.9", "Attic"),
      advertised("mac-0002", kFp, "10.0.0.10", "Desk Mac"),
  };
  p.platform.dnsSd->published[QString::fromLatin1(kKorvelServiceType)][2].txt.erase("kind");  // not a NAS
  p.open();
  ASSERT_EQ(p.page->cards().size(), 2) << "only NAS servers are listed";
  EXPECT_EQ(p.cardField(0, "name"), QStringLiteral("Impostor"));
  // The impostor was advertised first, so neither its place in the list nor its id is enough to be
  // selected.
  EXPECT_FALSE(p.page->cards().at(0).toMap().value("selected").toBool());
  EXPECT_TRUE(p.page->cards().at(1).toMap().value("selected").toBool());
  EXPECT_TRUE(p.page->rememberedCard().isEmpty()) << "the remembered NAS is found";
  ASSERT_TRUE(p.page->canReconnect());

  p.page->connect(true);
  p.settle();
  // The record was remembered at 10.0.0.7. The single entry shows that the old address was not
  // tried first.
  EXPECT_EQ(p.verified, (std::vector<std::string>{"https://10.0.0.9:8789"})) << "reconnected at the found address";
  ASSERT_EQ(p.done, 1);
  EXPECT_EQ(p.page->result()->base(), "https://10.0.0.9:8789");
  EXPECT_EQ(p.page->result()->fp(), kFp);
}

TEST(NasSignInPage, WithoutARememberedNasTheFirstFoundIsSelectedAndSignedInWithTheCode) {
  Page p;
  p.platform.dnsSd->published[QString::fromLatin1(kKorvelServiceType)] = {
      advertised("nas-0001", kFp, "10.0.0.9", "Attic"), advertised("nas-0003", kFp, "10.0.0.11", "Cellar")};
  p.open();
  EXPECT_FALSE(p.page->canReconnect());
  EXPECT_TRUE(p.page->canConnect());
  // The second card is chosen on purpose: the result's address then proves that the choice, and
  // not the first selection, was used.
  p.page->select(1);
  p.page->setCode(QStringLiteral("abcd efgh jkmn"));
  p.page->setDeviceName(QStringLiteral("  Studio laptop  "));
  p.page->submitCode();
  p.settle();
  EXPECT_EQ(p.logins, (std::vector<std::string>{"abcd efgh jkmn|Studio laptop"})) << "the code as typed, the name trimmed";
  ASSERT_EQ(p.done, 1);
  EXPECT_EQ(p.page->result()->base(), "https://10.0.0.11:8789");
}

TEST(NasSignInPage, RefusalsLeaveThePageAsItWasAndSendNothing) {
  {
    SCOPED_TRACE("nothing selected");
    Page p;
    p.open();
    EXPECT_FALSE(p.page->canConnect());
    // The same state gets two answers: Enter in the code field is ignored, while the button's
    // connect() says what is missing.
    p.page->submitCode();
    p.settle();
    EXPECT_TRUE(p.page->message().isEmpty()) << "Enter does nothing";
    p.page->connect();
    p.settle();
    EXPECT_EQ(p.page->message(), QString::fromLatin1(t::kSelectFirst));
    EXPECT_TRUE(p.logins.empty());
  }
  {
    SCOPED_TRACE("an empty code");
    Page p;
    p.platform.dnsSd->published[QString::fromLatin1(kKorvelServiceType)] = {advertised("nas-0001", kFp, "10.0.0.9", "Attic")};
    p.open(nullptr, /*realLogin=*/true);
    p.page->connect();
    p.settle();
    EXPECT_EQ(p.page->message(), QString::fromLatin1(nas_login_texts::kEnterCode));
    EXPECT_EQ(p.done, 0);
  }
  {
    SCOPED_TRACE("a locked keychain");
    Page p;
    // The message is there once the page has opened, with no action by the user.
    p.store->unreadable = true;
    p.open();
    EXPECT_EQ(p.page->message(), QString::fromLatin1(t::kUnlock));
  }
  {
    SCOPED_TRACE("an address nothing answers at");
    Page p;
    p.open();
    p.page->setAddress(QStringLiteral("10.0.0.40"));
    p.page->findAtAddress();
    p.settle();
    EXPECT_EQ(p.page->message(), QStringLiteral("No NAS answers at 10.0.0.40."));
  }
}

TEST(NasSignInPage, AConnectionFileIsReadOnlyWhenSmallAndAChooserClosedSaysNothing) {
  QTemporaryDir dir;
  // The QFile closes as the lambda returns, which writes out what it still buffers before the page
  // reads the file.
  const auto file = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  struct Case {
    const char* name;
    QString path;
    QString message;
    int done;
  };
  // The large file holds 20 * 1024 = 20480 spaces, which is not JSON either. Getting the size text
  // and not the other one shows that the size is looked at before the content.
  const std::vector<Case> cases = {
      {"chooser cancelled", QString(), QString(), 0},
      {"20 KB", file("big.json", QByteArray(20 * 1024, ' ')), QString::fromLatin1(t::kSmallFile), 0},
      {"not JSON", file("text.json", "NAS"), QString::fromLatin1(t::kUnreachable), 0},
      {"a NAS file", file("NAS.connection.json", QByteArray::fromStdString(recordAt("https://10.0.0.7:8789").dump())),
       QString(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    p.open();
    p.page->importFile();
    ASSERT_TRUE(p.page->choosingFile());
    // An empty path is how a cancelled chooser reports itself; it ends the choice without a
    // message.
    p.page->fileChosen(c.path);
    p.settle();
    EXPECT_EQ(p.page->message(), c.message);
    EXPECT_EQ(p.done, c.done);
    // The expected count of completions serves here too: 1 for the complete record, 0 for the
    // other rows.
    EXPECT_EQ(p.verified.size(), std::size_t(c.done)) << "only a whole record is verified";
  }
}

TEST(NasSignInPage, TheCodeForAnotherDeviceKeepsThePageBusyUntilItsDialogCloses) {
  Page without;
  without.open();
  EXPECT_FALSE(without.page->offersCode());

  Page p;
  p.open(NasConnection::parse(recordAt("https://10.0.0.7:8789")));
  ASSERT_TRUE(p.page->offersCode());
  p.page->showCode();
  // Not settle(): the page stays busy while the code is shown, so waiting for it to be idle would
  // not end before closeCode().
  ASSERT_TRUE(spinUntil([&] { return !p.page->setupCode().isEmpty(); }));
  EXPECT_EQ(p.page->setupCode(), QStringLiteral("ABCD-EFGH-JKLM"));
  EXPECT_TRUE(p.page->busy());
  p.page->closeCode();
  p.settle();
  EXPECT_FALSE(p.page->busy());
  EXPECT_TRUE(p.page->setupCode().isEmpty());
}

}  // namespace
}  // namespace korvel
