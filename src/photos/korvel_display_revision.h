#pragma once
// Display digests: the fingerprint of what a user can see of a project record (everything but its id,
// `updated`, `phone_owned` and the "_network_" annotations), equal to its `projectRevision`. A memo keeps
// the digest of each (library id, project id) while the visible part stays deeply equal, so an unchanged
// project costs a comparison instead of an encoding and a hash.

#include "base/json.h"

#include <algorithm>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace korvel {

class KorvelDisplayRevisions {
 public:
  static constexpr std::size_t kMaximumBytes = 64u * 1024u * 1024u;
  // Entries held until a reader makes room for a list (holdList).
  static constexpr std::size_t kMaximumEntries = 512;

  // The digest of the project's visible part. Throws FormatException for a record that is not a map or
  // holds a number that has no JSON form.
  std::string digest(const Json& project, const std::string& libraryId);

  // Makes room for a list of `count` projects beside the usual entries (never less room than
  // before), so that the list, read again, finds every digest; the byte limit still holds.
  void holdList(std::size_t count) { capacity_ = std::max(capacity_, kMaximumEntries + count); }
  std::size_t capacity() const { return capacity_; }

  // Memo entries held.
  std::size_t length() const { return entries_.size(); }
  // Bytes of the encodings the held entries were hashed from.
  std::size_t bytes() const { return bytes_; }
  // Encodings made so far (a test hook: an unchanged project makes none).
  std::size_t encodings() const { return encodings_; }

 private:
  struct Entry {
    std::string key;
    Json display;  // a copy of the visible part
    std::string digest;
    std::size_t size = 0;
  };
  using Order = std::list<Entry>;  // least recently used first

  Order order_;
  std::unordered_map<std::string, Order::iterator> entries_;
  std::size_t capacity_ = kMaximumEntries;
  std::size_t bytes_ = 0;
  std::size_t encodings_ = 0;
  std::string key_;
};

// This thread's memo, made on first use and kept for the thread's life: the UI thread and the
// library-metadata worker never share one.
KorvelDisplayRevisions& korvelDisplayRevisions();

}  // namespace korvel
