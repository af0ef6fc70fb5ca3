#include "shell/ui/korvel_root.h"

#include "cloud/account_gate.h"
#include "cloud/preference_scope.h"
#include "linking/screen_awake.h"
#include "overlay/tasks/overlay_settings.h"
#include "shell/home_adapters.h"
#include "shell/home_stand_ins.h"
#include "views/live_progress.h"
#include "shell/korvel_toast.h"

#include <QDebug>

namespace korvel {

namespace {

KorvelRootState::ContextMaker& contextMaker() {
  static KorvelRootState::ContextMaker maker;
  return maker;
}

HomeContext defaultContext(const HomeSession& session, std::function<std::int64_t()> generation) {
  HomeContext context;
  context.session = session;
  context.neighbours = inertHomeNeighbours();
  // The neighbours already in the code base take their stand-ins' places.
  context.neighbours.modelSetting = overlayModelSettingPort(OverlayModelSetting::instance());
  context.neighbours.placementSetting = overlayPlacementSettingPort(OverlayPlacementSetting::instance());
  context.neighbours.screenAwake = screenAwakePort(ScreenAwake::instance());
  // No client of the home's own yet: nothing to detach.
  context.neighbours.liveProgress = liveProgressPort(LiveSlideshowProgress::instance(), {});
  context.neighbours.toast = [](const QString& message, bool warning) {
    ToastOptions options;
    options.type = warning ? KorvelToastType::warning : KorvelToastType::info;
    KorvelToast::show(message, options);
  };
  context.neighbours.log = [](const QString& line) { qInfo().noquote() << "Korvel home:" << line; };
  context.clock = &appClock();
  context.openPreferences = captureKorvelPreferences();
  context.scopeGeneration = std::move(generation);
  return context;
}

}  // namespace

namespace {
// The root view that showed the slot's home last: only it disposes the home when it goes.
KorvelRootState* slotOwner = nullptr;
}  // namespace

HomeSlot& KorvelRootState::homeSlot() {
  static HomeSlot slot;
  return slot;
}

void KorvelRootState::setContextMaker(ContextMaker maker) { contextMaker() = std::move(maker); }

HomeSession homeSessionOf(const AccountGateState& gate) {
  HomeSession session;
  const AccountPort* account = gate.session();
  if (!account) return session;
  if (account->accountId()) session.accountId = QString::fromStdString(*account->accountId());
  if (account->token()) session.token = QString::fromStdString(*account->token());
  if (account->demo()) session.kind = HomeSessionKind::demo;
  else if (account->token()) session.kind = HomeSessionKind::cloud;
  return session;
}

KorvelRootState::KorvelRootState(QObject* parent) : QObject(parent), routeStack_(std::make_unique<KorvelRouteStack>()) {
  // The home page is the stack's root route, which nothing pops; QML draws it as the home.
  RouteOptions home;
  home.name = "home";
  routeStack_->push(home, QVariant());
  connect(routeStack_.get(), &KorvelRouteStack::routesChanged, this, &KorvelRootState::routesChanged);
}

KorvelRootState::~KorvelRootState() {
  // The home and every service it owns go with the root view, before the route stack; a home
  // that a newer root view already replaced is gone.
  if (slotOwner != this) return;
  slotOwner = nullptr;
  if (home_ && homeSlot().home() == home_) homeSlot().clear();
}

QObject* KorvelRootState::gate() const { return gate_; }

void KorvelRootState::setGate(QObject* gate) {
  auto* state = qobject_cast<AccountGateState*>(gate);
  if (state == gate_) return;
  if (gate_) disconnect(gate_, nullptr, this, nullptr);
  gate_ = state;
  if (gate_) connect(gate_, &AccountGateState::rebuilt, this, &KorvelRootState::homeChanged);
  Q_EMIT gateChanged();
  showHome();
}

void KorvelRootState::componentComplete() {
  complete_ = true;
  showHome();
}

QString KorvelRootState::accountName() const { return gate_ ? gate_->accountName() : QString(); }

QVariantList KorvelRootState::routes() const {
  QVariantList list;
  const auto ids = routeStack_->routes();
  for (std::size_t i = 1; i < ids.size(); ++i) {
    const RouteHost::RouteId id = ids[i];
    const RouteOptions* options = routeStack_->options(id);
    const char* kind = !options                              ? "page"
                       : options->kind == RouteKind::Sheet  ? "sheet"
                       : options->kind == RouteKind::Dialog ? "dialog"
                                                            : "page";
    list.append(QVariantMap{{"route", id}, {"kind", QString::fromLatin1(kind)}, {"content", routeStack_->content(id)}});
  }
  return list;
}

void KorvelRootState::showHome() {
  // One home per root view: the gate builds a new root view for a new key.
  if (!complete_ || home_ || !gate_) return;
  const auto key = gate_->rootKey();
  if (!key) return;
  const HomeSession session = homeSessionOf(*gate_);
  QPointer<AccountGateState> gate = gate_;
  auto generation = [gate, at = key->generation]() -> std::int64_t {
    return gate && gate->rootKey() ? gate->rootKey()->generation : at + 1;
  };
  home_ = homeSlot().show(gate_->rootKeyText(), [&]() -> std::unique_ptr<KorvelHome> {
    HomeContext context = contextMaker() ? contextMaker()(session) : defaultContext(session, generation);
    if (!context.scopeGeneration) context.scopeGeneration = generation;
    return std::make_unique<KorvelHome>(std::move(context));
  });
  slotOwner = this;
  loaded_ = false;
  if (home_) {
    connect(home_, &KorvelHome::stateChanged, this, &KorvelRootState::homeChanged);
    followLoad(this, home_, home_->draftRestored());
  }
  Q_EMIT homeChanged();
}

Task<> KorvelRootState::followLoad(QPointer<KorvelRootState> self, KorvelHome* home, Completer<bool> restored) {
  try {
    co_await restored.wait();
  } catch (...) {
  }
  if (!self || self->home_ != home) co_return;
  self->loaded_ = true;
  Q_EMIT self->homeChanged();
}

}  // namespace korvel
