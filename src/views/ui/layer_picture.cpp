#include "views/ui/layer_picture.h"

#include <QQuickWindow>
#include <QSGDynamicTexture>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTextureProvider>

namespace korvel {
namespace {

// Draws the provider's texture, and takes the picture in preprocess, before the frame is drawn,
// so that the frame that asks for it shows it.
class LayerPictureNode final : public QSGNode {
 public:
  LayerPictureNode(QQuickWindow* window, QQuickItem* item) : item_(item), image_(window->createImageNode()) {
    setFlag(UsePreprocess);
    image_->setOwnsTexture(false);
  }

  // The image node joins the tree here, in the sync, with its texture: the software renderer
  // reads the texture as the node joins, and places a node added in preprocess wrongly.
  void show(QSGTexture* texture, const QRectF& rect, QSGTexture::Filtering filtering) {
    if (texture != texture_.data()) {
      if (texture_) QObject::disconnect(texture_, nullptr, &guard_, nullptr);
      texture_ = texture;
      // A texture let go before this node must not stay in the image node, which only borrows it.
      QObject::connect(texture, &QObject::destroyed, &guard_, [this] { lose(); });
      image_->setTexture(texture);
    }
    image_->setRect(rect);
    image_->setFiltering(filtering);
    fit();
    if (image_->parent() == nullptr) appendChildNode(image_);
  }

  // Its texture went (the window let its resources go): the item makes a node anew.
  bool lost() const { return image_ == nullptr; }

  void preprocess() override {
    auto* dynamic = qobject_cast<QSGDynamicTexture*>(texture_.data());
    if (dynamic == nullptr || !dynamic->updateTexture()) return;
    fit();
    image_->markDirty(DirtyMaterial);
  }

 private:
  void fit() {
    const QRectF whole(QPointF(), QSizeF(texture_->textureSize()));
    if (image_->sourceRect() != whole) image_->setSourceRect(whole);
  }
  void lose() {
    texture_ = nullptr;
    removeChildNode(image_);
    delete image_;
    image_ = nullptr;
    // The item finds its source's next texture in a sync of its own.
    if (item_) QMetaObject::invokeMethod(item_, &QQuickItem::update, Qt::QueuedConnection);
  }

  QPointer<QQuickItem> item_;
  QSGImageNode* image_;
  QPointer<QSGTexture> texture_;
  QObject guard_;
};

}  // namespace

KorvelLayerPicture::KorvelLayerPicture(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void KorvelLayerPicture::setSource(QQuickItem* source) {
  if (source_ == source) return;
  source_ = source;
  update();
  Q_EMIT sourceChanged();
}

void KorvelLayerPicture::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change != ItemSceneChange) return;
  // The renderer's kind is known from the window's start, before its scene graph is up.
  const bool drawing =
      data.window != nullptr && data.window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
  if (drawing == drawing_) return;
  drawing_ = drawing;
  Q_EMIT drawingChanged();
}

void KorvelLayerPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* KorvelLayerPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  QSGTextureProvider* provider =
      drawing_ && source_ && source_->isTextureProvider() ? source_->textureProvider() : nullptr;
  QSGTexture* texture = provider != nullptr ? provider->texture() : nullptr;
  auto* node = static_cast<LayerPictureNode*>(old);
  if (node != nullptr && (texture == nullptr || width() <= 0 || height() <= 0 || node->lost())) {
    delete node;
    node = nullptr;
  }
  if (texture == nullptr || width() <= 0 || height() <= 0) return nullptr;
  if (node == nullptr) node = new LayerPictureNode(window(), this);
  node->show(texture, boundingRect(), smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  return node;
}

}  // namespace korvel
