/*
 * Checks the JSON, image and digest codecs against results computed directly with the JSON library
 * and Qt. Most operations have two paths, one on the calling thread and one in a named short-lived
 * worker, and the tests pick the path by sizing the input just around the inline limit. A probe
 * installed for the duration of a test records the workers that ran. Failures are compared by
 * message, which also proves that callers see a FormatException and not an error from the
 * underlying parser.
 */
#include "runtime/json_codecs.h"

#include "runtime/short_lived_worker.h"

#include "support/async.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::runTask;

// Records which workers ran, from inside each worker thread.
class WorkerLog {
 public:
  WorkerLog() {
    // The probe keeps a pointer to this object, so the destructor has to remove it. Probes run on
    // worker threads while the test reads from its own, hence the mutex around both fields.
    setShortLivedWorkerProbe([this](const QString& name) {
      QMutexLocker lock(&mutex_);
      names_.push_back(name.toStdString());
      // Once a probe has run on the main thread this stays false. It starts out true, so it says
      // something only after a worker has been recorded.
      offMainThread_ = offMainThread_ && QThread::currentThread() != QCoreApplication::instance()->thread();
    });
  }
  ~WorkerLog() { setShortLivedWorkerProbe(nullptr); }

  // Empties the list as it returns it, so each check sees just the workers started since the
  // previous take.
  std::vector<std::string> take() {
    QMutexLocker lock(&mutex_);
    return std::exchange(names_, {});
  }
  bool offMainThread() {
    QMutexLocker lock(&mutex_);
    return offMainThread_;
  }

 private:
  QMutex mutex_;
  std::vector<std::string> names_;
  bool offMainThread_ = true;
};

// A JSON document of exactly `size` bytes: {"pad":"xxxx"}.
std::string jsonOfSize(std::size_t size) {
  // The frame is 10 bytes long, so size must be at least 10 or the unsigned subtraction wraps
  // around. Size 16 gives six x characters.
  const std::string frame = R"({"pad":""})";
  return R"({"pad":")" + std::string(size - frame.size(), 'x') + R"("})";
}

// Passing the length keeps NUL bytes inside the text; without it the copy would end at the first
// one.
QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

std::string hex(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

// One codec operation with the worker it must use once its input exceeds the inline limit.
struct ThresholdCase {
  const char* name;
  const char* worker;
  // Runs the operation on an input of `size` units; returns its result as text, and the
  // result it must equal, computed without the codecs.
  std::function<std::pair<std::string, std::string>(std::size_t size)> run;
};

std::vector<ThresholdCase> thresholdCases() {
  return {
      {"decodeKorvelHttpJson", kHttpJsonWorker,
       [](std::size_t size) {
         std::string doc = jsonOfSize(size);
         Json value = runTask(decodeKorvelHttpJson(bytesOf(doc), QStringLiteral("application/json")));
         // Both sides are dumped by the same library, so the texts differ only if the parsed
         // values do.
         return std::pair(value.dump(), Json::parse(doc).dump());
       }},
      {"decodeKorvelJsonBytes", kJsonBytesWorker,
       [](std::size_t size) {
         std::string doc = jsonOfSize(size);
         return std::pair(runTask(decodeKorvelJsonBytes(bytesOf(doc))).dump(), Json::parse(doc).dump());
       }},
      {"decodeKorvelJson", kJsonResponseWorker,
       [](std::size_t size) {
         std::string doc = jsonOfSize(size);
         return std::pair(runTask(decodeKorvelJson(doc)).dump(), Json::parse(doc).dump());
       }},
      {"encodeKorvelImage", kReferenceEncodingWorker,
       [](std::size_t size) {
         QByteArray bytes(qsizetype(size), '\xA7');
         return std::pair(runTask(encodeKorvelImage(bytes)), bytes.toBase64().toStdString());
       }},
      {"korvelImageDigest", kImageChecksumWorker,
       [](std::size_t size) {
         QByteArray bytes(qsizetype(size), 'p');
         return std::pair(runTask(korvelImageDigest(bytes)),
                          hex(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)));
       }},
      {"decodeKorvelImage", kImageResponseWorker,
       [](std::size_t size) {
         // Base64 grows in steps of four characters: the largest valid text up to `size`.
         QByteArray bytes(qsizetype(size / 4 * 3), '\x5C');
         // With the limit at 262,143, the first size gives 196,605 bytes and 262,140 characters,
         // which stays inline. One unit more gives 196,608 bytes and 262,144 characters, which is
         // over the limit.
         return std::pair(hex(runTask(decodeKorvelImage(bytes.toBase64().toStdString()))), hex(bytes));
       }},
  };
}

