/*
 * Runs a small HTTP/1.1 server on the event loop and lets a handler choose both a reply and a way
 * to break it. An accepted socket goes from incomingConnection to serve, which gathers bytes into
 * requests, records them and passes them to answer; respond then writes the reply or spoils it.
 * Partly sent replies wait in two parallel lists until the test calls feed or release. Separate
 * helpers build the certificates for TLS and the gzip framing for bodies. A test has to keep the
 * event loop turning for traffic to move.
 */
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <utility>

namespace korvel::testing {

namespace {

// The object is passed as void* so that one helper serves both certificates and keys; the write
// function casts it back.
QByteArray pemOf(int (*write)(BIO*, void*), void* object) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio, object);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  // The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is freed.
  QByteArray pem(data, int(length));
  BIO_free(bio);
  return pem;
}


// Low byte first, as the gzip trailer wants: 0x01020304 is appended as 04 03 02 01.
void appendLe32(QByteArray& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::uint32_t crc32(const QByteArray& data) {
  // Built once, on the first call, and reused afterwards.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // One round per bit of the index, low bit first. Index 128 is shifted down to 1 in seven
      // rounds, and the eighth gives 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  // The unsigned byte keeps the table index within 0 to 255; a signed char could turn negative.
  for (unsigned char byte : data) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  // The final inversion undoes the starting value for empty data, so its checksum is 0.
  return c ^ 0xFFFFFFFFu;
}

TestCertificate TestCertificate::create() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x509 = X509_new();
  // Versions count from zero, so 2 means X.509 v3, which the extension below requires.
  X509_set_version(x509, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
  // Starting an hour in the past keeps the certificate valid for a client whose clock runs
  // slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509), 3600L * 24 * 365);
  X509_set_pubkey(x509, key);
  X509_NAME* name = X509_get_subject_name(x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, which together with signing by its own key makes it
  // self-signed.
  X509_set_issuer_name(x509, name);
  // Names for clients that check the host as well as the chain.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")) {
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(x509, san, -1);
    X509_EXTENSION_free(san);
  }
  // The signature covers the fields and extensions, so it comes after the last change to them.
  X509_sign(x509, key, EVP_sha256());

  TestCertificate result;
  result.certificate = QSslCertificate(pemOf([](BIO* b, void* o) { return PEM_write_bio_X509(b, static_cast<X509*>(o)); }, x509));
  result.key = QSslKey(pemOf([](BIO* b, void* o) {
                         return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(o), nullptr, nullptr, 0, nullptr, nullptr);
                       },
                             key),
                       QSsl::Ec);
  int length = i2d_X509(x509, nullptr);
  QByteArray der(length, Qt::Uninitialized);
  // i2d_X509 moves the pointer it is given past the bytes it wrote, so it gets a separate one. The
  // earlier call with null just measured the length.
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(x509, &out);
  result.fingerprint = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toStdString();
  X509_free(x509);
  EVP_PKEY_free(key);
  return result;
}

