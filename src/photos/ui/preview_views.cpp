#include "photos/ui/preview_views.h"

#include "api/korvel_api.h"
#include "base/process_pool.h"
#include "photos/korvel_thumbnail_cache.h"
#include "views/ui/korvel_photo_provider.h"
#include "views/ui/view_end.h"

#include <QColor>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace korvel {

namespace {

std::string textOfJson(const Json& value) { return value.dump(); }

bool unbounded(double width) { return !std::isfinite(width) || width < 0; }

// The slide's `id` as keys use it; empty when it has none.
std::string slideIdOf(const Json& slide) {
  if (!slide.is_object()) return {};
  auto id = slide.find("id");
  if (id == slide.end() || id->is_null()) return {};
  return KorvelThumbnailCache::textOf(*id);
}

std::optional<std::string> assetOf(const Json& slide) {
  if (!slide.is_object()) return std::nullopt;
  auto asset = slide.find("asset");
  if (asset == slide.end() || !asset->is_string() || asset->get<std::string>().empty()) return std::nullopt;
  return asset->get<std::string>();
}

Json parsed(const QString& text) {
  if (text.isEmpty()) return Json();
  return parseJson(text.toStdString()).value_or(Json());
}

}  // namespace

// ---- PreviewViewModel

PreviewViewModel::PreviewViewModel(QObject* parent) : QObject(parent) {}
PreviewViewModel::~PreviewViewModel() = default;

QImage PreviewViewModel::image() const { return thumbnail_ ? thumbnail_->image() : QImage(); }
bool PreviewViewModel::hasPicture() const { return thumbnail_ && thumbnail_->hasPicture(); }
bool PreviewViewModel::failed() const { return thumbnail_ && thumbnail_->failed(); }
int PreviewViewModel::loadGeneration() const { return thumbnail_ ? int(thumbnail_->loadGeneration()) : 0; }

void PreviewViewModel::setMaxWidth(double value) {
  if (value == maxWidth_ || (unbounded(value) && unbounded(maxWidth_))) return;
  maxWidth_ = value;
  Q_EMIT inputChanged();
  if (!keepsDecodeWidth()) rebuild();
}

void PreviewViewModel::setDevicePixelRatio(double value) {
  if (value == dpr_ || !(value > 0)) return;
  const QSize drawn = drawnPixels();
  dpr_ = value;
  Q_EMIT inputChanged();
  if (!keepsDecodeWidth() || drawnPixels() != drawn) rebuild();
}

void PreviewViewModel::setDrawnSize(QSizeF value) {
  if (value == drawnSize_) return;
  const QSize drawn = drawnPixels();
  drawnSize_ = value;
  Q_EMIT inputChanged();
  // A resize decodes the picture again for the new size; the old one shows until then.
  if (thumbnail_ && drawnPixels() != drawn) rebuild();
}

void PreviewViewModel::setDecodesInFrame(bool value) {
  if (value == decodesInFrame_) return;
  decodesInFrame_ = value;
  Q_EMIT inputChanged();
  // The next photo's machine decodes as asked; the one at work keeps its picture.
}

void PreviewViewModel::setNewPhotoWaitsAFrame(bool value) {
  if (value == newPhotoWaitsAFrame_) return;
  newPhotoWaitsAFrame_ = value;
  Q_EMIT inputChanged();
}

void PreviewViewModel::setMount(const QVariantMap& value) {
  if (value == mount_) return;
  mount_ = value;
  Q_EMIT inputChanged();
  if (thumbnail_) rebuild();
}

bool PreviewViewModel::mountedPicture() const { return thumbnail_ && thumbnail_->mountedImage(); }

CachedThumbnail::Mount PreviewViewModel::mountPixels() const {
  CachedThumbnail::Mount mount;
  if (mount_.isEmpty()) return mount;
  mount.tilt = mount_.value(QStringLiteral("tilt")).toDouble();
  mount.margin = int(std::lround(mount_.value(QStringLiteral("margin")).toDouble() * dpr_));
  mount.radius = mount_.value(QStringLiteral("radius")).toDouble() * dpr_;
  mount.fill = mount_.value(QStringLiteral("color")).value<QColor>().rgba();
  mount.border = mount_.value(QStringLiteral("borderColor")).value<QColor>().rgba();
  mount.borderWidth = mount_.value(QStringLiteral("borderWidth")).toDouble() * dpr_;
  return mount;
}