TEST(JsonCodecs, PayloadsAboveTheLimitRunInTheirNamedWorkerWithTheSameResult) {
  WorkerLog log;
  for (const auto& c : thresholdCases()) {
    SCOPED_TRACE(c.name);
    auto [inlineResult, inlineExpected] = c.run(kKorvelInlinePayloadLimit);
    EXPECT_EQ(inlineResult, inlineExpected);
    EXPECT_TRUE(log.take().empty()) << "262,143 units stay on the calling thread";

    auto [workerResult, workerExpected] = c.run(kKorvelInlinePayloadLimit + 1);
    EXPECT_EQ(workerResult, workerExpected);
    // Compares the whole list, so a second worker for the same payload would fail as well as a
    // wrong name.
    EXPECT_EQ(log.take(), std::vector<std::string>{c.worker});
  }
  EXPECT_TRUE(log.offMainThread());
}

TEST(JsonCodecs, TextLimitCountsCharactersNotBytes) {
  WorkerLog log;
  // 200,000 two-byte characters: 400,000 bytes, but under the limit in characters.
  std::string body;
  for (int i = 0; i < 200'000; ++i) body += "\xC3\xA9";
  const std::string text = "[\"" + body + "\"]";
  // The text has 200,004 characters with its brackets and quotes. Counted in bytes it would be
  // 400,004, past the limit, and a worker would show up in the log. The size compared here is in
  // bytes, because the decoded string is UTF-8.
  EXPECT_EQ(runTask(decodeKorvelJson(text))[0].get<std::string>().size(), 400'000u);
  EXPECT_TRUE(log.take().empty());
}

TEST(JsonCodecs, HttpBodyTextFollowsTheContentType) {
  // The same bytes go through every case; only the declared content type decides whether C3 A9 is
  // read as one letter or as two.
  const QByteArray cafe = "[\"caf\xC3\xA9\"]";  // café in UTF-8
  const std::string asUtf8 = "caf\xC3\xA9";
  const std::string asLatin1 = "caf\xC3\x83\xC2\xA9";  // each byte one Latin-1 character
  struct Case {
    const char* name;
    std::optional<QString> contentType;
    std::string expected;
  } cases[] = {
      {"json without charset", QStringLiteral("application/json"), asUtf8},
      {"json, case and spaces", QStringLiteral(" Application/JSON "), asUtf8},
      {"json with utf-8", QStringLiteral("application/json; charset=utf-8"), asUtf8},
      {"text with quoted UTF-8", QStringLiteral("text/plain; charset=\"UTF-8\""), asUtf8},
      {"json with latin-1", QStringLiteral("application/json; charset=ISO-8859-1"), asLatin1},
      {"json with unknown charset", QStringLiteral("application/json; charset=x-unheard-of"), asLatin1},
      {"text without charset", QStringLiteral("text/plain"), asLatin1},
      {"no content type", std::nullopt, asLatin1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runTask(decodeKorvelHttpJson(cafe, c.contentType))[0].get<std::string>(), c.expected);
  }

  QByteArray utf16;
  // All five characters lie below U+0100, so following each byte with a zero byte gives its
  // little-endian UTF-16 form, 10 bytes in total.
  for (char ch : std::string("[\"\xE9\"]")) utf16.append(ch).append('\0');  // UTF-16LE of ["é"]
  EXPECT_EQ(runTask(decodeKorvelHttpJson(utf16, QStringLiteral("application/json; charset=utf-16le")))[0],
            "\xC3\xA9");
}

// Runs `task` and returns the message of the FormatException it fails with.
template <typename T>
std::string formatFailure(Task<T> task) {
  // Only FormatException is caught. Any other exception type leaves this function and fails the
  // test, so a parser error that was not translated cannot pass as a format failure.
  try {
    runTask(std::move(task));
  } catch (const FormatException& e) {
    return e.what();
  }
  return "no failure";
}

TEST(JsonCodecs, MalformedInputFailsOnBothPaths) {
  WorkerLog log;
  // The first size stays on the calling thread and the second goes to a worker, so each message
  // below must be the same from both.
  const std::size_t sizes[] = {16, kKorvelInlinePayloadLimit + 10};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    // A Latin-1 é inside a document declared as UTF-8.
    std::string doc = jsonOfSize(size);
    // Replaces the last x, just before the closing quote and brace. For size 16 that is byte 13.
    // E9 opens a three-byte UTF-8 sequence, and the quote after it cannot continue one.
    doc[doc.size() - 3] = '\xE9';
    const QByteArray badUtf8 = bytesOf(doc);
    EXPECT_EQ(formatFailure(decodeKorvelHttpJson(badUtf8, QStringLiteral("application/json"))),
              "Malformed UTF-8 text at byte " + std::to_string(doc.size() - 3) + ".");
    EXPECT_NE(formatFailure(decodeKorvelJsonBytes(badUtf8)), "no failure");
    EXPECT_NE(formatFailure(decodeKorvelJson(doc)), "no failure");
    // Declared as Latin-1, the same bytes are a valid document.
    EXPECT_NO_THROW(runTask(decodeKorvelHttpJson(badUtf8, QStringLiteral("text/plain"))));

    std::string truncated = jsonOfSize(size);
    truncated.pop_back();
    // rfind with position 0 is a prefix test, so the byte number in the message is left open.
    EXPECT_EQ(formatFailure(decodeKorvelJsonBytes(bytesOf(truncated))).rfind("Malformed JSON text at byte", 0), 0u);
    // A number beyond a double's range is a format error too, not the parser's own exception.
    const std::string overflow = R"({"n":1e400,)" + jsonOfSize(size).substr(1);
    // Dropping the opening brace of the padded document joins the two into one object:
    // {"n":1e400,"pad":"xxxxxx"} for size 16.
    EXPECT_EQ(formatFailure(decodeKorvelHttpJson(bytesOf(overflow), QStringLiteral("application/json"))),
              "Malformed JSON text: a number is out of range.");
    EXPECT_EQ(formatFailure(decodeKorvelJson(overflow)), "Malformed JSON text: a number is out of range.");
    // A raw NUL ends the parser's input early; what follows it must not be dropped silently.
    const std::string nul = jsonOfSize(size) + std::string("\0junk", 5);
    // The NUL directly follows the complete document, so its offset equals size.
    const std::string at = "Malformed JSON text at byte " + std::to_string(size) + ".";
    EXPECT_EQ(formatFailure(decodeKorvelJsonBytes(bytesOf(nul))), at);
    EXPECT_EQ(formatFailure(decodeKorvelJson(nul)), at);

    // Nesting past the limit is refused before the parser builds anything of it.
    const std::size_t levels = std::max<std::size_t>(size, 50'000);
    // The small round uses 50,000 levels, which makes 100,000 characters and still runs inline.
    // The large round has more than 524,000 and runs in a worker. Offsets count from 0, so byte
    // 256 in the message is the 257th bracket, the first one too many.
    const std::string deep = std::string(levels, '[') + std::string(levels, ']');
    const std::string tooDeep = "JSON text nests lists and maps more than 256 levels deep at byte 256.";
    EXPECT_EQ(formatFailure(decodeKorvelHttpJson(bytesOf(deep), QStringLiteral("application/json"))), tooDeep);
    EXPECT_EQ(formatFailure(decodeKorvelJsonBytes(bytesOf(deep))), tooDeep);
    EXPECT_EQ(formatFailure(decodeKorvelJson(deep)), tooDeep);

    std::string base64 = QByteArray(qsizetype(size / 4 * 3), 'q').toBase64().toStdString();
    // The length remains a multiple of four, so the text is refused for the character alone, which
    // is outside the Base64 alphabet.
    base64[base64.size() / 2] = '*';
    EXPECT_EQ(formatFailure(decodeKorvelImage(base64)), "Malformed Base64 text.");
  }
  // Confirms that the larger size did reach workers, without which both rounds would have tested
  // the same path.
  EXPECT_FALSE(log.take().empty());
}

// Equal as the full parser builds values: the same kinds (signed, unsigned and real numbers
// apart, -0.0 apart from 0.0), the same keys in the same order.
bool sameJson(const Json& a, const Json& b) {
  // Compared first because the library's == lets numbers of different kinds be equal, such as 1
  // and 1.0.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // The sizes were found equal above, so y cannot run past its end while x is advanced. Walking
    // both in step compares key order as well as content.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !sameJson(*x, *y)) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  if (a.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    // -0.0 == 0.0 is true for doubles, so the sign bit is compared separately.
    return x == y && std::signbit(x) == std::signbit(y);
  }
  return a == b;
}

TEST(JsonCodecs, RepliesReadAsTheFullParserReadsThem) {
  // The list doesn't mark which texts are valid: the library's own parser decides that below. The
  // integers sit on both sides of the 64-bit limits, where the kind of number changes. One string
  // literal is split before "de" because d and e are hex digits and would otherwise be taken into
  // the \xB6 escape.
  const char* documents[] = {
      "{}", "[]", " \t\r\n{\"a\" : [ 1 , -2 , 0 , -0 ] }\n", "true", "null", "false", "\"\"",
      R"({"ok":true,"version":"1","features":["sync","overlays"],"none":null,"list":[],"map":{}})",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "0.1", "-0.0", "1e-400", "4.9e-324", "2.2250738585072011e-308", "1.7976931348623157e308", "1E+2",
      "123.456e-7", "[1.5e3,-0.25,7]",
      "\"plain \xC3\xBCnic\xC3\xB6" "de \xE2\x9C\x93\"", R"("esc \n \u00e9 \ud83d\ude00 \/ \\")",
      R"({"k":1,"j":2,"k":3})", R"({"a":{"b":[{"c":null},[[]]]}})", "\xEF\xBB\xBF{\"a\":1}",
      // Not JSON: each must fail.
      "", " ", "01", "-01", "1.", ".5", "-", "+1", "1e", "1e+", "[1,]", R"({"a":1,})", "{a:1}", "[1 2]",
      "\"unterminated", "\"tab\there\"", "tru", "nul", "[1]]", R"({"a" 1})", "1 2", R"("\x")", "NaN",
      "Infinity", "[-]", "1e400", "-1e400", "{\"a\":}", "[", "{", R"({"a":1 "b":2})", "\x7F",
  };
  std::vector<std::string> docs(std::begin(documents), std::end(documents));
  // As deep as a reply may nest (one level more is refused, above).
  docs.push_back(std::string(256, '[') + std::string(256, ']'));
  // 254 lists, one map and one inner list make 256 levels, so maps must count towards the limit
  // just as lists do.
  docs.push_back(std::string(254, '[') + R"({"a":[1]})" + std::string(254, ']'));
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc.substr(0, 80));
    std::optional<Json> expected;
    try {
      expected = Json::parse(doc);
    } catch (const Json::exception&) {
    }
    // Each document goes through the byte and the text entry point, and both must agree with the
    // parser on the value or on failing.
    for (const bool bytes : {true, false}) {
      if (expected) {
        const Json read = bytes ? runTask(decodeKorvelJsonBytes(bytesOf(doc))) : runTask(decodeKorvelJson(doc));
        EXPECT_TRUE(sameJson(read, *expected)) << read.dump();
      } else {
        EXPECT_NE(formatFailure(bytes ? decodeKorvelJsonBytes(bytesOf(doc)) : decodeKorvelJson(doc)), "no failure");
      }
    }
  }
}

