#pragma once
// The files of the device library: every image is reached through one asset path rule, reply
// receipts through their own, and files are written under a temporary name and renamed into
// place so that a reader never sees half a file.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr const char* kInvalidImagePath = "Invalid image path.";
inline constexpr const char* kInvalidReceiptPath = "Invalid response receipt path.";

// "assets/", then letters, digits, "_", ".", "/" and "-", ending ".png", with no ".." segment.
bool korvelAssetPathValid(std::string_view path);
// receipts/<a>/<b>.json, each part letters, digits, "_" and "-".
bool korvelReceiptPathValid(std::string_view path);

// A reply that takes several requests keeps one receipt per part: part k of "<stem>.json" is
// "<stem>-<k>.json", and the last part is the receipt itself.
std::string korvelReceiptPart(std::string_view receipt, std::size_t part);
// Removes a receipt, its ".pending" file and its numbered parts; a path outside the rule removes nothing.
void removeKorvelReceipt(const QString& directory, std::string_view receipt);

// <directory>/<path>; ApiException "Invalid image path." for a path outside the rule. Reads nothing.
QString korvelAssetFile(const QString& directory, std::string_view path);
// <directory>/<path>; ApiException "Invalid response receipt path." for a path outside its rule.
QString korvelReceiptFile(const QString& directory, std::string_view path);

// Writes `bytes` to <file>.<id>.tmp, flushes them to disk and renames the file onto `file`,
// creating the parent folders first. On any failure the temporary file is removed, the file
// that was there stays as it was, and FileSystemException says what failed.
void writeKorvelFileAtomically(const QString& file, const QByteArray& bytes);

// Flushes the folder holding `file`, so that a rename into it outlasts a power cut. A file system
// that cannot flush a folder at all counts as flushed; false, with errno, when the folder could
// not be opened or its flush failed.
bool flushKorvelFolderOf(const QString& file);
// For tests: what flushes an opened folder from now on (fsync when empty), returning as fsync does.
void setKorvelFolderFlushForTests(std::function<int(int fd)> flush);

}  // namespace korvel
