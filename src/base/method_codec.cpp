/*
 * Turns QVariant trees into tagged bytes and back. encodeInto writes one tag byte and then the
 * payload, calling itself for the items of lists and maps, and Reader walks the same layout with a
 * moving position. Calls and replies are ordinary encoded lists, told apart by their length and
 * the types of their first items. Numbers and sizes are written in the machine's own byte order,
 * so both ends must share it. Input that does not fit the layout ends in a CodecError.
 */
#include "base/method_codec.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstring>
#include <limits>

namespace korvel::MethodCodec {

namespace {

// These values are the bytes on the wire, used by both encodeInto and Reader. Changing one breaks
// the exchange with a peer that still uses the old value.
enum Tag : char {
  Null = 0,
  True = 1,
  False = 2,
  Int = 3,
  Double = 6,
  String = 7,
  Bytes = 8,
  List = 12,
  Map = 13,
};

// Bounds the recursion in both directions. The outermost value has depth 0, so an item at depth 64
// still passes and one at 65 throws.
constexpr int kMaxDepth = 64;

void putSize(QByteArray& out, quint32 size) {
  char raw[4];
  std::memcpy(raw, &size, 4);
  out.append(raw, 4);
}

template <typename T>
void putRaw(QByteArray& out, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  out.append(raw, sizeof(T));
}

// Appends tag and payload to `out`. On a little-endian machine the string "ab" becomes 07, 02 00
// 00 00, 61 62. A throw can leave `out` half written, which does no harm in encodeValue because
// its buffer is dropped with the exception.
void encodeInto(QByteArray& out, const QVariant& value, int depth) {
  if (depth > kMaxDepth) throw CodecError("Channel value is nested too deeply.");
  // An invalid QVariant and a nullptr share one tag, so both come back as an invalid QVariant.
  if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
    out.append(Null);
    return;
  }
  switch (value.typeId()) {
    case QMetaType::Bool:
      out.append(value.toBool() ? True : False);
      return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
      out.append(Int);
      putRaw<qint64>(out, value.toLongLong());
      return;
    case QMetaType::ULongLong: {
      quint64 v = value.toULongLong();
      // The wire has only signed integers. Without this check 9223372036854775808 would arrive as
      // a negative number.
      if (v > quint64(std::numeric_limits<qint64>::max())) throw CodecError("Channel integer is out of range.");
      out.append(Int);
      putRaw<qint64>(out, qint64(v));
      return;
    }
    case QMetaType::Double:
    case QMetaType::Float:
      out.append(Double);
      putRaw<double>(out, value.toDouble());
      return;
    case QMetaType::QString: {
      // The size counts UTF-8 bytes, not characters: "é" is written with size 2.
      QByteArray utf8 = value.toString().toUtf8();
      out.append(String);
      putSize(out, quint32(utf8.size()));
      out.append(utf8);
      return;
    }
    case QMetaType::QByteArray: {
      QByteArray bytes = value.toByteArray();
      out.append(Bytes);
      putSize(out, quint32(bytes.size()));
      out.append(bytes);
      return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      // A QStringList is widened to a list of variants here and therefore decodes as a
      // QVariantList.
      QVariantList list = value.toList();
      out.append(List);
      putSize(out, quint32(list.size()));
      for (const auto& item : list) encodeInto(out, item, depth + 1);
      return;
    }
    case QMetaType::QVariantMap: {
      QVariantMap map = value.toMap();
      out.append(Map);
      // Counts entries, not values: each entry is a key, written as a full tagged string, followed
      // by its value. QVariantMap iterates in key order, so insertion order is not kept.
      putSize(out, quint32(map.size()));
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        encodeInto(out, it.key(), depth + 1);
        encodeInto(out, it.value(), depth + 1);
      }
      return;
    }
    default:
      throw CodecError(std::string("Channel value of type ") + value.typeName() + " is not supported.");
  }
}