TEST(JsonCodecs, ARepliesHeaderIsReadAlikeAtOnceAndAsATask) {
  // "é" as Latin-1 inside a string: malformed as UTF-8, a letter as Latin-1.
  const QByteArray body("{\"name\":\"caf\xE9\"}");
  // The values vary case, surrounding blanks, charset and a near miss of the JSON type. No
  // expected result is listed, because the test asks only that both readers treat a header alike.
  const std::optional<std::string> headers[] = {std::nullopt, "application/json", " APPLICATION/Json\t",
                                                "application/json; charset=iso-8859-1", "text/plain",
                                                "application/json; charset=utf-8", "application/jsonx"};
  for (const auto& header : headers) {
    SCOPED_TRACE(header.value_or("(none)"));
    std::optional<QString> asText;
    if (header) asText = QString::fromStdString(*header);
    std::string later, now;
    try {
      // Success and failure are both turned into text, so one comparison at the end covers the
      // value, the message and which of the two happened.
      later = runTask(decodeKorvelHttpJson(body, asText)).dump();
    } catch (const FormatException& e) {
      later = std::string("failed: ") + e.what();
    }
    try {
      now = decodeKorvelHttpJsonInline(body, header ? std::optional<std::string_view>(*header) : std::nullopt)->dump();
    } catch (const FormatException& e) {
      now = std::string("failed: ") + e.what();
    }
    EXPECT_EQ(now, later);
  }
  // Above the limit the inline reader returns nothing and leaves the body to the task version.
  // Blanks alone are not a JSON document, so an attempt to parse them would have thrown instead.
  EXPECT_FALSE(decodeKorvelHttpJsonInline(QByteArray(qsizetype(kKorvelInlinePayloadLimit + 1), ' '), "application/json"));
}

