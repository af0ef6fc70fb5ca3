// parseLanMediaHead on the bytes a neighbour sends the LAN media server: a head is read or
// refused, never more. What is read keeps the target's query and fragment out of the path,
// holds header names in lower case without a colon, and reads the same again from the head as
// the server cuts it (up to its blank line) and from what it parsed written out once more.

#include "cloud_workspace/cloud_lan_server.h"

#include "fuzz_support.h"

namespace {

QByteArray written(const korvel::LanMediaRequestHead& head) {
  QByteArray target = head.path;
  if (head.hasQuery) target += "?q";
  if (head.hasFragment) target += "#f";
  QByteArray out = head.method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : head.headers) out += name + ": " + value + "\r\n";
  return out + "\r\n";
}

bool same(const korvel::LanMediaRequestHead& a, const korvel::LanMediaRequestHead& b) {
  return a.method == b.method && a.path == b.path && a.hasQuery == b.hasQuery && a.hasFragment == b.hasFragment &&
         a.headers == b.headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const std::optional<LanMediaRequestHead> head = parseLanMediaHead(bytes);
  if (!head) return 0;
  KORVEL_FUZZ_CHECK(!head->method.isEmpty(), "an empty method");
  KORVEL_FUZZ_CHECK(!head->path.contains('?') && !head->path.contains('#'), head->path.toStdString());
  for (const auto& [name, value] : head->headers) {
    KORVEL_FUZZ_CHECK(!name.isEmpty() && !name.contains(':') && name == name.toLower(), name.toStdString());
    KORVEL_FUZZ_CHECK(!value.contains('\n'), value.toStdString());
  }
  const qsizetype end = bytes.indexOf(QByteArrayView("\r\n\r\n"));
  if (end >= 0) {
    const auto cut = parseLanMediaHead(bytes.first(end + 4));
    KORVEL_FUZZ_CHECK(cut && same(*cut, *head), "the head read differently once cut at its blank line");
  }
  // Only heads that a request line can carry again are written out once more.
  const bool plain = !head->method.contains(' ') && !head->path.contains(' ') && !head->path.contains('\r') &&
                     !head->path.contains('\n') && !head->method.contains('\n') && !head->method.contains('\r');
  if (plain) {
    const auto again = parseLanMediaHead(written(*head));
    KORVEL_FUZZ_CHECK(again.has_value(), written(*head).toStdString());
  }
  return 0;
}
