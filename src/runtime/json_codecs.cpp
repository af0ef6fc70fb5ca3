#include "runtime/json_codecs.h"

#include "base/canonical_json.h"
#include "base/json_depth.h"
#include "runtime/short_lived_worker.h"
#include "base/text_units.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace korvel {

namespace {

// The first byte offset at which `bytes` stops being well-formed UTF-8 (overlong forms,
// surrogates and code points past U+10FFFF are malformed), or nullopt.
std::optional<std::size_t> firstMalformedUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + length > n) return i;
    if (p[i + 1] < low || p[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::nullopt;
}

void requireUtf8(std::string_view bytes) {
  if (auto at = firstMalformedUtf8(bytes)) {
    throw FormatException("Malformed UTF-8 text at byte " + std::to_string(*at) + ".");
  }
}

// A reader for the plain replies most exchanges get, which builds the very value the full parser
// would: strings without escapes, integers, finite numbers, literals, lists and maps (a repeated
// key keeps its first place and takes the last value), nested no deeper than the limit. It gives
// up (nullopt) on anything else, well formed or not, and the full parser then reads the text and
// words its errors.
class PlainJsonReader {
 public:
  explicit PlainJsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Json> read() {
    Json value;
    skipSpace();
    if (!readValue(value)) return std::nullopt;
    skipSpace();
    if (p_ != end_) return std::nullopt;
    return value;
  }

 private:
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool literal(std::string_view word) {
    if (std::size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  bool readValue(Json& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return readMap(out);
      case '[': return readList(out);
      case '"': {
        std::string text;
        if (!readString(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': return literal("true") && (out = true, true);
      case 'f': return literal("false") && (out = false, true);
      case 'n': return literal("null") && (out = nullptr, true);
      default: return readNumber(out);
    }
  }
  // Only the bytes between the quotes, as they are: the text was checked as UTF-8 already.
  bool readString(std::string& out) {
    const char* start = ++p_;
    while (p_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.assign(start, std::size_t(p_ - start));
        ++p_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
      ++p_;
    }
    return false;
  }
  bool readNumber(Json& out) {
    const char* start = p_;
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    bool fraction = false;
    if (p_ != end_ && *p_ == '.') {
      fraction = true;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      fraction = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (fraction) {
      // Correctly rounded, as the full parser's conversion is; out of range is left to it.
      double value = 0;
      const auto [rest, error] = std::from_chars(start, p_, value);
      if (error != std::errc() || rest != p_ || !std::isfinite(value)) return false;
      out = value;
    } else if (negative) {
      std::int64_t value = 0;
      const auto [rest, error] = std::from_chars(start, p_, value);
      if (error != std::errc() || rest != p_) return false;  // past 64 bits the full parser makes a double
      out = value;
    } else {
      std::uint64_t value = 0;
      const auto [rest, error] = std::from_chars(start, p_, value);
      if (error != std::errc() || rest != p_) return false;
      out = value;
    }
    return true;
  }
  // The elements of a list or a map up to `close`, each read by `element` after its separator.
  template <typename Element>
  bool readElements(char close, Element element) {
    if (++depth_ > kMaxJsonDepth) return false;
    ++p_;
    skipSpace();
    bool first = true;
    while (true) {
      if (p_ == end_) return false;
      if (*p_ == close) {
        ++p_;
        --depth_;
        return true;
      }
      if (!first) {
        if (*p_ != ',') return false;
        ++p_;
        skipSpace();
      }
      first = false;
      if (!element()) return false;
      skipSpace();
    }
  }
  bool readList(Json& out) {
    out = Json::array();
    return readElements(']', [&] {
      Json element;
      if (!readValue(element)) return false;
      out.push_back(std::move(element));
      return true;
    });
  }
  bool readMap(Json& out) {
    out = Json::object();
    return readElements('}', [&] {
      std::string key;
      if (p_ == end_ || *p_ != '"' || !readString(key)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skipSpace();
      Json value;
      if (!readValue(value)) return false;
      out[std::move(key)] = std::move(value);
      return true;
    });
  }

  const char* p_;
  const char* end_;
  std::size_t depth_ = 0;  // lists and maps open around the reader
};

Json parseUtf8Json(std::string_view utf8) {
  // A plain document holds no NUL and nests no deeper than the limit: the checks below are
  // for the rest.
  if (auto plain = PlainJsonReader(utf8).read()) return std::move(*plain);
  // The parser ends a document at a raw NUL, which JSON never allows: the rest would be ignored.
  if (const auto nul = utf8.find('\0'); nul != std::string_view::npos) {
    throw FormatException("Malformed JSON text at byte " + std::to_string(nul) + ".");
  }
  if (const auto deep = jsonTooDeepAt(utf8)) {
    throw JsonTooDeepError("JSON text nests lists and maps more than " + std::to_string(kMaxJsonDepth) +
                          " levels deep at byte " + std::to_string(*deep) + ".");
  }
  try {
    return Json::parse(utf8.begin(), utf8.end());
  } catch (const Json::parse_error& e) {
    throw FormatException("Malformed JSON text at byte " + std::to_string(e.byte) + ".");
  } catch (const Json::out_of_range&) {
    // A number beyond a double's range (1e400) is the parser's out_of_range, not a parse_error.
    throw FormatException("Malformed JSON text: a number is out of range.");
  }
}

struct ContentType {
  QString mediaType;
  std::optional<QString> charset;
};

ContentType parseContentType(const std::optional<QString>& header) {
  // No content type counts as application/octet-stream.
  if (!header) return {QStringLiteral("application/octet-stream"), std::nullopt};
  if (!header->contains(u';')) return {header->trimmed().toLower(), std::nullopt};
  const QStringList parts = header->split(u';');
  ContentType type{parts.value(0).trimmed().toLower(), std::nullopt};
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString part = parts[i].trimmed();
    const qsizetype eq = part.indexOf(u'=');
    if (eq <= 0) continue;
    if (part.left(eq).trimmed().compare(u"charset", Qt::CaseInsensitive) != 0) continue;
    QString value = part.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) value = value.mid(1, value.size() - 2);
    type.charset = value;
  }
  return type;
}

bool isUtf8Name(const QString& charset) {
  const QString name = charset.toLower();
  return name == u"utf-8" || name == u"utf8";
}

// The body's text in UTF-8: its own bytes, checked, when its content type makes it UTF-8;
// otherwise decoded into `decoded`, which the result then views.
std::string_view utf8Of(const QByteArray& body, const std::optional<QString>& contentTypeHeader, std::string& decoded) {
  const ContentType type = parseContentType(contentTypeHeader);
  const std::string_view bytes(body.constData(), std::size_t(body.size()));
  if ((type.mediaType == u"application/json" && !type.charset) || (type.charset && isUtf8Name(*type.charset))) {
    requireUtf8(bytes);
    return bytes;
  }
  if (type.charset) {
    QStringDecoder decoder(type.charset->toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (decoder.isValid()) {
      const QString text = decoder.decode(body);
      if (decoder.hasError()) {
        throw FormatException("The reply is not valid " + type.charset->toStdString() + " text.");
      }
      decoded = text.toStdString();
      return decoded;
    }
  }
  decoded = QString::fromLatin1(body).toStdString();
  return decoded;
}

// The common "application/json" header, read without making text of it: such a body is UTF-8.
bool plainJsonType(std::string_view header) {
  constexpr std::string_view kJson = "application/json";
  while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) header.remove_prefix(1);
  while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
  if (header.size() != kJson.size()) return false;
  for (std::size_t i = 0; i < kJson.size(); ++i) {
    const char c = header[i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != kJson[i]) return false;
  }
  return true;
}

// The body as UTF-8 bytes, decoded by its content type.
std::string httpBodyAsUtf8(const QByteArray& body, const std::optional<QString>& contentTypeHeader) {
  std::string decoded;
  return std::string(utf8Of(body, contentTypeHeader, decoded));
}

// The bodies below take one argument each, so that they can run on either thread.

Json decodeHttpJsonBody(const QByteArray& body, const std::optional<QString>& contentType) {
  std::string decoded;
  return parseUtf8Json(utf8Of(body, contentType, decoded));  // a UTF-8 reply straight from its bytes
}

QByteArray encodeRequestBody(const Json& body) {
  std::string text;
  try {
    text = body.dump();
  } catch (const Json::type_error&) {
    throw FormatException("The request holds text that is not valid UTF-8.");
  }
  return QByteArray(text.data(), qsizetype(text.size()));
}

std::string encodeImageBody(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

QByteArray decodeImageBody(const std::string& base64) {
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(base64.data(), qsizetype(base64.size())),
                                                QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw FormatException("Malformed Base64 text.");
  return std::move(decoded.decoded);
}

Json decodeJsonBytesBody(const QByteArray& bytes) {
  const std::string_view utf8(bytes.constData(), std::size_t(bytes.size()));
  requireUtf8(utf8);
  return parseUtf8Json(utf8);
}

Json decodeJsonTextBody(const std::string& text) {
  requireUtf8(text);
  return parseUtf8Json(text);
}

std::string digestBody(const QByteArray& bytes) { return sha256HexOfBytes(bytes); }

bool carriesImages(const Json& body) {
  return body.is_object() && (body.contains("images") || body.contains("input") || body.contains("contents"));
}

bool exceedsInlineLimit(std::size_t units) { return units > kKorvelInlinePayloadLimit; }

// Runs `work` here when `inWorker` is false, else in the named worker; a failure is the
// task's failure either way.
template <typename R>
Task<R> runWhere(bool inWorker, const char* workerName, std::function<R()> work) {
  if (!inWorker) co_return work();
  co_return co_await runInShortLivedWorker<R>(QString::fromLatin1(workerName), std::move(work));
}

}  // namespace

std::optional<Json> decodeKorvelHttpJsonInline(const QByteArray& body, std::optional<std::string_view> contentType) {
  if (exceedsInlineLimit(std::size_t(body.size()))) return std::nullopt;
  if (contentType && plainJsonType(*contentType)) {
    const std::string_view bytes(body.constData(), std::size_t(body.size()));
    requireUtf8(bytes);
    return parseUtf8Json(bytes);
  }
  std::optional<QString> type;
  if (contentType) type = QString::fromUtf8(contentType->data(), qsizetype(contentType->size()));
  return decodeHttpJsonBody(body, type);
}

QString decodeKorvelHttpText(const QByteArray& body, const std::optional<QString>& contentType) {
  return QString::fromStdString(httpBodyAsUtf8(body, contentType));
}

Task<Json> decodeKorvelHttpJson(QByteArray body, std::optional<QString> contentType) {
  // Most replies are small: decoded here, without a job to hand over.
  if (!exceedsInlineLimit(std::size_t(body.size()))) co_return decodeHttpJsonBody(body, contentType);
  // Only the bytes and the one header travel to the worker.
  std::function<Json()> work = [body = std::move(body), contentType = std::move(contentType)] {
    return decodeHttpJsonBody(body, contentType);
  };
  co_return co_await runInShortLivedWorker<Json>(QString::fromLatin1(kHttpJsonWorker), std::move(work));
}

Task<QByteArray> encodeKorvelRequest(Json body) {
  const bool inWorker = carriesImages(body);
  std::function<QByteArray()> work = [body = std::move(body)] { return encodeRequestBody(body); };
  return runWhere<QByteArray>(inWorker, kVisionRequestWorker, std::move(work));
}

Task<std::string> encodeKorvelImage(QByteArray bytes) {
  const bool inWorker = exceedsInlineLimit(std::size_t(bytes.size()));
  std::function<std::string()> work = [bytes = std::move(bytes)] { return encodeImageBody(bytes); };
  return runWhere<std::string>(inWorker, kReferenceEncodingWorker, std::move(work));
}

Task<QByteArray> decodeKorvelImage(std::string base64) {
  // Base64 text is ASCII: its bytes are its characters.
  const bool inWorker = exceedsInlineLimit(base64.size());
  std::function<QByteArray()> work = [base64 = std::move(base64)] { return decodeImageBody(base64); };
  return runWhere<QByteArray>(inWorker, kImageResponseWorker, std::move(work));
}

Task<Json> decodeKorvelJsonBytes(QByteArray bytes) {
  const bool inWorker = exceedsInlineLimit(std::size_t(bytes.size()));
  std::function<Json()> work = [bytes = std::move(bytes)] { return decodeJsonBytesBody(bytes); };
  return runWhere<Json>(inWorker, kJsonBytesWorker, std::move(work));
}

Task<Json> decodeKorvelJson(std::string text) {
  // A text never has more characters than bytes, so only long texts need counting.
  const bool inWorker = exceedsInlineLimit(text.size()) && exceedsInlineLimit(utf16Length(text));
  std::function<Json()> work = [text = std::move(text)] { return decodeJsonTextBody(text); };
  return runWhere<Json>(inWorker, kJsonResponseWorker, std::move(work));
}

Task<std::string> korvelImageDigest(QByteArray bytes) {
  const bool inWorker = exceedsInlineLimit(std::size_t(bytes.size()));
  std::function<std::string()> work = [bytes = std::move(bytes)] { return digestBody(bytes); };
  return runWhere<std::string>(inWorker, kImageChecksumWorker, std::move(work));
}

}  // namespace korvel