// Builds a throwaway authority, then a leaf signed with its key. The result carries the leaf's
// certificate, key and fingerprint, but of the authority just the certificate, so nothing more can
// be issued from it later.
TestCertificate TestCertificate::issuedFor(const std::vector<std::string>& hosts) {
  auto makeName = [](X509* x509, const char* commonName) {
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return name;
  };
  auto addExtension = [](X509* x509, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, x509, nullptr, nullptr, 0);
    // A value OpenSSL cannot parse gives null, and the certificate is then made without that
    // extension.
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str())) {
      X509_add_ext(x509, ext, -1);
      X509_EXTENSION_free(ext);
    }
  };
  auto validity = [](X509* x509, long serial) {
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), serial);
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600L * 24 * 365);
  };

  EVP_PKEY* authorityKey = EVP_EC_gen("P-256");
  X509* authority = X509_new();
  validity(authority, 1);
  X509_set_pubkey(authority, authorityKey);
  X509_set_issuer_name(authority, makeName(authority, "Korvel test authority"));
  addExtension(authority, authority, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(authority, authority, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The identifier is hashed from the public key, so the key must be set by now. The leaf's
  // authority key identifier is later taken from this extension.
  addExtension(authority, authority, NID_subject_key_identifier, "hash");
  X509_sign(authority, authorityKey, EVP_sha256());

  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* leaf = X509_new();
  // A serial different from the authority's own 1, because issuer and serial together identify a
  // certificate.
  validity(leaf, 2);
  X509_set_pubkey(leaf, key);
  makeName(leaf, hosts.empty() ? "localhost" : hosts.front().c_str());
  X509_set_issuer_name(leaf, X509_get_subject_name(authority));
  std::string names;
  for (const auto& host : hosts) {
    const bool address = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
    names += (names.empty() ? "" : ",") + std::string(address ? "IP:" : "DNS:") + host;
  }
  // With no hosts the leaf has the common name localhost and no alternative names.
  if (!names.empty()) addExtension(leaf, authority, NID_subject_alt_name, names);
  addExtension(leaf, authority, NID_basic_constraints, "CA:FALSE");
  addExtension(leaf, authority, NID_authority_key_identifier, "keyid:always");
  addExtension(leaf, authority, NID_ext_key_usage, "serverAuth");
  // Signed with the authority's key and not the leaf's, which is what links the chain.
  X509_sign(leaf, authorityKey, EVP_sha256());

  TestCertificate result;
  result.certificate = QSslCertificate(pemOf([](BIO* b, void* o) { return PEM_write_bio_X509(b, static_cast<X509*>(o)); }, leaf));
  result.key = QSslKey(pemOf([](BIO* b, void* o) {
                         return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(o), nullptr, nullptr, 0, nullptr, nullptr);
                       },
                             key),
                       QSsl::Ec);
  result.authorityPem = pemOf([](BIO* b, void* o) { return PEM_write_bio_X509(b, static_cast<X509*>(o)); }, authority);
  int length = i2d_X509(leaf, nullptr);
  QByteArray der(length, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(leaf, &out);
  result.fingerprint = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toStdString();
  X509_free(leaf);
  X509_free(authority);
  EVP_PKEY_free(key);
  EVP_PKEY_free(authorityKey);
  return result;
}

// The name must be given in lower case, since serve stores names that way. The first of repeated
// headers wins, and an absent header looks the same as an empty one.
QByteArray FakeRequest::header(const QByteArray& lowerName) const {
  for (const auto& [n, v] : headers) {
    if (n == lowerName) return v;
  }
  return {};
}

FakeResponse FakeResponse::json(const std::string& text, int status) {
  FakeResponse r;
  r.status = status;
  r.reason = status < 300 ? "OK" : "Error";
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = QByteArray::fromStdString(text);
  return r;
}

QByteArray gzipBytes(const QByteArray& data) {
  // Stored deflate blocks: valid gzip without a compressor.
  QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  qsizetype at = 0;
  // The body runs at least once, so empty data still gets the final block that a deflate stream
  // needs.
  do {
    // A stored block has a 16-bit length, hence the limit. 70000 bytes become blocks of 65535 and
    // 4465, and the second is marked last.
    const qsizetype n = std::min<qsizetype>(65535, data.size() - at);
    const bool last = at + n >= data.size();
    out.append(char(last ? 1 : 0));
    out.append(char(n & 0xFF));
    out.append(char((n >> 8) & 0xFF));
    // The length is repeated with its bits inverted, as the format requires: 4465 is written 71 11
    // and then 8E EE.
    out.append(char(~n & 0xFF));
    out.append(char((~n >> 8) & 0xFF));
    out.append(data.constData() + at, n);
    at += n;
  } while (at < data.size());
  appendLe32(out, crc32(data));
  appendLe32(out, std::uint32_t(data.size()));
  return out;
}

void resetSocket(QTcpSocket* socket) {
  // Lingering for zero seconds makes the close send RST and drop unsent bytes. It has to be set
  // before abort() closes the descriptor.
  struct linger lin{1, 0};
  ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
  socket->abort();
}

FakeHttpServer::FakeHttpServer(Handler handler, std::optional<TestCertificate> tls)
    : handler_(std::move(handler)), tls_(std::move(tls)) {
  // Port 0 lets the system pick a free port, so servers can run side by side; base() tells which
  // one it was.
  listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::FakeHttpServer(AsyncHandler handler, std::optional<TestCertificate> tls)
    : asyncHandler_(std::move(handler)), tls_(std::move(tls)) {
  listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer() {
  // The sockets are children of the server and would otherwise outlast its fields until the
  // QObject destructor. Those already deleted read as null.
  for (auto& socket : sockets_) {
    if (socket) socket->abort();
  }
}

// Built from the current address and port, so fetch it again after listenAt, which picks a new
// port.
std::string FakeHttpServer::base() const {
  return std::string(tls_ ? "https" : "http") + "://" + serverAddress().toString().toStdString() + ":" +
         std::to_string(serverPort());
}

bool FakeHttpServer::listenAt(const QHostAddress& address) {
  // A QTcpServer that is already listening refuses to listen again, so the old listener is closed
  // first.
  close();
  return listen(address, 0);
}

void FakeHttpServer::incomingConnection(qintptr descriptor) {
  QTcpSocket* socket = nullptr;
  if (tls_) {
    auto* ssl = new QSslSocket(this);
    // The descriptor, certificate and key must be in place before encryption starts. Clients are
    // not asked for a certificate.
    ssl->setSocketDescriptor(descriptor);
    ssl->setLocalCertificate(tls_->certificate);
    ssl->setPrivateKey(tls_->key);
    ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
    QObject::connect(ssl, &QSslSocket::sslErrors, ssl, [ssl](const QList<QSslError>&) { ssl->ignoreSslErrors(); });
    ssl->startServerEncryption();
    socket = ssl;
  } else {
    socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
  }
  sockets_.append(socket);
  // Counted up before use, so the first connection gets number 1.
  serve(socket, ++connections_);
}

void FakeHttpServer::serve(QTcpSocket* socket, int index) {
  struct Connection {
    QByteArray buffer;
    // A body being handed to a stream as it arrives: its request and the bytes still to come.
    std::optional<FakeRequest> streamed;
    qint64 left = 0;
    BodyStream stream;
  };
  // Kept alive by the readyRead closure, so parsing state lasts as long as the socket and survives
  // between arrivals.
  auto connection = std::make_shared<Connection>();
  // Deletion goes through the event loop, so the socket remains valid for code still running on
  // it; the QPointers to it turn null afterwards.
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index, connection] {
    QByteArray* buffer = &connection->buffer;
    if (connection->streamed) {
      // What has arrived, not what is still to come: a read of the whole rest allocates (and
      // touches) a buffer of that size for every piece.
      QByteArray piece = socket->read(std::min(connection->left, socket->bytesAvailable()));
      bytesIn_ += piece.size();
      connection->left -= piece.size();
      if (keepBodies_) connection->streamed->body.append(piece);
      connection->stream(std::move(piece));
      // More of the body is still due, so the next arrival continues here.
      if (connection->left > 0) return;
      FakeRequest request = std::move(*connection->streamed);
      connection->streamed.reset();
      connection->stream = nullptr;
      // Logged with the body gathered so far, which is empty when bodies are not kept, before the
      // handler's copy is stripped.
      requests_.push_back(request);
      request.body.clear();  // the stream took it
      answer(socket, request);
      // A reply may have closed the connection; requests sent after it are then not answered.
      if (socket->state() != QAbstractSocket::ConnectedState) return;
    }
    const qsizetype had = buffer->size();
    buffer->append(socket->readAll());
    bytesIn_ += buffer->size() - had;
    while (true) {
      const auto end = buffer->indexOf("\r\n\r\n");
      // The head is incomplete, so the buffer is kept and parsed again when more arrives.
      if (end < 0) return;
      FakeRequest request;
      request.connection = index;
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.target = first.value(1);
      const auto q = request.target.indexOf('?');
      // For the target "/a?x=1" the path is "/a" and the query "x=1"; without a question mark the
      // query is empty.
      request.path = q < 0 ? request.target : request.target.left(q);
      request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
      qint64 length = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        QByteArray name = lines[i].left(colon).trimmed().toLower();
        QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") length = value.toLongLong();
        request.headers.emplace_back(name, value);
      }
      // The streamer is asked only while part of the body is missing; a request that arrived whole
      // takes the ordinary path with its body. If it declines, it is asked again at the next
      // arrival that leaves the body incomplete.
      if (buffer->size() < end + 4 + length && streamer_) {
        if (BodyStream stream = streamer_(request, length)) {
          // The body is incomplete, so what follows the head belongs to it and cannot hold another
          // request. With a length of 1000 and 300 bytes here, 700 are left.
          QByteArray piece = buffer->mid(end + 4);
          buffer->clear();
          connection->left = length - piece.size();
          if (keepBodies_) request.body = piece;
          if (!piece.isEmpty()) stream(std::move(piece));
          connection->streamed = std::move(request);
          connection->stream = std::move(stream);
          return;
        }
      }
      if (buffer->size() < end + 4 + length) {
        // Room for the whole body at once: growing a large buffer step by step copies it each time.
        buffer->reserve(std::min<qint64>(end + 4 + length, qint64(256) << 20));
        return;
      }
      if (buffer->size() == end + 4 + length) {
        // The usual case, one whole request: its body is taken, not copied (vision bodies are large).
        request.body = std::exchange(*buffer, QByteArray());
        request.body.remove(0, end + 4);
      } else {
        // More than one request is buffered: this one's body is copied out and the remainder stays
        // for the next round.
        request.body = buffer->mid(end + 4, length);
        buffer->remove(0, end + 4 + length);
      }
      requests_.push_back(request);
      // Just the logged copy loses its body; the handler still gets the full request.
      if (!keepBodies_) requests_.back().body.clear();
      answer(socket, request);
      if (socket->state() != QAbstractSocket::ConnectedState) return;
    }
  });
}

