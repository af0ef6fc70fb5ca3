// The entry and account screens drawn offscreen over a fake session, looked at as PNGs, and the
// wall's cards moving without items being made or destroyed.
#include "cloud/account_gate.h"
#include "cloud/account_page.h"
#include "cloud/account_pages.h"
#include "cloud/sign_in_page.h"
#include "cloud/ui/velto_wall.h"

#include "support/async.h"
#include "support/fake_account.h"
#include "support/render.h"

#include <QAccessible>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::FakeAccount;

// Two renders of one size compared at an eighth of it: the largest channel difference of a pixel
// and the mean over all of them.
struct EighthDifference {
  int worst = 0;
  double mean = 0;
};
// Smooth scaling averages blocks of about 8 by 8 pixels, so a one-pixel shift of an edge nearly
// disappears while a misplaced card still fills many blocks. QSize rounds the division: 700x850
// becomes 88x106.
EighthDifference eighthDifference(const QImage& first, const QImage& second, QSize size) {
  const QSize small = size / 8;
  const QImage a = first.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage b = second.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EighthDifference out;
  double total = 0;
  for (int y = 0; y < small.height(); ++y)
    for (int x = 0; x < small.width(); ++x) {
      const QRgb s = a.pixel(x, y), m = b.pixel(x, y);
      // A pixel counts by its worst channel: (10, 20, 30) against (14, 20, 21) gives 9, not the
      // sum 13.
      const int d = std::max({std::abs(qRed(s) - qRed(m)), std::abs(qGreen(s) - qGreen(m)), std::abs(qBlue(s) - qBlue(m))});
      out.worst = std::max(out.worst, d);
      total += d;
    }
  out.mean = total / (small.width() * small.height());
  return out;
}

// Loads one QML file into a real window, with its state objects handed in as initial properties.
// QML warnings are gathered for the whole life of the view and fail the test in the destructor, so
// a broken binding is noticed even where no expectation looks at it.
struct View {
  View(const QString& file, QSize size, const QVariantMap& properties) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Connected before the component is created, so that warnings from its first bindings are
    // caught as well.
    QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
      for (const auto& e : list) warnings << e.toString();
    });
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/") + file));
    // A constructor cannot use ASSERT, so a load failure is recorded here and root stays null.
    // That is why tests check view.root before they touch any item.
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return;
    }
    // Initial properties are set before the bindings are first evaluated, which required
    // properties need.
    root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    window.resize(size);
    window.setColor(QColor(0x0b, 0x0b, 0x0f));
    // This sets only the visual parent. The unique_ptr goes on owning the item, so the window does
    // not delete it.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size));
    window.show();
    testing::processEvents();
  }
  ~View() {
    // The items go while the engine and window still live, and before the warnings are checked, so
    // that warnings raised by their destruction count too.
    covering.reset();
    if (root) root->setParentItem(nullptr);
    root.reset();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
  }
  // Searches depth first through the visual children, which include items made by loaders and
  // delegates. Hidden items are found too, so a non-null result says nothing about visibility. The
  // starting item itself is not tested, and null means no match.
  static QQuickItem* find(QQuickItem* under, const QString& name) {
    for (QQuickItem* c : under->childItems()) {
      if (c->objectName() == name) return c;
      if (QQuickItem* f = find(c, name)) return f;
    }
    return nullptr;
  }
  QQuickItem* item(const char* name) const { return find(root.get(), QString::fromUtf8(name)); }
  void save(const std::string& name) {
    testing::spin(420);  // entrances end
    testing::savePng(testing::renderWindow(window), QString::fromStdString(name));
  }
  int itemCount() const { return int(window.contentItem()->findChildren<QQuickItem*>().size()); }
  // A rectangle stacked above the view, over the whole window unless `look` sizes it, as the home
  // stands over the entry screens.
  void cover(bool on, const char* look) {
    if (!on) {
      covering.reset();
      return;
    }
    QQmlComponent component(&engine);
    // The look is pasted in as QML source, so it may hold several properties separated by
    // semicolons, such as "color: \"#FFF8F4\"; radius: 20".
    component.setData(QByteArray("import QtQuick\nRectangle { ") + look + " }", QUrl());
    covering.reset(qobject_cast<QQuickItem*>(component.create()));
    covering->setParentItem(window.contentItem());
    // The view's root stands at the default z of 0, so 1 puts the rectangle above it whatever the
    // order of the children.
    covering->setZ(1);
    // A Rectangle without a size has width 0, which is how a look that sets its own width is told
    // from one that should fill the window.
    if (covering->width() == 0) covering->setSize(window.contentItem()->size());
  }

  // Declared first and so destroyed after the window and the items that were created from it.
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickItem> covering;
  QStringList warnings;
};

// The fixed seed makes each call choose the same layout, so pictures and measurements can be
// compared between runs.
std::shared_ptr<const VeltoLayout> seededLayout() {
  auto random = veltoRandom(5);
  return std::make_shared<const VeltoLayout>(VeltoLayout::choose(*random, std::nullopt));
}

