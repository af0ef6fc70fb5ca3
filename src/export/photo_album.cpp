/*
 * Asks the photo library, over a named channel, to save image files and sorts its answer into
 * saved and failed names. One call carries all the paths; the reply must be a map whose two lists
 * together account for every path sent. Channel errors, a missing handler and an unusable reply
 * each become an ApiException with a sentence to show.
 */
#include "export/photo_album.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/named_channel.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace korvel {

namespace {

constexpr const char* kNoPaths = "Choose at least one image.";
constexpr const char* kNoAnswer = "Photo saving did not finish.";
constexpr const char* kUnconfirmed = "Photo saving could not be confirmed. Check your album before retrying.";
constexpr const char* kNoMessage = "Could not save to Photos. Try Share images instead.";
constexpr const char* kNoHandler = "Install the updated mobile app to save to Photos. You can also use Share images.";

// A missing key yields an invalid QVariant, so it is refused like a wrong type; an empty list is
// accepted. One item that is not text rejects the whole list.
std::vector<std::string> names(const QVariantMap& reply, const char* key) {
  const QVariant value = reply.value(QString::fromLatin1(key));
  if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
    throw FormatException("The photo library's answer could not be read.");
  std::vector<std::string> out;
  for (const QVariant& item : value.toList()) {
    if (item.typeId() != QMetaType::QString) throw FormatException("The photo library's answer could not be read.");
    out.push_back(item.toString().toStdString());
  }
  return out;
}

}  // namespace

Task<AlbumSaveResult> PhotoAlbum::save(std::vector<QString> paths) const {
  if (paths.empty()) throw ApiException(kNoPaths);
  QVariantList list;
  for (const QString& path : paths) list.append(path);
  const MethodChannel channel(QString::fromLatin1(kPhotoAlbumChannel), messenger_);
  QVariantMap arguments;
  arguments.insert(QStringLiteral("paths"), list);
  const QString method = QString::fromLatin1(kPhotoAlbumSaveMethod);
  QVariant reply;
  try {
    // Thrown inside the try so that having no messenger ends in the same sentence as having no
    // handler.
    if (!messenger_) throw MissingChannelHandler(channel.name(), method);
    auto call = channel.invokeMethod(method, arguments);
    reply = co_await std::move(call);
  } catch (const ChannelError& error) {
    std::string message = kNoMessage;
    // The channel's own message wins; the general sentence stands in when it is absent or empty.
    if (error.hasMessage() && !error.message().isEmpty()) message = error.message().toStdString();
    throw ApiException(message);
  } catch (const MissingChannelHandler&) {
    throw ApiException(kNoHandler);
  }
  if (reply.typeId() != QMetaType::QVariantMap) throw ApiException(kNoAnswer);
  const QVariantMap map = reply.toMap();
  AlbumSaveResult result{names(map, "saved"), names(map, "failed")};
  // Partial failure is a normal result: for 3 paths, 2 saved and 1 failed add up and are returned.
  // With 2 saved and none failed, one image is unaccounted for, so the user is told to check the
  // album first.
  if (result.saved.size() + result.failed.size() != paths.size()) throw ApiException(kUnconfirmed);
  co_return result;
}

}  // namespace korvel
