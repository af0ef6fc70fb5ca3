/*
 * Follows a slide preview from its address to the image provider's answer. A KorvelSlidePreview
 * turns its scope, project and slide into an image URL and counts as an owner of that URL's id
 * while it shows it. The provider answers an id only while it has an owner, here with a picture
 * put into the thumbnail store's memory beforehand.
 */
#include "photos/ui/korvel_preview_provider.h"

#include "api/korvel_api.h"
#include "photos/korvel_preview_jpeg.h"
#include "photos/korvel_thumbnail_cache.h"
#include "support/async.h"

#include <QImage>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// The part of the URL after the provider's prefix, still percent-encoded, which is the form the
// parser and the provider are given. An empty URL gives an empty id.
QString idOf(const QUrl& url) { return url.toString(QUrl::FullyEncoded).mid(QString("image://korvelpreview/").size()); }

TEST(KorvelPreviewAddress, SurvivesOddIdsAndRefusesBrokenOnes) {
  const KorvelPreviewAddress address{"scope", true, 384, "sig", "p/1 x", "slide #2"};
  const auto parsed = parseKorvelPreviewId(idOf(korvelPreviewUrl(address)));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->projectId, "p/1 x");
  EXPECT_EQ(parsed->slideId, "slide #2");
  EXPECT_TRUE(parsed->grid);
  EXPECT_EQ(parsed->width, 384);
  // In turn: nothing at all, five parts with the slide missing, a level other than g, a width that
  // is not a number, and an empty scope.
  for (const char* broken : {"", "scope/g/384/sig/p", "scope/x/384/sig/p/s", "scope/g/wide/sig/p/s", "/g/384/sig/p/s"})
    EXPECT_FALSE(parseKorvelPreviewId(broken)) << broken;
}

std::unique_ptr<KorvelSlidePreview> owner(const QString& slide) {
  auto preview = std::make_unique<KorvelSlidePreview>();
  preview->setScope("scope");
  preview->setProjectId("p1");
  preview->setSlide(slide);
  preview->setGrid(true);
  // No QML engine builds this object, so the end of its construction is signalled by hand, after
  // the properties are set.
  preview->componentComplete();
  return preview;
}

TEST(KorvelSlidePreview, OwnsItsSlideWhileItExists) {
  const QString a = R"({"id": "a", "asset": "/assets/a.jpg"})";
  auto first = owner(a);
  auto second = owner(a);
  ASSERT_FALSE(first->source().isEmpty());
  EXPECT_EQ(first->source(), second->source()) << "one slide, one URL";
  const QString id = idOf(first->source());
  EXPECT_EQ(korvelPreviewOwners(id), 2);
  second.reset();
  EXPECT_EQ(korvelPreviewOwners(id), 1);
  // The slide id stays "a" and only the asset changes, yet the address differs, so the old id
  // loses its last owner.
  first->setSlide(R"({"id": "a", "asset": "/assets/b.jpg"})");
  EXPECT_EQ(korvelPreviewOwners(id), 0) << "another photo is another preview";
  EXPECT_NE(idOf(first->source()), id);
  first->setSlide("not json");
  EXPECT_TRUE(first->source().isEmpty());
}

QString errorOf(KorvelPreviewProvider& provider, const QString& id) {
  std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize()));
  // The spy is attached after the request, so this relies on the response finishing later, from
  // the event loop. The result is an empty string when there is a texture, else the response's
  // error.
  QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
  EXPECT_TRUE(finished.wait(5000));
  std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
  return texture ? QString() : response->errorString();
}

TEST(KorvelPreviewProvider, AnswersShownSlidesFromTheStore) {
  QTemporaryDir temp;
  KorvelThumbnailCache::Environment environment;
  environment.cacheFolder = [&temp] { return temp.path(); };
  KorvelThumbnailCache store(std::move(environment));
  KorvelThumbnailCache::overrideInstance(&store);
  auto api = KorvelApi::create();
  api->workspace = "library:one";
  const std::string scope = api->imageCacheScope();
  KorvelPreviewProvider provider([api, scope](const std::string& asked) { return asked == scope ? api : nullptr; });

  const Json slide{{"id", "a"}, {"asset", "/assets/a.jpg"}};
  QImage image(384, 288, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  // The key must match what the preview asks for in every part: scope, project, slide id,
  // signature and grid level. The same slide JSON is therefore used for both.
  store.storeInMemory_(KorvelThumbnailCache::slideKey_(scope, "p1", "a", KorvelThumbnailCache::slideSignature(slide), true),
                       *encodePreviewOnWhite(image, true), true);
  auto preview = std::make_unique<KorvelSlidePreview>();
  preview->setScope(QString::fromStdString(scope));
  preview->setProjectId("p1");
  preview->setSlide(QString::fromStdString(slide.dump()));
  preview->setGrid(true);
  preview->componentComplete();
  EXPECT_EQ(errorOf(provider, idOf(preview->source())), QString()) << "a memory hit";
  const QString shown = idOf(preview->source());
  preview.reset();
  // The picture is still in the store, so the refusal comes from the missing owner alone.
  EXPECT_EQ(errorOf(provider, shown), kPreviewNotShown) << "no owner, no preview";
  EXPECT_EQ(errorOf(provider, "garbage"), kPreviewNotShown);
  // The store is a local object, so the global pointer to it is cleared before it is destroyed.
  KorvelThumbnailCache::overrideInstance(nullptr);
}

}  // namespace
}  // namespace korvel