// Returns the deck's address so that a deck can be filled inside a property list, as the views
// below do.
VeltoDeck* seeded(VeltoDeck& deck) {
  deck.setLayout(seededLayout(), 0);
  return &deck;
}

// The sign-in page over its state and a seeded wall.
struct SignInView {
  SignInView(FakeAccount& session, int width)
      : page(&session),
        view(QStringLiteral("CloudSignInPage.qml"), QSize(width, 850),
             {{QStringLiteral("page"), QVariant::fromValue<QObject*>(&page)},
              {QStringLiteral("deck"), QVariant::fromValue(seeded(deck))}}) {}
  // The order of these members matters: the view's properties point at the page and the deck, so
  // both are built before it and destroyed after it.
  SignInPageState page;
  VeltoDeck deck;
  View view;
};

TEST(EntryScreens, TheWelcomeWallMovesItsCardsWithoutMakingItems) {
  // 779 and 780 stand on either side of the switch to two columns. At 780 the panel is 0.49 * 780
  // = 382.2 wide and the wall 397.8. At 1180 the share would be 578.2, so the cap of 480 applies
  // and the wall gets 700.
  for (int width : {779, 780, 1180}) {
    SCOPED_TRACE(width);
    FakeAccount session;
    SignInView screen(session, width);
    View& view = screen.view;
    ASSERT_TRUE(view.root);
    auto* wall = qobject_cast<VeltoWallItem*>(view.item("veltoWall"));
    ASSERT_TRUE(wall);
    QQuickItem* panel = view.item("welcomePanel");
    if (width >= 780) {
      EXPECT_NEAR(panel->width(), std::min(0.49 * width, 480.0), 1e-9);
      EXPECT_NEAR(wall->width(), width - panel->width(), 1e-9) << "the wall stops at the panel";
    } else {
      EXPECT_EQ(panel->width(), width);
      EXPECT_EQ(wall->width(), width) << "full-bleed wall, the panel at the bottom";
    }
    // With its own motion off, only setClock() and tick() move the wall, which keeps the picture
    // and the counts below independent of real time.
    wall->setMoving(false);
    wall->setClock(0.1);
    view.save("velto-welcome-" + std::to_string(width) + ".png");

    const int items = view.itemCount();
    // Taken after save() has rendered once, so the first build of the cards is already in the
    // number and any later rise is a rebuild.
    const int builds = wall->nodeBuilds();
    for (int i = 0; i < 100; ++i) {
      wall->tick(1.0);
      testing::renderWindow(view.window);
    }
    EXPECT_EQ(view.itemCount(), items) << "no item is made or destroyed per frame";
    EXPECT_EQ(wall->nodeBuilds(), builds) << "the cards are built once per layout";
    // Some cards must be painted, but the bound of 35 holds the wall to a limited number per
    // frame.
    EXPECT_GT(wall->paintedCards(), 0);
    EXPECT_LT(wall->paintedCards(), 35);
  }
}

