#pragma once
// The standard method codec: the values that cross a named channel, and their byte form.
// Values are null, booleans, 64-bit integers, doubles, strings, byte arrays, lists and
// maps with string keys (QVariant of those types). Encoding copies, so a receiver owns
// every value it gets.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace korvel {

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace MethodCodec {

// Throws CodecError for a value of a type the codec does not carry.
QByteArray encodeValue(const QVariant& value);
// Throws CodecError for bytes that are not one whole encoded value.
QVariant decodeValue(const QByteArray& bytes);

QByteArray encodeCall(const QString& method, const QVariant& arguments);
// (method, arguments)
std::pair<QString, QVariant> decodeCall(const QByteArray& bytes);

QByteArray encodeSuccess(const QVariant& result);
QByteArray encodeError(const QString& code, const QVariant& message, const QVariant& details);

struct Envelope {
  bool success = true;
  QVariant result;   // on success
  QString code;      // on error
  QVariant message;  // on error: a string or null
  QVariant details;  // on error
};
Envelope decodeEnvelope(const QByteArray& bytes);

}  // namespace MethodCodec
}  // namespace korvel
