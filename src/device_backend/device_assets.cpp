/*
 * Checks relative image and receipt paths against two patterns, turns accepted ones into paths
 * under a given directory, and writes or removes files. The resolvers throw ApiException on a
 * rejected path, while removeKorvelReceipt tests first and returns quietly. A write goes through a
 * temporary file, a flush to disk, a rename and a folder flush; it takes a full file name and
 * applies neither pattern, so callers resolve the path first. The only mutable state kept between
 * calls is the replaceable folder flush.
 */
#include "device_backend/device_assets.h"

#include "base/api_exception.h"
#include "base/file_system_exception.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "device_backend/device_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace korvel {

namespace {

// The asset rule, held once for every file access of the device library.
const KorvelRegex& assetPathPattern() {
  static const KorvelRegex& pattern = korvelPattern<R"(^assets/[a-zA-Z0-9_./-]+\.png$)">();
  return pattern;
}

const KorvelRegex& receiptPathPattern() {
  static const KorvelRegex& pattern = korvelPattern<R"(^receipts/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+\.json$)">();
  return pattern;
}

// Needed because the asset pattern admits dots and slashes freely. Whole segments are compared:
// "assets/../x.png" is caught at its second segment, while "assets/a..b.png" passes.
bool hasParentSegment(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::string systemError() { return std::strerror(errno); }

}  // namespace

bool korvelAssetPathValid(std::string_view path) {
  return assetPathPattern().test(path) && !hasParentSegment(path);
}

// No parent check here: the pattern allows a dot only in the final ".json".
bool korvelReceiptPathValid(std::string_view path) { return receiptPathPattern().test(path); }

QString korvelAssetFile(const QString& directory, std::string_view path) {
  if (!korvelAssetPathValid(path)) throw ApiException(kInvalidImagePath);
  // The pattern forces a relative path; filePath would return an absolute one unchanged, ignoring
  // the directory.
  return QDir(directory).filePath(qtext(path));
}

QString korvelReceiptFile(const QString& directory, std::string_view path) {
  if (!korvelReceiptPathValid(path)) throw ApiException(kInvalidReceiptPath);
  return QDir(directory).filePath(qtext(path));
}

std::string korvelReceiptPart(std::string_view receipt, std::size_t part) {
  std::string_view stem = receipt;
  if (stem.ends_with(".json")) stem.remove_suffix(5);
  return std::string(stem) + "-" + std::to_string(part) + ".json";
}

void removeKorvelReceipt(const QString& directory, std::string_view receipt) {
  if (!korvelReceiptPathValid(receipt)) return;
  const QString file = korvelReceiptFile(directory, receipt);
  QFile::remove(file);
  QFile::remove(file + QStringLiteral(".pending"));
  // Parts are written in order, so they end at the first one missing.
  for (std::size_t part = 0;; ++part) {
    const std::string path = korvelReceiptPart(receipt, part);
    // Tested first because korvelReceiptFile would throw.
    if (!korvelReceiptPathValid(path)) return;
    const QString partFile = korvelReceiptFile(directory, path);
    // Noted before anything is deleted, since it decides whether the loop goes on. With parts 0
    // and 1 stored and only a ".pending" file for part 2, the third pass removes that leftover and
    // then stops.
    const bool existed = QFile::exists(partFile);
    QFile::remove(partFile + QStringLiteral(".pending"));
    if (!existed) return;
    QFile::remove(partFile);
  }
}

void writeKorvelFileAtomically(const QString& file, const QByteArray& bytes) {
  // Same folder as the target, so the rename stays within one directory.
  const QString temporary = file + "." + qtext(newKorvelRecordId()) + ".tmp";
  try {
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
      throw FileSystemException("The folder for " + utf8(file) + " could not be created.");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw FileSystemException("The file " + utf8(temporary) + " could not be created: " + utf8(out.errorString()));
    // flush() hands QFile's own buffer to the system; fsync below covers only what has arrived
    // there.
    if (out.write(bytes) != bytes.size() || !out.flush())
      throw FileSystemException("The file " + utf8(temporary) + " could not be written: " + utf8(out.errorString()));
    // Must precede the rename, or a power cut could leave the final name on incomplete contents.
    if (::fsync(out.handle()) != 0)
      throw FileSystemException("The file " + utf8(temporary) + " could not be flushed: " + systemError());
    out.close();
    // rename(2) replaces the old file in one step; QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()) != 0)
      throw FileSystemException("The file " + utf8(file) + " could not be replaced: " + systemError());
  } catch (...) {
    // Also reached when no temporary file exists yet; the removal then simply fails and the
    // original exception goes on.
    QFile::remove(temporary);
    throw;
  }
  // Best effort: the new file is in place already, and the old one cannot be put back.
  (void)flushKorvelFolderOf(file);
}

namespace {

std::function<int(int)>& folderFlush() {
  static std::function<int(int)> flush;
  return flush;
}

}  // namespace

void setKorvelFolderFlushForTests(std::function<int(int fd)> flush) { folderFlush() = std::move(flush); }

bool flushKorvelFolderOf(const QString& file) {
  const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const int flushed = folderFlush() ? folderFlush()(fd) : ::fsync(fd);
  // A file system that cannot flush folders at all says so; any other failure is one.
  const bool ok = flushed == 0 || errno == EINVAL || errno == ENOTSUP;
  // close may overwrite errno, so it is kept across the call. After EIO the caller gets false with
  // EIO; after EINVAL the result is true, so errno means something only on false.
  const int why = errno;
  ::close(fd);
  errno = why;
  return ok;
}

}  // namespace korvel
