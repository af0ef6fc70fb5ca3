#pragma once
// An image sent to PUT /network/assets/<digest>, taken in as its bytes arrive. The pieces go in
// batches to three lanes on worker threads, in order: one hashes them, one writes them to a file
// in its folder (without a name where the system allows, else a temporary one; past the page
// cache where the file system takes direct writes), the third checks the PNG (the quick check of
// a plain photo, else the decoder, which keeps a row at a time and no image). When the last piece
// is in, what is left is the flush of the file's tail; once the checks have passed, one link (or
// rename) and a flush of the folder store it. A whole body is taken the same way, in one piece, its lanes side by side.

#include "base/task.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

class NetworkImageReceipt {
 public:
  // What the lanes found once every piece was taken in.
  struct Outcome {
    std::int64_t length = 0;
    bool pngSignature = false;  // the first eight bytes
    std::string digest;         // lowercase hexadecimal SHA-256
    std::string decodeError;    // the decoder's error, empty when the bytes decoded whole
    bool writes = false;        // the bytes went to the temporary file, which `keep` stores once flushed
    bool kept = false;          // stored in its place by `finish`
  };
  // What the caller's checks make of an outcome: true to store the image. Called on a worker.
  using Acceptance = std::function<bool(const Outcome&)>;

  // `file` is where the image goes once it is kept; with `write` false nothing is written (an
  // image already stored).
  NetworkImageReceipt(QString file, bool write);
  ~NetworkImageReceipt();  // a temporary file not kept is removed
  NetworkImageReceipt(const NetworkImageReceipt&) = delete;
  NetworkImageReceipt& operator=(const NetworkImageReceipt&) = delete;

  // Takes the next piece; never blocks. Pieces after `finish` are ignored.
  void append(QByteArray piece);
  // Waits until the checks have taken in every piece; the file's flush goes on. With `accept`, an
  // image it accepts is also stored as `keep` stores it, once flushed, by the lanes themselves (no
  // turn of this thread between), unless a file is in its place already; a failed store fails
  // the task as `keep` does.
  Task<Outcome> finish(Acceptance accept = {});
  // Once the file is flushed, puts it in its place and flushes the folder (on its lane): false,
  // and nothing left behind, when it could not be written whole; a failed link or rename fails as
  // a file-system error.
  Task<bool> keep();
  // Removes the temporary file (at once, on the file pool).
  void discard();
  // The same, done when it completes: a refused upload leaves nothing behind once answered.
  Task<> drop();

 private:
  // Hand the pieces taken so far to the hash, and to the file and the PNG check.
  void postToHash();
  void postToStore();

  struct State;
  std::shared_ptr<State> state_;
};

// The decoder's verdict on a whole PNG, in the receipt's terms: empty when it decodes. The
// receipt gives the same verdict, through the quick check wherever that is sure.
std::string networkPngDecodeError(const QByteArray& bytes);

// For tests: what flushes a received image's file from now on (fsync when empty), returning as
// fsync does.
void setNetworkImageFileFlushForTests(std::function<int(int fd)> flush);

}  // namespace korvel