QSize PreviewViewModel::drawnPixels() const {
  const double w = drawnSize_.width() * dpr_, h = drawnSize_.height() * dpr_;
  if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1) return QSize();
  return QSize(int(std::lround(w)), int(std::lround(h)));
}

// A grid tile's layout moves its width more than once while it is built; a width that keeps the
// decode width would only build the same request again.
bool PreviewViewModel::keepsDecodeWidth() const {
  return thumbnail_ && complete_ && maxWidth_ != 0 && decodeWidthAt(maxWidth_, dpr_) == decodeWidth_;
}

void PreviewViewModel::painted(int generation) {
  if (thumbnail_) thumbnail_->painted(generation);
}

void PreviewViewModel::setApi(std::shared_ptr<KorvelApi> api) {
  api_ = std::move(api);
  rebuild();
}

std::shared_ptr<KorvelApi> PreviewViewModel::apiFor(const QString& scope) {
  if (api_) return api_;
  if (scope.isEmpty()) return nullptr;
  QQmlEngine* engine = qmlEngine(this);
  KorvelPhotoProvider* photos = engine ? KorvelPhotoProvider::of(engine) : nullptr;
  return photos ? photos->connections().find(scope.toStdString()) : nullptr;
}

void PreviewViewModel::classBegin() {
  KorvelViewEnd::watch(this, [this] { release(); });
}

void PreviewViewModel::componentComplete() {
  complete_ = true;
  rebuild();
}

void PreviewViewModel::release() {
  released_ = true;
  lookUpPending_ = false;
  // The machine's end drops its fetch, decode and retry; nothing tells the released view.
  thumbnail_.reset();
}

void PreviewViewModel::rebuildSoon() {
  if (released_ || !complete_ || maxWidth_ == 0) return;
  if (lookUpPending_) return;
  lookUpPending_ = true;
  Q_EMIT lookUpWanted();
  QMetaObject::invokeMethod(this, &PreviewViewModel::lookUp, Qt::QueuedConnection);
}

void PreviewViewModel::lookUp() {
  if (lookUpPending_) rebuild();
}

void PreviewViewModel::rebuild() {
  lookUpPending_ = false;
  if (released_ || !complete_ || maxWidth_ == 0) return;
  std::optional<CachedThumbnail::Config> config = build();
  if (config) config->mount = mountPixels();
  if (!config) {
    if (thumbnail_) {
      thumbnail_.reset();
      display_.clear();
    }
    Q_EMIT stateChanged();
    return;
  }
  if (thumbnail_ && config->displayIdentity == display_) {
    thumbnail_->configure(std::move(*config));
  } else {
    // Another photo gets a fresh machine, never the old one's state.
    display_ = config->displayIdentity;
    CachedThumbnail::Decoders decoders;
    if (!decodesInFrame_)
      decoders.now = [](const QByteArray& bytes, const CachedThumbnail::Target& target) {
        return CachedThumbnail::findDecoded(bytes, target);
      };
    thumbnail_ = std::make_unique<CachedThumbnail>(std::move(*config), std::move(decoders));
    connect(thumbnail_.get(), &CachedThumbnail::changed, this, &PreviewViewModel::stateChanged);
  }
  Q_EMIT stateChanged();
}

// ---- SlideThumbnailModel

SlideThumbnailModel::SlideThumbnailModel(QObject* parent) : PreviewViewModel(parent) {
  KorvelThumbnailCache& cache = KorvelThumbnailCache::instance();
  counter_ = cache.rebuildCounter();
  // A rebuild raises the counter after its deletions and at its end: look again each time.
  connect(&cache, &KorvelThumbnailCache::rebuildCounterChanged, this, [this](int value) {
    counter_ = value;
    rebuild();
  });
}

void SlideThumbnailModel::setScope(const QString& value) {
  if (value == scope_) return;
  scope_ = value;
  Q_EMIT inputChanged();
  rebuildSoon();
}

void SlideThumbnailModel::setProjectId(const QString& value) {
  if (value == projectId_) return;
  projectId_ = value;
  Q_EMIT inputChanged();
  rebuildSoon();
}