// Keeps a reference to the bytes, so they must outlive the reader. Each read consumes exactly one
// value and leaves pos_ at the start of the next.
class Reader {
 public:
  explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}

  QVariant read(int depth) {
    if (depth > kMaxDepth) throw CodecError("Channel message is nested too deeply.");
    char tag = take(1)[0];
    switch (tag) {
      case Null: return QVariant();
      case True: return QVariant(true);
      case False: return QVariant(false);
      case Int: return QVariant(qint64(raw<qint64>()));
      case Double: return QVariant(raw<double>());
      case String: {
        quint32 n = raw<quint32>();
        return QVariant(QString::fromUtf8(take(n)));
      }
      case Bytes: {
        quint32 n = raw<quint32>();
        return QVariant(take(n));
      }
      case List: {
        quint32 n = raw<quint32>();
        QVariantList list;
        // No space is reserved from `n`. Every item needs at least a tag byte, so a count larger
        // than the message ends in the truncation error.
        for (quint32 i = 0; i < n; ++i) list.append(read(depth + 1));
        return list;
      }
      case Map: {
        quint32 n = raw<quint32>();
        QVariantMap map;
        for (quint32 i = 0; i < n; ++i) {
          // The key is read in its own statement because it precedes its value in the bytes. A
          // repeated key replaces the earlier entry.
          QVariant key = read(depth + 1);
          if (key.typeId() != QMetaType::QString) throw CodecError("Channel map key is not a string.");
          map.insert(key.toString(), read(depth + 1));
        }
        return map;
      }
      default:
        throw CodecError("Channel message is malformed.");
    }
  }

  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  QByteArray take(qsizetype n) {
    // Comparing with the bytes that remain avoids computing pos_ + n, which could overflow. The
    // position moves only after the check passes.
    if (n < 0 || bytes_.size() - pos_ < n) throw CodecError("Channel message is truncated.");
    QByteArray part = bytes_.mid(pos_, n);
    pos_ += n;
    return part;
  }
  template <typename T>
  T raw() {
    QByteArray part = take(sizeof(T));
    T value;
    // Copied rather than cast, since a number can start at any offset and need not be aligned.
    std::memcpy(&value, part.constData(), sizeof(T));
    return value;
  }

  const QByteArray& bytes_;
  qsizetype pos_ = 0;
};

}  // namespace

QByteArray encodeValue(const QVariant& value) {
  QByteArray out;
  encodeInto(out, value, 0);
  return out;
}

// The end check rejects a whole value followed by more: 00 decodes to null, but 00 00 throws.
QVariant decodeValue(const QByteArray& bytes) {
  Reader reader(bytes);
  QVariant value = reader.read(0);
  if (!reader.atEnd()) throw CodecError("Channel message has trailing bytes.");
  return value;
}

QByteArray encodeCall(const QString& method, const QVariant& arguments) {
  return encodeValue(QVariantList{method, arguments});
}

std::pair<QString, QVariant> decodeCall(const QByteArray& bytes) {
  QVariant call = decodeValue(bytes);
  QVariantList parts = call.toList();
  // toList gives an empty list for a value that is no list, so the type and length are checked
  // before the items are used.
  if (call.typeId() != QMetaType::QVariantList || parts.size() != 2 || parts[0].typeId() != QMetaType::QString)
    throw CodecError("Channel call is malformed.");
  return {parts[0].toString(), parts[1]};
}

QByteArray encodeSuccess(const QVariant& result) { return encodeValue(QVariantList{true, result}); }

QByteArray encodeError(const QString& code, const QVariant& message, const QVariant& details) {
  return encodeValue(QVariantList{false, code, message, details});
}

// Accepts just two shapes: [true, result] and [false, code, message, details]. The boolean and the
// length must agree, so [false, x] throws. The code must be a string, while message and details
// are passed on with whatever type they have.
Envelope decodeEnvelope(const QByteArray& bytes) {
  QVariantList parts = decodeValue(bytes).toList();
  Envelope envelope;
  if (parts.size() == 2 && parts[0].typeId() == QMetaType::Bool && parts[0].toBool()) {
    envelope.result = parts[1];
    return envelope;
  }
  if (parts.size() == 4 && parts[0].typeId() == QMetaType::Bool && !parts[0].toBool() &&
      parts[1].typeId() == QMetaType::QString) {
    envelope.success = false;
    envelope.code = parts[1].toString();
    envelope.message = parts[2];
    envelope.details = parts[3];
    return envelope;
  }
  throw CodecError("Channel reply is malformed.");
}

}  // namespace korvel::MethodCodec
