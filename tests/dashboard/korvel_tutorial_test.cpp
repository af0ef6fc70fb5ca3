// The quick tour: the dialog's steps and buttons, and what the dashboard does with its result —
// the dismissal stored before "Let’s create" starts a slideshow, nothing stored for a tap outside,
// the account server told only while it counts the tour as not completed.
#include "dashboard/korvel_tutorial.h"

#include "dashboard_fixture.h"

#include "cloud/preference_scope.h"

#include <QSignalSpy>

namespace korvel::testing {
namespace {

TEST(KorvelTutorialDialogSteps, NextBackAndTheLastStepsButton) {
  KorvelTutorialDialog dialog;
  QSignalSpy closed(&dialog, &ModalViewModel::closeRequested);
  EXPECT_EQ(dialog.title(), "Welcome to Korvel 2");
  EXPECT_EQ(dialog.stepLabel(), "1 of 3");
  EXPECT_EQ(dialog.heading(), "Start with your product");
  EXPECT_FALSE(dialog.showBack());
  EXPECT_EQ(dialog.mainLabel(), "Next");
  dialog.back();  // nothing to go back to
  EXPECT_EQ(dialog.step(), 0);

  dialog.next();
  EXPECT_EQ(dialog.step(), 1);
  EXPECT_EQ(dialog.heading(), "Build your story");
  EXPECT_EQ(dialog.illustration(), "carousel");
  EXPECT_TRUE(dialog.showBack());
  EXPECT_EQ(dialog.mainLabel(), "Next");
  dialog.back();
  EXPECT_EQ(dialog.step(), 0);
  dialog.next();
  dialog.next();
  EXPECT_EQ(dialog.stepLabel(), "3 of 3");
  EXPECT_EQ(dialog.heading(), "Make it ready to post");
  EXPECT_EQ(dialog.mainLabel(), "Let’s create");
  EXPECT_EQ(closed.count(), 0);
  EXPECT_FALSE(dialog.result());

  dialog.next();
  EXPECT_EQ(dialog.result(), "create");
  EXPECT_EQ(closed.count(), 1);
  dialog.skip();  // a second choice after closing changes nothing
  EXPECT_EQ(dialog.result(), "create");
  EXPECT_EQ(closed.count(), 1);
}

// Shows the dialog by handing it to the test's hand, which plays the user.
class FakeModals final : public ModalPresenter {
 public:
  Task<> present(QString component, std::shared_ptr<ModalViewModel> model) override {
    components.push_back(component);
    auto* dialog = qobject_cast<KorvelTutorialDialog*>(model.get());
    if (hand && dialog) hand(*dialog);
    co_return;
  }
  std::function<void(KorvelTutorialDialog&)> hand;
  std::vector<QString> components;
};

class Tutorial : public DashboardFixture {
 protected:
  Tutorial() {
    services.modals = modals;
    configuration.onCreate = [this](std::optional<QString>) -> Task<> {
      // What was stored by the time the slideshow starts.
      createdAfterDismissal.push_back(preferences->getBool(kTutorialPreference).value_or(false));
      co_return;
    };
  }
  std::shared_ptr<FakeModals> modals = std::make_shared<FakeModals>();
  std::vector<bool> createdAfterDismissal;
};

TEST_F(Tutorial, LetsCreateStoresTheDismissalThenStartsASlideshow) {
  session->pending = true;
  start();
  ASSERT_TRUE(model->showsTourCard());
  modals->hand = [](KorvelTutorialDialog& d) {
    d.next();
    d.next();
    d.next();
  };
  runTask(model->tutorial());
  EXPECT_EQ(modals->components, std::vector<QString>{"KorvelTutorialDialog.qml"});
  EXPECT_EQ(createdAfterDismissal, std::vector<bool>{true});
  EXPECT_FALSE(model->showsTourCard());
  EXPECT_EQ(session->completed, 1);
  EXPECT_FALSE(model->visibleHeaderError());
}

TEST_F(Tutorial, SkipOnAnyStepStoresAndCreatesNothing) {
  for (int steps : {0, 1, 2}) {
    preferences = std::make_shared<MemoryPreferenceStore>();
    start();
    modals->hand = [steps](KorvelTutorialDialog& d) {
      for (int i = 0; i < steps; ++i) d.next();
      d.skip();
    };
    runTask(model->tutorial());
    EXPECT_EQ(preferences->getBool(kTutorialPreference), true) << steps;
    EXPECT_FALSE(model->showsTourCard()) << steps;
    EXPECT_TRUE(createdAfterDismissal.empty()) << steps;
    model.reset();
  }
}

TEST_F(Tutorial, ATapOutsideStoresNothingAndTheTourCanOpenAgain) {
  session->pending = true;
  start();
  modals->hand = [](KorvelTutorialDialog& d) { d.next(); };  // then closed from outside
  runTask(model->tutorial());
  EXPECT_FALSE(preferences->getBool(kTutorialPreference).has_value());
  EXPECT_TRUE(model->showsTourCard());
  EXPECT_EQ(session->completed, 0);
  EXPECT_TRUE(createdAfterDismissal.empty());

  // Opened again it starts at the first step.
  int firstStep = -1;
  modals->hand = [&firstStep](KorvelTutorialDialog& d) {
    firstStep = d.step();
    d.skip();
  };
  runTask(model->tutorial());
  EXPECT_EQ(firstStep, 0);
  EXPECT_EQ(session->completed, 1);
}

TEST_F(Tutorial, TheServerIsToldOnlyWhileItCountsTheTourAsNotCompleted) {
  start();
  session->pending = false;  // "tutorial_completed" true, or no account to tell
  modals->hand = [](KorvelTutorialDialog& d) { d.skip(); };
  runTask(model->tutorial());
  EXPECT_EQ(session->completed, 0);
  EXPECT_EQ(preferences->getBool(kTutorialPreference), true);

  // Replayed from "Getting started" after the dismissal: stored again, no error.
  session->pending = true;
  runTask(model->tutorial());
  EXPECT_EQ(session->completed, 1);
  EXPECT_FALSE(model->visibleHeaderError());
}

TEST_F(Tutorial, AnAccountSwitchWhileOpenDoesNotTellTheServerForTheOldAccount) {
  session->pending = true;
  start();
  modals->hand = [](KorvelTutorialDialog& d) {
    KorvelPreferenceScope::activate(QStringLiteral("another-account"));
    d.skip();
  };
  runTask(model->tutorial());
  EXPECT_EQ(session->completed, 0);
}

TEST_F(Tutorial, AFailedStoreShowsTheNoticeAndKeepsTheCard) {
  session->pending = true;
  start();
  preferences->failWrites = true;
  modals->hand = [](KorvelTutorialDialog& d) { d.skip(); };
  runTask(model->tutorial());
  EXPECT_EQ(model->visibleHeaderError(), QString::fromUtf8(kTutorialSaveFailed));
  EXPECT_TRUE(model->showsTourCard());
  EXPECT_EQ(session->completed, 0);

  // "Let’s create" still starts the slideshow the user asked for.
  modals->hand = [](KorvelTutorialDialog& d) {
    d.next();
    d.next();
    d.next();
  };
  runTask(model->tutorial());
  EXPECT_EQ(createdAfterDismissal, std::vector<bool>{false});
  EXPECT_TRUE(model->showsTourCard());
}

TEST_F(Tutorial, WithoutPresenterNothingOpens) {
  services.modals = nullptr;
  start();
  runTask(model->tutorial());
  EXPECT_TRUE(model->showsTourCard());
  EXPECT_TRUE(createdAfterDismissal.empty());
}

}  // namespace
}  // namespace korvel::testing