void SlideThumbnailModel::setSlide(const QString& value) {
  if (value == slideText_) return;
  slideText_ = value;
  slide_ = parsed(value);
  // A JSON text and a SHA-256: once per slide, not per build.
  signature_ = slide_.is_object() ? KorvelThumbnailCache::slideSignature(slide_) : std::string();
  Q_EMIT inputChanged();
  rebuildSoon();
}

void SlideThumbnailModel::setWidth(int value) {
  if (value == width_) return;
  width_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

void SlideThumbnailModel::setGrid(bool value) {
  if (value == grid_) return;
  grid_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

void SlideThumbnailModel::setRetryDelay(int value) {
  if (value == retryDelay_) return;
  retryDelay_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

void SlideThumbnailModel::setRevision(int value) {
  if (value == revision_) return;
  revision_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

std::optional<int> SlideThumbnailModel::decodeWidthAt(double maxWidth, double devicePixelRatio) const {
  const int logical = grid_ ? std::clamp(width_, 96, 384) : width_;
  const double pixels = unbounded(maxWidth) ? double(logical) : maxWidth * devicePixelRatio;
  return KorvelThumbnailCache::previewWidth(logical, pixels);
}

std::optional<CachedThumbnail::Config> SlideThumbnailModel::build() {
  logicalWidth_ = grid_ ? std::clamp(width_, 96, 384) : width_;
  decodeWidth_ = *decodeWidthAt(maxWidth(), devicePixelRatio());
  const std::string slideId = slideIdOf(slide_);
  const std::optional<std::string> asset = assetOf(slide_);
  std::shared_ptr<KorvelApi> api = slideId.empty() || !asset ? nullptr : apiFor(scope_);
  usable_ = api != nullptr;
  if (!api) return std::nullopt;

  KorvelThumbnailCache& cache = KorvelThumbnailCache::instance();
  const std::string projectId = projectId_.toStdString();
  const std::string scope = api->imageCacheScope();
  const int counter = counter_;
  Json display = Json::array({scope, projectId, slideId, *asset});
  Json request = Json::array({display, signature_, decodeWidth_, "cover", counter, grid_,
                              grid_ ? field(slide_, "grid_version") : Json()});

  CachedThumbnail::Config config;
  config.displayIdentity = textOfJson(display);
  config.requestIdentity = textOfJson(request);
  config.initialBytes = cache.getInMemory(projectId, slideId, signature_, *api, grid_, decodeWidth_);
  config.decodeWidth = decodeWidth_;
  config.drawnSize = drawnPixels();
  config.cover = true;
  config.connectionGeneration = api->libraryRevision;
  if (retryDelay_ >= 0) config.retryDelay = std::chrono::milliseconds(retryDelay_);
  const Json slide = slide_;
  const std::string signature = signature_;
  const int width = decodeWidth_;
  const bool grid = grid_;
  config.fetch = [api, projectId, slide, signature, width, grid](std::function<bool()> current) {
    KorvelThumbnailCache::RenderOptions options;
    options.targetWidth = width;
    options.grid = grid;
    options.signature = signature;
    return KorvelThumbnailCache::instance().getOrRender(api, projectId, slide, std::move(current), std::move(options));
  };
  config.invalidate = [api, projectId, slide, width, grid]() -> Task<> {
    return KorvelThumbnailCache::instance().evictSlide(*api, projectId, slide, width, grid);
  };
  return config;
}

// ---- KorvelSlideCover

std::optional<Json> KorvelSlideCover::coverOf(const Json& project) {
  for (const Json& slide : arr(field(project, "slides")))
    if (slide.is_object() && assetOf(slide)) return slide;
  return std::nullopt;
}

void KorvelSlideCover::setProject(const QString& value) {
  if (value == project_) return;
  project_ = value;
  const Json project = parsed(value);
  projectId_ = project.is_object() && project.contains("id")
                   ? QString::fromStdString(KorvelThumbnailCache::textOf(project["id"]))
                   : QString();
  const auto cover = coverOf(project);
  slide_ = cover ? QString::fromStdString(cover->dump()) : QString();
  Q_EMIT changed();
}

// ---- FileThumbnailModel

FileThumbnailModel::FileThumbnailModel(QObject* parent) : PreviewViewModel(parent) {}

void FileThumbnailModel::setFile(const QString& value) {
  if (value == file_) return;
  file_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

std::optional<int> FileThumbnailModel::decodeWidthAt(double maxWidth, double devicePixelRatio) const {
  const double pixels = unbounded(maxWidth) ? 240.0 : maxWidth * devicePixelRatio;
  return KorvelThumbnailCache::previewWidth(KorvelThumbnailCache::kFullWidth, pixels);
}

std::optional<CachedThumbnail::Config> FileThumbnailModel::build() {
  decodeWidth_ = *decodeWidthAt(maxWidth(), devicePixelRatio());
  if (file_.isEmpty()) return std::nullopt;
  const QString path = QFileInfo(file_).absoluteFilePath();
  const int width = decodeWidth_;
  CachedThumbnail::Config config;
  config.displayIdentity = path.toStdString();
  config.requestIdentity = textOfJson(Json::array({path.toStdString(), width, "contain"}));
  config.initialBytes = KorvelThumbnailCache::instance().getFileInMemory(path, width);
  config.decodeWidth = width;
  config.drawnSize = drawnPixels();
  config.cover = false;
  config.fetch = [path, width](std::function<bool()> current) {
    return KorvelThumbnailCache::instance().getOrRenderFile(path, width, std::move(current));
  };
  config.invalidate = [path, width]() -> Task<> { return KorvelThumbnailCache::instance().evictFile(path, width); };
  return config;
}

// ---- LocalGridModel

namespace {

Task<> readGrid(std::shared_ptr<bool> alive, LocalGridModel* self, std::shared_ptr<KorvelApi> api,
                std::string projectId, std::string slideId, std::string signature, CachedThumbnail::Target target,
                std::function<void(std::optional<QImage>)> done) {
  std::optional<QImage> image;
  try {
    KorvelThumbnailCache& cache = KorvelThumbnailCache::instance();
    const std::string key = KorvelThumbnailCache::slideKey_(*api, projectId, slideId, signature, true);
    auto resolving = cache.baseDirectory();
    const QString base = co_await std::move(resolving);
    auto reading = cache.readPersistentPreview_(key, base + "/" + QString::fromStdString(key));
    std::optional<QByteArray> bytes = co_await std::move(reading);
    if (bytes && KorvelThumbnailCache::validPreview_(*bytes)) {
      auto decoding = CachedThumbnail::decodeCachedInWorker(*bytes, target);
      QImage decoded = co_await std::move(decoding);
      if (!decoded.isNull()) image = std::move(decoded);
    }
  } catch (...) {
    image.reset();
  }
  if (!*alive) co_return;
  (void)self;
  done(std::move(image));
}

Task<> decodeMemoryCopy(std::shared_ptr<bool> alive, QByteArray bytes, CachedThumbnail::Target target,
                        std::function<void(std::optional<QImage>)> done) {
  std::optional<QImage> image;
  try {
    auto decoding = CachedThumbnail::decodeCachedInWorker(std::move(bytes), target);
    QImage decoded = co_await std::move(decoding);
    if (!decoded.isNull()) image = std::move(decoded);
  } catch (...) {
    image.reset();
  }
  if (!*alive) co_return;
  done(std::move(image));
}

}  // namespace

LocalGridModel::LocalGridModel(QObject* parent) : PreviewViewModel(parent) {}
LocalGridModel::~LocalGridModel() { *alive_ = false; }

void LocalGridModel::setScope(const QString& value) {
  if (value == scope_) return;
  scope_ = value;
  Q_EMIT inputChanged();
}

void LocalGridModel::setProjectId(const QString& value) {
  if (value == projectId_) return;
  projectId_ = value;
  Q_EMIT inputChanged();
}

void LocalGridModel::setSlide(const QVariant& value) {
  QString text = textOfHeld(value);
  if (text == slideText_) return;
  slideGiven_ = value;
  slideText_ = std::move(text);
  Q_EMIT inputChanged();
}

void LocalGridModel::componentComplete() {
  complete_ = true;
  read();
}

void LocalGridModel::read() {
  // Once per instance: the view's key makes another slide another instance.
  if (started_ || released()) return;
  started_ = true;
  decodeWidth_ = kDecodeWidth;
  const Json slide = parsed(slideText_);
  const std::string slideId = slideIdOf(slide);
  std::shared_ptr<KorvelApi> api = slideId.empty() ? nullptr : apiFor(scope_);
  if (!api) {
    Q_EMIT stateChanged();
    return;
  }
  const std::string signature = KorvelThumbnailCache::slideSignature(slide);
  key_ = QString::fromStdString(textOfJson(Json::array(
      {api->imageCacheScope(), projectId_.toStdString(), slideId, signature, field(slide, "grid_version")})));
  // Fitted inside the view at the size it is drawn; the view's own placeholder shows until then.
  const CachedThumbnail::Target target{kDecodeWidth, drawnPixels(), false};
  std::function<void(std::optional<QImage>)> done = [this](std::optional<QImage> image) {
    if (released()) return;
    reading_ = false;
    if (image) image_ = std::move(*image);
    Q_EMIT stateChanged();
  };
  KorvelThumbnailCache& cache = KorvelThumbnailCache::instance();
  if (auto memory = cache.getInMemory(projectId_.toStdString(), slideId, signature, *api, true)) {
    // A picture decoded before shows at once; any other is decoded on the workers, not in the
    // turn that makes the view (the turn of the press that opens a review).
    if (auto decoded = CachedThumbnail::findDecoded(*memory, target)) {
      image_ = std::move(*decoded);
      Q_EMIT stateChanged();
      return;
    }
    reading_ = true;
    Q_EMIT stateChanged();
    decodeMemoryCopy(alive_, *memory, target, std::move(done));
    return;
  }
  reading_ = true;
  Q_EMIT stateChanged();
  readGrid(alive_, this, std::move(api), projectId_.toStdString(), slideId, signature, target, std::move(done));
}

// ---- KorvelPreviewPicture

namespace {

// One texture per decoded picture and window, shared by every view that shows it: a grid scrolled
// back to a photo, or showing a photo twice, uploads the picture once. The nodes own the textures;
// the table only finds a live one. Scene graph threads of several windows may ask at once.
class SharedTextures {
 public:
  static std::shared_ptr<QSGTexture> of(QQuickWindow* window, const QImage& image) {
    static std::mutex lock;
    static std::map<std::pair<QQuickWindow*, qint64>, std::weak_ptr<QSGTexture>> table;
    static std::size_t added = 0;
    std::lock_guard guard(lock);
    const auto key = std::make_pair(window, image.cacheKey());
    if (auto it = table.find(key); it != table.end())
      if (std::shared_ptr<QSGTexture> live = it->second.lock()) return live;
    std::shared_ptr<QSGTexture> texture(window->createTextureFromImage(image));
    table[key] = texture;
    if (++added % 256 == 0) std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
    return texture;
  }
};

// The picture's image node under a node that keeps its shared texture alive.
class PictureNode final : public QSGNode {
 public:
  explicit PictureNode(QSGImageNode* shown) : image(shown) {
    image->setOwnsTexture(false);
    image->setFlag(QSGNode::OwnedByParent);
    appendChildNode(image);
  }
  // The image node goes before the texture it draws.
  ~PictureNode() override { delete image; }
  QSGImageNode* image;
  std::shared_ptr<QSGTexture> texture;
};

}  // namespace


KorvelPreviewPicture::KorvelPreviewPicture(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

namespace {

// One empty card a size, turn and fill, made once: a strip's cards come in two turns and one size.
// A card asked for ahead is made on a worker (its turned, smoothed edges are a few milliseconds of
// the frame that first showed a list of strips); `made` holds it once it is done.
struct EmptyCard {
  QSize drawn;
  CachedThumbnail::Mount mount;
  QRgb fill;
  struct Made {
    std::atomic<bool> done{false};
    QImage card;
  };
  std::shared_ptr<Made> made;
};

std::mutex& emptyCardsLock() {
  static std::mutex lock;
  return lock;
}

std::vector<EmptyCard>& emptyCards() {
  static std::vector<EmptyCard> cards;
  return cards;
}

// Its own thread: the decode pool's queue, a screen of photos long, would keep a card waiting.
QThreadPool& emptyCardPool() {
  static QThreadPool* pool = newProcessPool(1);
  return *pool;
}

// The entry of a card, made anew (not yet made) when there is none. Held lock.
EmptyCard& emptyCardEntry(QSize drawn, const CachedThumbnail::Mount& mount, QRgb fill, bool& found) {
  std::vector<EmptyCard>& cards = emptyCards();
  for (EmptyCard& c : cards)
    if (c.drawn == drawn && c.mount == mount && c.fill == fill) {
      found = true;
      return c;
    }
  found = false;
  if (cards.size() >= 16) cards.clear();
  cards.push_back({drawn, mount, fill, std::make_shared<EmptyCard::Made>()});
  return cards.back();
}

}  // namespace

// Asked from paint nodes, so from each window's render thread. A card still being made ahead is
// made here too, rather than waited for.
QImage KorvelPreviewPicture::emptyCardOf(QSize drawn, const CachedThumbnail::Mount& mount, const QColor& fill) {
  if (drawn.isEmpty()) return QImage();
  std::shared_ptr<EmptyCard::Made> made;
  {
    const std::lock_guard<std::mutex> held(emptyCardsLock());
    bool found = false;
    EmptyCard& entry = emptyCardEntry(drawn, mount, fill.rgba(), found);
    made = entry.made;
    if (found && made->done.load(std::memory_order_acquire)) return made->card;
    if (found) made.reset();
  }
  if (!made) return CachedThumbnail::emptyCard(drawn, mount, fill);
  // Nobody makes this one: made here, and kept for the next frames.
  made->card = CachedThumbnail::emptyCard(drawn, mount, fill);
  made->done.store(true, std::memory_order_release);
  return made->card;
}

void KorvelPreviewPicture::emptyCardAhead(QSize drawn, const CachedThumbnail::Mount& mount, const QColor& fill) {
  if (drawn.isEmpty()) return;
  std::shared_ptr<EmptyCard::Made> made;
  {
    const std::lock_guard<std::mutex> held(emptyCardsLock());
    bool found = false;
    EmptyCard& entry = emptyCardEntry(drawn, mount, fill.rgba(), found);
    if (found) return;
    made = entry.made;
  }
  emptyCardPool().start([made, drawn, mount, fill] {
    QImage card = CachedThumbnail::emptyCard(drawn, mount, fill);
    made->card = std::move(card);
    made->done.store(true, std::memory_order_release);
  });
}

bool KorvelPreviewPicture::hasEmptyCard(QSize drawn, const CachedThumbnail::Mount& mount, const QColor& fill) {
  const std::lock_guard<std::mutex> held(emptyCardsLock());
  for (const EmptyCard& c : emptyCards())
    if (c.drawn == drawn && c.mount == mount && c.fill == fill.rgba()) return c.made->done.load(std::memory_order_acquire);
  return false;
}

// The cards this picture may draw before its photo, asked for as soon as its model knows the
// view's size and turn: the loading fill's, and the card's own (the frame that brings another
// photo). Pictures drawn at another size than the model's view are made in their frame.
void KorvelPreviewPicture::makeEmptyCardsAhead() {
  if (!waitingFill_.isValid() || !model_ || model_->mount().isEmpty() || model_->mountedPicture()) return;
  const QSize drawn = model_->drawnPixels();
  const CachedThumbnail::Mount mount = model_->mountPixels();
  if (drawn.isEmpty() || !mount.shown()) return;
  emptyCardAhead(drawn, mount, waitingFill_);
  if (model_->newPhotoWaitsAFrame()) emptyCardAhead(drawn, mount, QColor::fromRgba(mount.fill));
}

void KorvelPreviewPicture::setWaitingFill(const QColor& value) {
  if (value == waitingFill_) return;
  waitingFill_ = value;
  Q_EMIT modelChanged();
  makeEmptyCardsAhead();
  update();
}

void KorvelPreviewPicture::setModel(PreviewViewModel* model) {
  if (model == model_) return;
  if (connection_) disconnect(connection_);
  if (lookUp_) disconnect(lookUp_);
  if (inputs_) disconnect(inputs_);
  model_ = model;
  if (model) {
    connection_ = connect(model, &PreviewViewModel::stateChanged, this, &QQuickItem::update);
    lookUp_ = connect(model, &PreviewViewModel::lookUpWanted, this, &QQuickItem::polish);
    inputs_ = connect(model, &PreviewViewModel::inputChanged, this, &KorvelPreviewPicture::makeEmptyCardsAhead);
    if (model->lookUpPending()) polish();
    makeEmptyCardsAhead();
  }
  shownKey_ = -1;
  Q_EMIT modelChanged();
  update();
}

void KorvelPreviewPicture::setCover(bool value) {
  if (value == cover_) return;
  cover_ = value;
  Q_EMIT modelChanged();
  update();
}

void KorvelPreviewPicture::updatePolish() {
  if (model_) model_->lookUp();
}

QSGNode* KorvelPreviewPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  QImage image = model_ ? model_->image() : QImage();
  const bool sized = width() > 0 && height() > 0 && window();
  const QString photo = model_ ? model_->photo() : QString();
  bool photoWaits = false;
  if (!image.isNull() && sized && model_->newPhotoWaitsAFrame() && photo != shownPhoto_ && photo != heldPhoto_) {
    // Another photo than the one drawn: not this frame (never the old photo), the new one in the
    // next, meanwhile the empty card or nothing.
    heldPhoto_ = photo;
    photoWaits = true;
    if (!drawSoon_) {
      drawSoon_ = true;
      const auto drawNow = [this] {
        drawSoon_ = false;
        update();
      };
      connect(window(), &QQuickWindow::afterRendering, this, drawNow,
              static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
  }
  const bool emptyCard = sized && waitingFill_.isValid() && model_ && !model_->mount().isEmpty() &&
                         (image.isNull() || !model_->mountedPicture() || photoWaits);
  if (emptyCard) {
    const double dpr = window()->effectiveDevicePixelRatio();
    // Loading, the placeholder's fill under the placeholder's marks; else the card's own.
    const CachedThumbnail::Mount mount = model_->mountPixels();
    image = emptyCardOf(QSize(int(std::lround(width() * dpr)), int(std::lround(height() * dpr))), mount,
                        image.isNull() ? waitingFill_ : QColor::fromRgba(mount.fill));
  } else if (photoWaits) {
    // The node stays, drawing nothing: a node made again would be the scene's change too.
    if (auto* node = static_cast<PictureNode*>(old)) node->image->setRect(QRectF());
    shownPhoto_.clear();
    return old;
  }
  if (image.isNull() || !sized) {
    delete old;
    shownKey_ = -1;
    shownPhoto_.clear();
    return nullptr;
  }
  const bool mounted = emptyCard || model_->mountedPicture();
  if (emptyCard)
    shownPhoto_.clear();
  else
    shownPhoto_ = photo;
  auto* node = static_cast<PictureNode*>(old);
  if (!node) {
    node = new PictureNode(window()->createImageNode());
    shownKey_ = -1;
  }
  if (shownKey_ != image.cacheKey()) {
    node->texture = SharedTextures::of(window(), image);
    node->image->setTexture(node->texture.get());
    shownKey_ = image.cacheKey();
  }
  const QSizeF box = size();
  const QSizeF picture = image.size();
  const double dpr = window()->effectiveDevicePixelRatio();
  const QSizeF drawn(box.width() * dpr, box.height() * dpr);
  QSGImageNode* shown = node->image;
  if (mounted) {
    // The turned card, upright, pixel for pixel about the view's centre (its bounds are larger).
    const QSizeF size(picture.width() / dpr, picture.height() / dpr);
    shown->setFiltering(QSGTexture::Nearest);
    shown->setSourceRect(QRectF(QPointF(0, 0), picture));
    shown->setRect(QRectF(QPointF(std::round((drawn.width() - picture.width()) / 2) / dpr,
                                  std::round((drawn.height() - picture.height()) / 2) / dpr),
                          size));
  } else if (std::abs(drawn.width() - picture.width()) <= 1 && std::abs(drawn.height() - picture.height()) <= 1) {
    // Decoded for this view: drawn pixel for pixel, which a frame copies without scaling.
    const QSizeF size(picture.width() / dpr, picture.height() / dpr);
    shown->setFiltering(QSGTexture::Nearest);
    shown->setSourceRect(QRectF(QPointF(0, 0), picture));
    shown->setRect(QRectF(QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size));
  } else if (cover_) {
    // Cropped to fill: the centre of the picture at the box's aspect.
    shown->setFiltering(QSGTexture::Linear);
    const double scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF kept(box.width() / scale, box.height() / scale);
    shown->setSourceRect(QRectF(QPointF((picture.width() - kept.width()) / 2, (picture.height() - kept.height()) / 2), kept));
    shown->setRect(QRectF(QPointF(0, 0), box));
  } else {
    shown->setFiltering(QSGTexture::Linear);
    const QSizeF fitted = picture.scaled(box, Qt::KeepAspectRatio);
    shown->setSourceRect(QRectF(QPointF(0, 0), picture));
    shown->setRect(QRectF(QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted));
  }
  return node;
}

}  // namespace korvel