// Nobody sees the wall: it is paused, hidden, or its window is: the clock stands and no frame is asked
// for; shown again, it goes on from where it stood.
TEST(EntryScreens, TheWallAsksForNoFramesWhileNobodySeesIt) {
  struct Case {
    const char* name;
    // Called with true to put the wall out of sight and with false to undo it, so that one
    // sequence of checks serves all the cases.
    std::function<void(View&, bool)> hide;
  };
  const std::vector<Case> cases = {
      {"paused", [](View& v, bool on) { v.root->setProperty("motionPaused", on); }},
      {"the welcome hidden", [](View& v, bool on) { v.root->setVisible(!on); }},
      {"the window hidden", [](View& v, bool on) { on ? v.window.hide() : v.window.show(); }},
      {"the window minimised", [](View& v, bool on) { on ? v.window.showMinimized() : v.window.showNormal(); }},
      {"the home over it", [](View& v, bool on) { v.cover(on, "color: \"#FFF8F4\""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VeltoDeck deck;
    View view(QStringLiteral("VeltoWelcome.qml"), QSize(1180, 850),
              {{QStringLiteral("deck"), QVariant::fromValue(seeded(deck))}});
    ASSERT_TRUE(view.root);
    auto* wall = qobject_cast<VeltoWallItem*>(view.item("veltoWall"));
    ASSERT_TRUE(wall);
    int frames = 0;
    // frameSwapped is emitted for frames that were really presented, so the count shows whether
    // the window is kept drawing and not merely whether the clock moves.
    QObject::connect(&view.window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    testing::spin(200);
    EXPECT_TRUE(wall->animating());
    EXPECT_GT(frames, 3) << "the moving wall asks for frames";

    c.hide(view, true);
    // Frames already asked for get 50 ms to drain. The count is reset only after that, so the zero
    // below is about new requests.
    testing::spin(50);
    EXPECT_FALSE(wall->animating());
    const double stood = wall->clock();
    frames = 0;
    testing::spin(600);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(wall->clock(), stood);

    c.hide(view, false);
    testing::spin(200);
    EXPECT_TRUE(wall->animating());
    EXPECT_GT(wall->clock(), stood);
    // The clock counts in periods, so 0.45 seconds is divided by the period. The wall was shown
    // again for about 200 ms. Had the 600 ms of standing been added, the clock would have moved by
    // at least 0.8 seconds' worth and broken the limit.
    EXPECT_LT(wall->clock() - stood, 0.45 / kVeltoClockPeriodSeconds) << "no jump over the time it stood";
  }
}

// What lets some of the wall show through does not stop it.
TEST(EntryScreens, TheWallKeepsMovingUnderWhatDoesNotHideItWhole) {
  // Each look fails to cover the wall in another way: a half-transparent colour, an opacity below
  // 1, rounded corners that leave gaps, a gradient with a transparent stop, and a size smaller
  // than the window. A check of the covering item's size alone would wrongly stop the wall for the
  // first four.
  for (const char* look : {"color: \"#80FFF8F4\"", "color: \"#FFF8F4\"; opacity: 0.9", "color: \"#FFF8F4\"; radius: 20",
                           "gradient: Gradient { GradientStop { position: 0; color: \"transparent\" } }",
                           "color: \"#FFF8F4\"; width: 300; height: 300"}) {
    SCOPED_TRACE(look);
    VeltoDeck deck;
    View view(QStringLiteral("VeltoWelcome.qml"), QSize(1180, 850),
              {{QStringLiteral("deck"), QVariant::fromValue(seeded(deck))}});
    ASSERT_TRUE(view.root);
    auto* wall = qobject_cast<VeltoWallItem*>(view.item("veltoWall"));
    ASSERT_TRUE(wall);
    view.cover(true, look);
    testing::spin(400);
    EXPECT_TRUE(wall->animating());
  }
}

// The cards drawn once into layers and moved by whole pixels, after seconds of frames, look as the
// cards drawn afresh through their own maps at that moment: seen at an eighth of the size, where a
// pixel's rounding or a smoothed edge vanishes and a card out of place would not.
TEST(EntryScreens, TheLayeredWallShowsTheCardsWhereTheirMapsPutThem) {
  const QSize size(700, 850);
  VeltoDeck deck;
  QQuickWindow window;
  window.resize(size);
  window.setColor(QColor::fromRgba(kVeltoBackground));
  // Lives on the stack although it has a parent. Being declared after the window, it is destroyed
  // first and takes itself out of the content item, so it is not deleted twice.
  VeltoWallItem wall(window.contentItem());
  wall.setSize(QSizeF(size));
  wall.setDeck(seeded(deck));
  wall.setClock(0.3);
  (void)testing::renderWindow(window);
  // 180 ticks of 1/60 second make three seconds of drift, long enough for layers to be moved and
  // drawn again instead of merely shown as first drawn.
  for (int frame = 0; frame < 180; ++frame) {
    wall.tick(1.0 / 60);
    (void)window.grabWindow();
  }
  // Without this the comparison could pass on a wall that did not use layers at all.
  EXPECT_GT(wall.layerDraws(), 0);
  EXPECT_LT(wall.freshLayers(), wall.layerDraws()) << "a card drawn again takes the image of a layer let go";
  const QImage shown = window.grabWindow().convertToFormat(QImage::Format_RGB32);

  QImage meant(size, QImage::Format_RGB32);
  meant.fill(QColor::fromRgba(kVeltoBackground));
  {
    QPainter p(&meant);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Uses the wall's clock as it stands after the last tick, so the expected picture is of the
    // same moment as the grabbed one.
    const VeltoWall cards = veltoWall(*deck.layout(), size.width(), size.height(), wall.clock(), deck.start);
    // Rounded up so that the sample has a pixel for the fractional edge of a card. It is then
    // drawn into the exact, unrounded rectangle.
    const QSize pixels(int(std::ceil(cards.cardWidth)), int(std::ceil(cards.cardHeight)));
    for (const VeltoCard& card : cards.cards) {
      // setTransform replaces the previous card's map instead of adding to it, so every card is
      // drawn from its own origin at (0, 0).
      p.setTransform(veltoFlatTransform(card.transform, cards.cardWidth, cards.cardHeight).toTransform());
      p.drawImage(QRectF(0, 0, cards.cardWidth, cards.cardHeight),
                  veltoSampleImage(card.sample, pixels, QColor::fromRgba(kVeltoBackground)));
    }
  }
  testing::savePng(shown, QStringLiteral("velto-wall-layered.png"));
  testing::savePng(meant, QStringLiteral("velto-wall-meant.png"));
  const EighthDifference difference = eighthDifference(shown, meant, size);
  // The two limits catch different faults: the worst value finds a single card out of place, which
  // the mean would dilute, and the mean finds a slight error spread over the whole wall.
  EXPECT_LT(difference.worst, 48) << "no card stands apart from its place";
  EXPECT_LT(difference.mean, 3.0);
  testing::releaseWindowContent(window);
}

// The full-HD wall at its own frame rate shows, at any moment, what it showed at 60 frames a second.
TEST(EntryScreens, TheWallAtItsOwnRateShowsWhatItShowedAtSixtyFramesASecond) {
  const QSize size(1440, 1080);
  VeltoDeck deck;
  // The wall is declared after the window and is therefore destroyed before it.
  struct Shown {
    QQuickWindow window;
    std::unique_ptr<VeltoWallItem> wall;
  };
  // Plays the same stretch of the wall in steps of the given length, grabbing the window after
  // each one, since the layers are kept or redrawn as frames are drawn. The frame history is thus
  // the one difference between two runs.
  auto run = [&](Shown& shown, double seconds, double frame) {
    shown.window.resize(size);
    shown.window.setColor(QColor::fromRgba(kVeltoBackground));
    shown.wall = std::make_unique<VeltoWallItem>(shown.window.contentItem());
    shown.wall->setSize(QSizeF(size));
    shown.wall->setDeck(&deck);
    shown.wall->setClock(0.2);
    (void)testing::renderWindow(shown.window);
    // The number of steps is rounded, so the ticks may not add up to the asked time: 3 seconds in
    // steps of 33 ms give 91 steps, or 3.003 seconds.
    for (int i = 0; i < int(std::lround(seconds / frame)); ++i) {
      shown.wall->tick(frame);
      (void)shown.window.grabWindow();
    }
    // Puts both runs at exactly the same moment before the last grab, which removes the rounding
    // of the steps and any error summed up by the ticks.
    shown.wall->setClock(0.2 + seconds / kVeltoClockPeriodSeconds);
    return shown.window.grabWindow().convertToFormat(QImage::Format_RGB32);
  };
  seeded(deck);
  Shown fast, own;
  const QImage sixty = run(fast, 3, 1.0 / 60);
  // The interval is read from the wall that ran at 60 frames and then sets the step of the second
  // run, so the test follows the layout's speed instead of fixing a rate.
  const int ms = fast.wall->frameIntervalMs();  // what the software-drawn wall takes for its timer
  EXPECT_EQ(ms, veltoFrameIntervalMs(*deck.layout(), size.width(), size.height()));
  EXPECT_GT(ms, 16) << "the full-HD wall drifts slowly enough for fewer frames";
  const QImage slower = run(own, 3, ms / 1000.0);
  testing::savePng(sixty, QStringLiteral("velto-wall-60fps.png"));
  testing::savePng(slower, QStringLiteral("velto-wall-own-rate.png"));
  // The comparison reads both images by the same coordinates, so a difference in size has to end
  // the test here.
  ASSERT_EQ(sixty.size(), slower.size());
  const EighthDifference difference = eighthDifference(sixty, slower, size);
  // A layer stands up to its redraw's drift limit off its card, at the corners, so two walls with
  // different frame histories can differ there by a few pixels; a card elsewhere would differ wholly.
  EXPECT_LT(difference.worst, 96) << "no card stands elsewhere";
  EXPECT_LT(difference.mean, 1.5) << "worst " << difference.worst;
  for (Shown* s : {&fast, &own}) testing::releaseWindowContent(s->window);
}

// The step that leaves fades out under the one that enters, taking no input, and is gone after.
TEST(EntryScreens, TheLeavingStepFadesUnderTheEnteringOne) {
  FakeAccount session;
  SignInView screen(session, 420);
  View& view = screen.view;
  SignInPageState& page = screen.page;
  ASSERT_TRUE(view.root);
  // The welcome's own entrance has to end first. Otherwise the state seen below could belong to
  // that entrance and not to the leaving.
  testing::spin(420);
  ASSERT_TRUE(view.item("welcomePanel"));
  EXPECT_TRUE(view.item("welcomePanel")->isEnabled());
  page.show(EntryStep::login);
  // Short enough to stop in the middle of the transition, when both steps exist at once.
  testing::spin(30);
  QQuickItem* leaving = view.item("welcomePanel");
  ASSERT_TRUE(leaving) << "the welcome is still there while it leaves";
  EXPECT_FALSE(leaving->isEnabled());
  // The leaving flag and the stacking order belong to the slot, the ancestor that sits directly
  // under the root. The loop below climbs from the panel until it reaches it, and the entering
  // step is treated alike.
  QQuickItem* leavingSlot = leaving->parentItem();
  while (leavingSlot->parentItem() != view.root.get()) leavingSlot = leavingSlot->parentItem();
  EXPECT_TRUE(leavingSlot->property("leaving").toBool());
  EXPECT_EQ(leavingSlot->z(), 0);
  ASSERT_TRUE(view.item("enter-demo-showcase"));
  QQuickItem* enteringSlot = view.item("enter-demo-showcase");
  while (enteringSlot->parentItem() != view.root.get()) enteringSlot = enteringSlot->parentItem();
  EXPECT_GT(enteringSlot->z(), leavingSlot->z()) << "stacked under the entering step";
  testing::savePng(testing::renderWindow(view.window), QStringLiteral("sign-in-leaving.png"));
  view.save("sign-in-left.png");  // spins past both transitions
  // The finished step must be gone from the item tree, not just transparent, or it would still be
  // found by name.
  EXPECT_FALSE(view.item("welcomePanel"));
  EXPECT_DOUBLE_EQ(enteringSlot->opacity(), 1.0);
}

TEST(EntryScreens, SignInStepsAndTheGateScreens) {
  FakeAccount session;
  session.previousMac_ = true;
  {
    SignInView screen(session, 420);
    View& view = screen.view;
    SignInPageState& page = screen.page;
    ASSERT_TRUE(view.root);
    page.show(EntryStep::login);
    page.setProperty("username", QStringLiteral("ana"));  // as the field writes it
    view.save("sign-in-login.png");
    EXPECT_TRUE(view.item("enter-demo-showcase")->isVisible());
    page.show(EntryStep::register_);
    page.email = "ana@example.com";
    page.password = "short";
    page.setTermsAccepted(true);
    page.submit();
    view.save("sign-in-register.png");
    // The button is still found here, so on this step it is hidden and not removed. A missing item
    // would crash the line instead of failing it.
    EXPECT_FALSE(view.item("enter-demo-showcase")->isVisible());
    page.show(EntryStep::login);
    page.show(EntryStep::link);
    view.save("sign-in-link.png");
    // Escape goes back one step off the welcome screen.
    view.root->forceActiveFocus();
    // The key is sent to the window, which passes it to the item with active focus. Without the
    // focus forced above, the page might not receive it.
    QTest::keyClick(&view.window, Qt::Key_Escape);
    EXPECT_EQ(page.step(), EntryStep::login);
  }
  {
    FakeAccount restoring;
    // Holds the restore open so that the gate stays on its opening screen long enough to be drawn.
    restoring.hold = true;
    AccountGateState gate(&restoring, false);
    gate.start();
    View view(QStringLiteral("CloudAccountGate.qml"), QSize(780, 850),
              {{QStringLiteral("gate"), QVariant::fromValue<QObject*>(&gate)}});
    ASSERT_TRUE(view.root);
    view.save("gate-opening.png");
    // Set before release(), so that the held restore ends with this error. A failed restore has to
    // lead to the unlock screen.
    restoring.failure = std::make_exception_ptr(std::runtime_error("keychain"));
    restoring.release();
    testing::processEvents();
    ASSERT_EQ(gate.screen(), GateScreen::Unlock);
    view.save("gate-unlock.png");
  }
}

TEST(EntryScreens, TermsAdmissionAndPageHeights) {
  FakeAccount session;
  session.name_ = "Ana";
  session.accountId_ = "a1";
  session.token_ = "t";
  // The accept button belongs to the known version of the terms alone. With any other version the
  // page must still open, but without offering to accept.
  for (const char* version : {kKnownTermsVersion, "2027-02-01.1"}) {
    session.application_ = Json{{"status", "terms"}, {"version", version}};
    TermsPageState page(&session);
    View view(QStringLiteral("CloudTermsPage.qml"), QSize(780, 850),
              {{QStringLiteral("page"), QVariant::fromValue<QObject*>(&page)}});
    ASSERT_TRUE(view.root);
    // Compared as strings because two const char pointers would compare addresses and not text.
    EXPECT_EQ(view.item("acceptTerms")->isVisible(), std::string(version) == kKnownTermsVersion);
    view.save(std::string("terms-") + (std::string(version) == kKnownTermsVersion ? "known" : "other") + ".png");
  }
  // One entry per face of the application page. The drafts differ only by lookup_status, so they
  // show that the page tells its lookup stages apart within one status.
  const struct {
    const char* name;
    Json application;
  } headers[] = {
      {"username", Json{{"status", "draft"}}},
      {"checking", Json{{"status", "draft"}, {"lookup_status", "checking"}, {"handle", "ana.makes"}}},
      {"found", Json{{"status", "draft"},
                     {"lookup_status", "found"},
                     {"handle", "ana.makes"},
                     {"profile", {{"name", "Ana Makes"}, {"bio", "Lamps and little desk things."}, {"avatar_url", "http://x"}}}}},
      {"not-found", Json{{"status", "draft"}, {"lookup_status", "missing"}, {"handle", "ana.makes"}}},
      {"pending", Json{{"status", "pending"}, {"queue_position", 12}}},
      {"declined", Json{{"status", "declined"}}},
  };
  for (const auto& h : headers) {
    SCOPED_TRACE(h.name);
    // Replaced before the page state is built, so each state starts from its own application and
    // nothing carries over from the entry before.
    session.application_ = h.application;
    AdmissionPageState page(&session);
    View view(QStringLiteral("KorvelApplicationPage.qml"), QSize(780, 850),
              {{QStringLiteral("page"), QVariant::fromValue<QObject*>(&page)}});
    ASSERT_TRUE(view.root);
    view.save(std::string("admission-") + h.name + ".png");
  }
  for (int height : {540, 750}) {
    session.application_ = Json{{"status", "pending"}, {"queue_position", 3}};
    AdmissionPageState page(&session);
    View view(QStringLiteral("KorvelApplicationPage.qml"), QSize(420, height),
              {{QStringLiteral("page"), QVariant::fromValue<QObject*>(&page)}});
    ASSERT_TRUE(view.root);
    // At 540 the title takes the small size of 27 pixels and at 750 the large one of 34.
    EXPECT_EQ(view.item("veltoTitle")->property("font").value<QFont>().pixelSize(), height <= 540 ? 27 : 34);
    view.save("velto-page-" + std::to_string(height) + ".png");
  }
}

TEST(EntryScreens, CreditBadgeAndConnectionSheet) {
  FakeAccount session;
  session.credits_ = 240;
  // One peer has only a name and the other only an id, so the sheet is drawn with both kinds of
  // incomplete entry.
  session.peers_ = Json::array({Json{{"name", "Studio MacBook"}}, Json{{"id", "p2"}}});
  // Shared by both views below: the badge part puts the session offline, and the sheet then opens
  // in that state.
  CloudStatusState status(&session);
  {
    View view(QStringLiteral("CloudCreditBadge.qml"), QSize(120, 40),
              {{QStringLiteral("status"), QVariant::fromValue<QObject*>(&status)}});
    ASSERT_TRUE(view.root);
    view.save("credit-badge-online.png");
    session.online_ = false;
    session.credits_ = 180;
    // The fake's fields are written directly and announce nothing, so the signal has to be sent by
    // hand before the views can follow.
    Q_EMIT session.changed();
    EXPECT_EQ(view.item("creditBalance")->property("text").toString(), "180");
    view.save("credit-badge-offline.png");
  }
  {
    View view(QStringLiteral("CloudStatusSheet.qml"), QSize(680, 560),
              {{QStringLiteral("status"), QVariant::fromValue<QObject*>(&status)}});
    ASSERT_TRUE(view.root);
    EXPECT_EQ(view.item("serverLine")->property("text").toString(), "Server temporarily unavailable");
    view.save("cloud-status-sheet.png");
    // This is the first call recorded on the session, so it also shows that the badge asked for
    // nothing before.
    EXPECT_EQ(session.calls.front(), "peers") << "the device list loads when the sheet opens";
  }
}

// The account page's forms, its cloud generation dialog and the empty cloud photos page, without
// a server: what they show comes from their states alone.
TEST(EntryScreens, AccountPageFormsBetaDialogAndEmptyPhotos) {
  AccountPageOptions options;
  options.origin = "https://account.korvel.app";
  AccountPageState page(std::move(options));
  {
    View view(QStringLiteral("CloudAccountPage.qml"), QSize(520, 900),
              {{QStringLiteral("page"), QVariant::fromValue<QObject*>(&page)}});
    ASSERT_TRUE(view.root);
    view.save("account-page-sign-in.png");
    page.username = QStringLiteral("mara");
    page.switchForm();
    // The username was assigned as a plain member, so the signal is what tells the bindings to
    // read the fields again.
    Q_EMIT page.fieldsChanged();
    EXPECT_EQ(view.item("account-primary")->property("text").toString(), "Create account");
    EXPECT_FALSE(view.item("account-primary")->isEnabled()) << "not before the terms are accepted";
    EXPECT_TRUE(view.item("account-email")->isVisible());
    view.save("account-page-register.png");
    // The username is filled in while the email and password are not, so accepting the terms is
    // the one thing that enables the button here.
    page.setTermsAccepted(true);
    EXPECT_TRUE(view.item("account-primary")->isEnabled());
  }
  {
    View view(QStringLiteral("CloudGenerationDialog.qml"), QSize(560, 620),
              {{QStringLiteral("page"), QVariant::fromValue<QObject*>(&page)},
               {QStringLiteral("allowanceLine"), QStringLiteral("2 paid-job allowances")},
               {QStringLiteral("jobs"), QStringList{QStringLiteral("running \u00b7 3/7 photos \u00b7 Canvas tote")}},
               {QStringLiteral("canRequest"), true},
               {QStringLiteral("note"), QStringLiteral("Generating seven photos with text and arrows uses one paid-job allowance.")}});
    ASSERT_TRUE(view.root);
    EXPECT_TRUE(view.item("betaUse")->isVisible());
    view.save("account-page-cloud-generation.png");
  }
  {
    CloudPhotosModel photos("https://account.korvel.app", nullptr, "tok", Json::array());
    View view(QStringLiteral("CloudPhotosPage.qml"), QSize(520, 600),
              {{QStringLiteral("photos"), QVariant::fromValue<QObject*>(&photos)}});
    ASSERT_TRUE(view.root);
    EXPECT_TRUE(view.item("cloudPhotosEmpty")->isVisible());
    view.save("account-page-photos-empty.png");
  }
}

// The cloud photos page over more photos than a screen holds, scrolled a screen a step and in
// between: every tile, told apart by where it stands in the page's columns, shows its own photo
// where it was read, the waiting tile where it is still read and the broken icon where its read
// failed, never the photo its cell had before; a photo read while shown appears, and a tap on a
// reused tile opens the photo it shows.
TEST(EntryScreens, CloudPhotoTilesShowTheirOwnPhotoAsTheyScroll) {
  constexpr int kPhotos = 90;
  // Neighbouring photos stand 23 degrees of hue apart, far more than the tolerance of near(), so a
  // tile showing the photo next to its own is noticed.
  const auto colourOf = [](int i) { return QColor::fromHsv((i * 23) % 360, 200, 220); };
  const auto broken = [](int i) { return i % 7 == 3; };
  std::vector<bool> done(kPhotos);
  // A photo is still waiting when it is neither broken nor read. Photo 4 counts as waiting until
  // the test reads it by hand, while photo 3 is broken from the start.
  const auto reading = [&](int i) { return !broken(i) && !done[std::size_t(i)]; };
  Json list = Json::array();
  for (int i = 0; i < kPhotos; ++i) list.push_back(Json{{"id", "ph_" + std::to_string(i)}, {"caption", "Photo " + std::to_string(i)}});
  CloudPhotosModel photos("https://account.korvel.app", nullptr, "tok", list);
  // A read as a decode ends it: the tile at the pixels asked, its corners rounded.
  const auto read = [&](int i, QSize pixels = QSize(350, 500)) {
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(colourOf(i));
    // Recorded together with the delivery, so that the colour expected by check() changes at the
    // same time as the model.
    done[std::size_t(i)] = true;
    photos.photoRead(std::size_t(i), cloudTileOf(image, pixels, photos.tileCorner()));
  };
  // The tiles' reads end as they start; every fifth never ends.
  int reads = 0;
  // Stands in for the asynchronous reads and answers inside the call, which leaves no timing to
  // wait for. Being broken is tested first: photo 24 fits both rules (24 % 7 = 3 and 24 % 5 = 4)
  // and fails instead of waiting forever.
  photos.readTile = [&](std::size_t index, QSize pixels) {
    ++reads;
    const int i = int(index);
    if (broken(i)) photos.photoRead(index, QImage());
    else if (i % 5 != 4) read(i, pixels);
  };
  int opened = -1;
  photos.showPhoto = [&](int index) { opened = index; };
  View view(QStringLiteral("CloudPhotosPage.qml"), QSize(520, 600), {{QStringLiteral("photos"), QVariant::fromValue<QObject*>(&photos)}});
  ASSERT_TRUE(view.root);
  QQuickItem* grid = view.item("cloudPhotosGrid");
  ASSERT_TRUE(grid);
  const int columns = view.root->property("columns").toInt();
  const double tileWidth = view.root->property("tileWidth").toDouble();
  ASSERT_EQ(columns, 3);
  ASSERT_LE(tileWidth, 190);
  // The tiles keep the 7:10 shape of the 350x500 reads, with a gap of 6: a tile 168 wide would be
  // 240 high and its cell 246.
  const double cellHeight = tileWidth / 0.7 + 6;
  // Scrolling moves this item inside the grid, so positions measured in it stay the same and can
  // be turned into a row and a column.
  auto* content = grid->property("contentItem").value<QQuickItem*>();

  // The tiles on screen, each with the place it stands at.
  struct Shown {
    QQuickItem* photo;
    int place;
    QPoint probe;  // in the window, inside the tile, away from its icon and corners
  };
  const auto shownTiles = [&] {
    std::vector<Shown> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      // An invisible item is skipped with everything below it, which leaves out tiles that are
      // kept but not shown.
      if (!item->isVisible()) return;
      if (item->objectName() == QLatin1String("cloudPhoto")) {
        const QPointF at = item->mapToItem(content, QPointF(0, 0));
        const QPointF probe = item->mapToScene(QPointF(item->width() / 2, 24));
        const QPointF inGrid = grid->mapFromScene(probe);
        // Drops tiles whose probe lies outside the grid's view, such as those built ahead of the
        // scrolling. Their pixel would not be in the frame, or would belong to something else.
        if (inGrid.y() < 0 || inGrid.y() >= grid->height()) return;
        const int column = int(std::lround(at.x() / (tileWidth + 6)));
        EXPECT_NEAR(at.x(), column * (tileWidth + 6), 0.5) << "a tile off its column";
        EXPECT_LT(column, columns);
        // The place comes from geometry alone and not from the tile's own data, so a tile with
        // stale data cannot vouch for itself. Row 2 and column 1 of three columns give place 7.
        out.push_back({item, int(std::lround(at.y() / cellHeight)) * columns + column, probe.toPoint()});
        return;
      }
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(content);
    return out;
  };
  // Allows each channel to be off by up to 11, which leaves room for rounding in scaling and
  // drawing.
  const auto near = [](QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) < 12 && std::abs(qGreen(a) - b.green()) < 12 && std::abs(qBlue(a) - b.blue()) < 12;
  };
  const auto check = [&](double y, const char* shot) {
    SCOPED_TRACE(y);
    grid->setProperty("contentY", y);
    // Jumps one after another move faster than previews follow: the reads wait until it stands.
    ASSERT_TRUE(testing::spinUntil([&] { return !photos.holding(); }));
    const QImage frame = testing::renderWindow(view.window);
    const std::vector<Shown> tiles = shownTiles();
    // Guards against an empty pass: with no tiles found, the loop below would check nothing and
    // still succeed.
    EXPECT_GE(tiles.size(), std::size_t(columns * 2));
    for (const Shown& tile : tiles) {
      SCOPED_TRACE(tile.place);
      ASSERT_LT(tile.place, kPhotos);
      QQuickItem* face = tile.photo->parentItem();
      // The waiting colour is taken from the face's first child and not written down here, so a
      // change of theme does not break the test.
      const QColor waiting = face->childItems().front()->property("color").value<QColor>();
      const QRgb pixel = frame.pixel(tile.probe);
      const bool ready = !broken(tile.place) && !reading(tile.place);
      EXPECT_TRUE(near(pixel, ready ? colourOf(tile.place) : waiting)) << QColor(pixel).name().toStdString();
      EXPECT_EQ(view.find(face, QStringLiteral("cloudPhotoBroken"))->isVisible(), broken(tile.place));
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(face);
      ASSERT_TRUE(accessible);
      // The spoken name has to follow the reuse of a tile just as the picture does.
      EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Photo %1").arg(tile.place));
    }
    if (shot) testing::savePng(frame, QString::fromLatin1(shot));
  };
  // The furthest contentY can go, where the last row stands at the bottom of the grid.
  const double most = grid->property("contentHeight").toDouble() - grid->height();
  EXPECT_LT(reads, kPhotos / 2) << "the first screen and a screen below are read, not every photo";
  // The order mixes single screens, positions within a row, the very end and jumps back up, so
  // cells are reused in both directions and places already seen are shown again.
  for (const double y : {0.0, grid->height(), 130.0, 2 * grid->height() + 75, most, 3 * grid->height(), 0.0})
    check(y, y == 130.0 ? "cloud-photos-mid-scroll.png" : nullptr);

  // A photo read while its tile is shown appears in it.
  read(4);
  // The hook leaves photo 4 waiting because 4 % 5 is 4, so the read just above is what its tile
  // must now show. The earlier passes at 0 expected the waiting colour in the same place.
  check(0, nullptr);

  // A reused tile opens the photo it now shows.
  grid->setProperty("contentY", 3 * cellHeight);
  ASSERT_TRUE(testing::spinUntil([&] { return !photos.holding(); }));
  (void)testing::renderWindow(view.window);
  std::vector<Shown> tiles = shownTiles();
  // The last tile of the row now at the top: 3 * 3 + 2 = 11, a photo that is neither broken nor
  // left waiting.
  const auto tapped = std::find_if(tiles.begin(), tiles.end(), [&](const Shown& t) { return t.place == 3 * columns + 2; });
  ASSERT_NE(tapped, tiles.end());
  QTest::mouseClick(&view.window, Qt::LeftButton, {}, tapped->probe);
  testing::processEvents();
  EXPECT_EQ(opened, 3 * columns + 2);
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

TEST(EntryScreens, MainShowsTheGateAndANewRootViewForEveryAccountAndGeneration) {
  testing::FakeAccount session;
  session.name_ = "Ana";
  session.signIn("a1");
  AccountGateState gate(&session, true);
  gate.start();
  View view(QStringLiteral("Main.qml"), QSize(780, 600), {{QStringLiteral("gate"), QVariant::fromValue<QObject*>(&gate)}});
  ASSERT_TRUE(view.root);
  QQuickItem* first = view.item("accountName");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->property("text").toString(), "Ana");
  // A QPointer turns null when its item is deleted, which lets the test see the destruction later
  // without touching a dangling pointer.
  QPointer<QQuickItem> firstRoot = first->parentItem();

  // The sign-out is played by changing the fake's fields one by one. The signal comes after all of
  // them, so the gate does not see a half-changed session.
  session.token_.reset();
  session.accountId_.reset();
  ++session.generation_;
  Q_EMIT session.changed();
  testing::processEvents();
  EXPECT_EQ(view.item("accountName"), nullptr) << "signing out drops the root view";
  // processEvents() does not by itself carry out a deleteLater() posted at this level, so the
  // deferred deletions are sent explicitly. Without this the view could be gone from the tree and
  // still exist.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(firstRoot.isNull()) << "and destroys it";
  view.save("main-signed-out.png");

  session.enterDemoShowcase();
  testing::processEvents();
  // Entering the showcase has to bring a root view back after the earlier one was destroyed.
  ASSERT_TRUE(view.item("accountName"));
}

}  // namespace
}  // namespace korvel