void FakeHttpServer::answer(QTcpSocket* socket, const FakeRequest& request) {
  // The asynchronous handler goes first, so a handler set with setHandler has no effect on a
  // server built with one.
  if (asyncHandler_) {
    answerLater(this, socket, request);
    return;
  }
  respond(socket, handler_(request));
}

// Server and socket may be deleted while the handler's task runs, so both are held as QPointers
// and checked again after the wait.
Task<> FakeHttpServer::answerLater(QPointer<FakeHttpServer> server, QPointer<QTcpSocket> socket, FakeRequest request) {
  // A copy in the coroutine frame keeps the handler's captures alive until its task ends, even if
  // the server is gone by then.
  auto handler = server->asyncHandler_;
  auto answering = handler(std::move(request));
  FakeResponse response = co_await std::move(answering);
  if (server && socket && socket->state() == QAbstractSocket::ConnectedState) server->respond(socket, std::move(response));
}

void FakeHttpServer::respond(QTcpSocket* socket, FakeResponse response) {
  using Action = FakeResponse::Action;
  switch (response.action) {
    case Action::closeBeforeHeader:
      socket->disconnectFromHost();
      return;
    case Action::closeInHeader:
      socket->write("HTTP/1.1 20");
      socket->disconnectFromHost();
      return;
    case Action::reset:
      resetSocket(socket);
      return;
    case Action::stall:
      return;
    case Action::reply:
      break;
  }
  // Compressed before the head is built, so a length that is not overridden counts the compressed
  // bytes.
  QByteArray body = response.gzip ? gzipBytes(response.body) : response.body;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + response.reason + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  if (response.gzip) head += "Content-Encoding: gzip\r\n";
  if (response.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (response.declareLength) {
    head += "Content-Length: " + QByteArray::number(response.declaredLength.value_or(body.size())) + "\r\n";
  }
  head += "\r\n";
  // The rest is cut off before the body is shortened. Of 10 bytes with sendBodyBytes 4, the head
  // declares 10, 4 go out and 6 are kept. A value of 0 also counts as set and sends the head
  // alone.
  const QByteArray rest = response.sendBodyBytes && !response.chunked ? body.mid(*response.sendBodyBytes) : QByteArray();
  if (response.sendBodyBytes) body = body.left(*response.sendBodyBytes);
  // One chunk carries the whole body, its size in hex: 26 bytes start with "1a". A partial reply
  // omits the closing zero chunk, so the client keeps waiting.
  if (response.chunked && !body.isEmpty()) body = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
  if (response.chunked && !response.sendBodyBytes) body += "0\r\n\r\n";
  bytesOut_ += head.size() + body.size();
  socket->write(head + body);
  // Without a length or chunks, closing is the client's sign that the body has ended.
  if (!response.sendBodyBytes && !response.declareLength && !response.chunked) socket->disconnectFromHost();
  if (!response.sendBodyBytes) return;
  switch (response.then) {
    case FakeResponse::Then::hold:
      // Both lists grow together, because release pairs them by position.
      held_.append(socket);
      heldRest_.append(rest);
      return;
    case FakeResponse::Then::close:
      socket->disconnectFromHost();
      return;
    case FakeResponse::Then::reset:
      // The reset discards unsent bytes, so the partial body is pushed out first, waiting up to a
      // second.
      socket->flush();
      socket->waitForBytesWritten(1000);
      resetSocket(socket);
      return;
  }
}

// Bytes go out as given, so for a chunked reply the caller supplies the chunk framing. Without
// finish the replies stay held and can be fed again.
void FakeHttpServer::feed(const QByteArray& bytes, bool finish) {
  for (auto& socket : held_) {
    if (!socket) continue;
    if (!bytes.isEmpty()) socket->write(bytes);
    if (finish) socket->disconnectFromHost();
  }
  if (finish) {
    held_.clear();
    heldRest_.clear();
  }
}

void FakeHttpServer::release() {
  for (qsizetype i = 0; i < held_.size(); ++i) {
    if (!held_[i]) continue;
    bytesOut_ += heldRest_[i].size();
    held_[i]->write(heldRest_[i]);
  }
  // Forgotten after sending, so a later feed does not reach these connections.
  held_.clear();
  heldRest_.clear();
}

int FakeHttpServer::heldReplies() const {
  int n = 0;
  // Connections the client has dropped keep their place in the list but are not counted.
  for (const auto& socket : held_) n += socket ? 1 : 0;
  return n;
}

// Runs the event loop, so handlers and other callbacks may run inside this call. It gives up after
// two seconds without reporting that bytes remain.
void FakeHttpServer::flush() {
  QElapsedTimer elapsed;
  elapsed.start();
  auto pending = [this] {
    for (const auto& socket : sockets_) {
      if (socket && socket->bytesToWrite() > 0) return true;
    }
    return false;
  };
  while (pending() && elapsed.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Let the client's notifiers see what arrived.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

}  // namespace korvel::testing