TEST(JsonCodecs, Utf8DecodingIsStrict) {
  // Each sequence sits between quotes, so only its bytes decide whether the document is valid. The
  // overlong forms C0 AF and E0 80 AF would both give 2F, the slash; ED A0 80 would give the
  // surrogate U+D800, and F4 90 80 80 would give U+110000.
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"two, three and four byte forms", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", true},
      {"overlong slash", "\"\xC0\xAF\"", false},
      {"overlong three-byte", "\"\xE0\x80\xAF\"", false},
      {"encoded surrogate", "\"\xED\xA0\x80\"", false},
      {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", false},
      {"cut short", "\"\xE2\x82\"", false},
      {"lone continuation", "\"\x80\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool decoded = true;
    try {
      runTask(decodeKorvelJsonBytes(bytesOf(c.bytes)));
    } catch (const FormatException&) {
      decoded = false;
    }
    EXPECT_EQ(decoded, c.valid);
  }
}

TEST(JsonCodecs, RequestsWithImagesAreAlwaysEncodedInAWorker) {
  WorkerLog log;
  // Any one of these keys is enough to send even a tiny request to the worker, and the bytes must
  // still match a plain dump.
  for (const char* key : {"images", "input", "contents"}) {
    Json small = {{"model", "m"}, {key, Json::array({"aGk="})}};
    EXPECT_EQ(runTask(encodeKorvelRequest(small)), bytesOf(small.dump()));
    EXPECT_EQ(log.take(), std::vector<std::string>{kVisionRequestWorker}) << key;
  }
  // Twice the inline limit but without an image key, so it is encoded on the calling thread.
  Json large = {{"prompt", std::string(kKorvelInlinePayloadLimit * 2, 'w')}, {"note", "caf\xC3\xA9"}};
  EXPECT_EQ(runTask(encodeKorvelRequest(large)), bytesOf(large.dump()));
  EXPECT_TRUE(log.take().empty()) << "size alone never moves a request to a worker";

  // The byte FF occurs in no valid UTF-8 text, so the library's dump throws its own exception
  // type. The encoder has to turn that into the FormatException that formatFailure accepts.
  Json unencodable = {{"images", Json::array()}, {"prompt", "\xFF"}};
  EXPECT_EQ(formatFailure(encodeKorvelRequest(unencodable)), "The request holds text that is not valid UTF-8.");
}

TEST(JsonCodecs, DigestIsLowercaseHexSha256) {
  EXPECT_EQ(runTask(korvelImageDigest(QByteArray())),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
  // Three bytes stay below the inline limit and 300,000 exceed it, so the format is checked on
  // both paths.
  for (const QByteArray& bytes : {QByteArray("abc"), QByteArray(300'000, '\xFF')}) {
    EXPECT_TRUE(hex64.match(QString::fromStdString(runTask(korvelImageDigest(bytes)))).hasMatch());
  }
}

TEST(JsonCodecs, ConcurrentWorkersEachAnswerTheirOwnCaller) {
  std::vector<Task<std::string>> digests;
  std::vector<QByteArray> inputs;
  for (char c : std::string("abcd")) inputs.emplace_back(300'000, c);
  // All four digests are requested before the first is awaited, so their workers can overlap. The
  // inputs are complete by then, and the vector no longer moves its elements. Each input repeats a
  // different letter, so an answer delivered to the wrong caller would not match.
  for (const auto& bytes : inputs) digests.push_back(korvelImageDigest(bytes));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(runTask(std::move(digests[i])), hex(QCryptographicHash::hash(inputs[i], QCryptographicHash::Sha256)));
  }
}

}  // namespace
}  // namespace korvel
