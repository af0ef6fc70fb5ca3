/*
 * Turns ECMAScript patterns into PCRE2 ones, keeps one compiled copy per pattern and flags, and
 * matches, replaces and splits with it. A translator rewrites the source in one pass from left to
 * right, and the result is stored in a process-wide cache. The address of the cache entry serves
 * as the identity under which short UTF-8 tests remember their answers on each thread. The other
 * UTF-8 overloads convert to QString and share the QString code. Patterns written in the program
 * list themselves as it loads, so that precompileRegexes can fill the same cache ahead of their
 * first use.
 */
#include "base/korvel_regex.h"

#include "base/text_units.h"

#include <QDebug>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace korvel {
namespace {

// ECMAScript white space and line terminators, as members of a PCRE class.
const QString kSpaceMembers = QStringLiteral(
    "\\t\\n\\x0B\\f\\r\\x20\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}");
const QString kLineTerminators = QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]");

bool isHex(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Writes the code point in hexadecimal: U+1F600 becomes \x{1f600}.
QString codePointEscape(char32_t cp) { return QStringLiteral("\\x{%1}").arg(static_cast<uint>(cp), 0, 16); }

// Translates one ECMAScript pattern into PCRE2 syntax for QRegularExpression (UTF mode, no UCP), so
// that PCRE's own ASCII `\b` `\d` `\w` stay as they are and everything else keeps its ECMAScript meaning.
class Translator {
 public:
  // Multiline and dot-all are written into the pattern itself, so they are kept here.
  // Case-insensitivity is not: it reaches Qt as a pattern option when the result is compiled.
  Translator(QString source, RegexFlag flags)
      : src_(std::move(source)),
        unicode_(hasFlag(flags, RegexFlag::Unicode)),
        multiline_(hasFlag(flags, RegexFlag::Multiline)),
        dotAll_(hasFlag(flags, RegexFlag::DotAll)) {}

  // Each branch must move i_ past what it has read, or the loop would not end. An escape comes
  // back as text to append, while a class writes to out_ itself.
  QString run() {
    while (i_ < src_.size()) {
      const QChar c = src_[i_];
      if (c == u'\\') {
        out_ += escape(false);
      } else if (c == u'[') {
        characterClass();
      } else if (c == u'.') {
        // ECMAScript's dot stops at these four terminators, whereas PCRE's own dot depends on its
        // newline setting, so the class is spelled out.
        out_ += dotAll_ ? QStringLiteral("(?s:.)") : QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
        ++i_;
      } else if (c == u'$') {
        // PCRE's plain `$` also matches before a final newline.
        out_ += multiline_ ? QStringLiteral("(?=") + kLineTerminators + QStringLiteral("|\\z)")
                           : QStringLiteral("\\z");
        ++i_;
      } else if (c == u'^') {
        // The lookbehind adds the position after any terminator, so in "a\r\nb" the caret also
        // matches between \r and \n, as ECMAScript has it.
        out_ += multiline_ ? QStringLiteral("(?:^|(?<=") + kLineTerminators + QStringLiteral("))")
                           : QStringLiteral("^");
        ++i_;
      } else {
        // Groups, quantifiers and plain text are copied as written. A character outside the basic
        // plane passes in two rounds, and its two units meet again in out_.
        out_ += c;
        ++i_;
      }
    }
    return out_;
  }

 private:
  // One escape starting at the backslash at i_; returns its PCRE form. `\S` inside a class is reported
  // through nonSpaceInClass_ and yields nothing.
  QString escape(bool inClass) {
    if (i_ + 1 >= src_.size()) {
      ++i_;
      return QStringLiteral("\\");  // a trailing backslash: let PCRE refuse the pattern
    }
    const QChar e = src_[i_ + 1];
    // From here on i_ points behind the escape's letter: for \x41 it is at the 4. The cases that
    // take more must advance it themselves.
    i_ += 2;
    switch (e.unicode()) {
      case u's':
        // Inside a class the bare members are spliced into the list being built; outside they need
        // brackets of their own.
        return inClass ? kSpaceMembers : QStringLiteral("[") + kSpaceMembers + QStringLiteral("]");
      case u'S':
        if (inClass) {
          // A complement cannot be written as a list of members, so characterClass adds it as a
          // separate alternative once the whole class is read.
          nonSpaceInClass_ = true;
          return {};
        }
        return QStringLiteral("[^") + kSpaceMembers + QStringLiteral("]");
      case u'd':
      case u'D':
      case u'w':
      case u'W':
      case u'f':
      case u'n':
      case u'r':
      case u't':
        return QStringLiteral("\\") + e;
      case u'b':
        // Inside a class \b is the backspace character, outside it is a word boundary.
        return inClass ? QStringLiteral("\\x08") : QStringLiteral("\\b");
      case u'B':
        return inClass ? QStringLiteral("B") : QStringLiteral("\\B");
      case u'v':
        // PCRE would read \v as any vertical white space; in ECMAScript it is the vertical tab
        // alone.
        return QStringLiteral("\\x0B");
      case u'c':
        if (i_ < src_.size() && isAsciiLetter(src_[i_])) {
          const QChar letter = src_[i_++];
          return QStringLiteral("\\c") + letter.toUpper();
        }
        // With no letter behind it the backslash stands for itself, so \c1 matches a backslash,
        // "c" and "1".
        return QStringLiteral("\\\\c");
      case u'x':
        if (i_ + 1 < src_.size() && isHex(src_[i_]) && isHex(src_[i_ + 1])) {
          const QString hex = src_.mid(i_, 2);
          i_ += 2;
          return QStringLiteral("\\x{") + hex + QStringLiteral("}");
        }
        // Fewer than two hex digits make a plain "x", so \x4 matches the text "x4", where PCRE
        // would read the code 4.
        return QStringLiteral("x");
      case u'u':
        return unicodeEscape(inClass);
      case u'p':
      case u'P':
        // Without the Unicode flag \p{L} is no property: the result is "p", and "{L}" is then
        // copied as literal text.
        if (unicode_ && i_ < src_.size() && src_[i_] == u'{') {
          const qsizetype close = src_.indexOf(u'}', i_);
          if (close > i_) {
            QString name = src_.mid(i_ + 1, close - i_ - 1);
            i_ = close + 1;
            return QStringLiteral("\\") + e + QStringLiteral("{") + propertyName(name) + QStringLiteral("}");
          }
        }
        return QString(e);
      case u'0':
        if (i_ >= src_.size() || !src_[i_].isDigit()) return QStringLiteral("\\x{0}");
        // The digits behind it are copied by the caller's loop, so PCRE sees \012 whole and reads
        // it as an octal code.
        return QStringLiteral("\\0");
      case u'k':
        // Only \k is returned; the caller's loop copies the <name> that follows.
        if (i_ < src_.size() && src_[i_] == u'<') return QStringLiteral("\\k");
        return QStringLiteral("k");
      default:
        break;
    }
    if (e.isDigit()) {
      QString digits = QStringLiteral("\\") + e;
      while (i_ < src_.size() && src_[i_].isDigit()) digits += src_[i_++];
      return digits;
    }
    // Letters without a meaning of their own stand for themselves; PCRE gives many of them one.
    if (isAsciiLetter(e)) return QString(e);
    // Both halves of a character outside the basic plane are taken together, without the
    // backslash, as such a character has no special meaning to escape.
    if (e.isHighSurrogate() && i_ < src_.size()) {
      const QChar low = src_[i_++];
      return QString(e) + low;
    }
    // Punctuation keeps its backslash, so \. stays a literal dot.
    return QStringLiteral("\\") + e;
  }

  QString unicodeEscape(bool inClass) {
    if (unicode_ && i_ < src_.size() && src_[i_] == u'{') {
      const qsizetype close = src_.indexOf(u'}', i_);
      if (close > i_ + 1) {
        const QString hex = src_.mid(i_ + 1, close - i_ - 1);
        bool ok = false;
        const uint cp = hex.toUInt(&ok, 16);
        if (ok && cp <= 0x10FFFF) {
          i_ = close + 1;
          return codePointEscape(cp);
        }
      }
      return QStringLiteral("(?!)");  // a syntax error in Unicode mode; match nothing
    }
    if (i_ + 3 < src_.size() && isHex(src_[i_]) && isHex(src_[i_ + 1]) && isHex(src_[i_ + 2]) &&
        isHex(src_[i_ + 3])) {
      const char16_t unit = static_cast<char16_t>(src_.mid(i_, 4).toUInt(nullptr, 16));
      i_ += 4;
      if (QChar::isHighSurrogate(unit) && i_ + 5 < src_.size() && src_[i_] == u'\\' && src_[i_ + 1] == u'u') {
        const QString lowHex = src_.mid(i_ + 2, 4);
        bool ok = false;
        const char16_t low = static_cast<char16_t>(lowHex.toUInt(&ok, 16));
        if (ok && QChar::isLowSurrogate(low)) {
          i_ += 6;
          return codePointEscape(QChar::surrogateToUcs4(unit, low));
        }
      }
      if (QChar::isSurrogate(unit)) return inClass ? QString() : QStringLiteral("(?!)");
      return codePointEscape(unit);
    }
    return QStringLiteral("u");
  }

  // Rewrites the ECMAScript prefix into PCRE's form: gc=Lu becomes Lu and Script=Greek becomes
  // sc:Greek. A name without a listed prefix is kept.
  static QString propertyName(QString name) {
    for (const auto& [from, to] : {std::pair{QStringLiteral("General_Category="), QString()},
                                   std::pair{QStringLiteral("gc="), QString()},
                                   std::pair{QStringLiteral("Script_Extensions="), QStringLiteral("scx:")},
                                   std::pair{QStringLiteral("scx="), QStringLiteral("scx:")},
                                   std::pair{QStringLiteral("Script="), QStringLiteral("sc:")},
                                   std::pair{QStringLiteral("sc="), QStringLiteral("sc:")}}) {
      if (name.startsWith(from)) return to + name.mid(from.size());
    }
    return name;
  }

  // Reads one class from its "[" to its "]" and appends the PCRE form to out_. Members are
  // gathered first and bracketed last, because a \S found anywhere in the class changes the form
  // of the whole.
  void characterClass() {
    const qsizetype openedAt = i_;
    ++i_;
    bool negated = false;
    if (i_ < src_.size() && src_[i_] == u'^') {
      negated = true;
      ++i_;
    }
    if (i_ < src_.size() && src_[i_] == u']') {
      // `[]` matches nothing and `[^]` any character; in PCRE a leading `]` would be a member.
      ++i_;
      out_ += negated ? QStringLiteral("(?s:.)") : QStringLiteral("(?!)");
      return;
    }
    QString members;
    nonSpaceInClass_ = false;
    bool closed = false;
    while (i_ < src_.size()) {
      const QChar c = src_[i_];
      if (c == u']') {
        ++i_;
        closed = true;
        break;
      }
      if (c == u'\\') {
        const bool classEscape = i_ + 1 < src_.size() && QStringLiteral("sSdDwW").contains(src_[i_ + 1]);
        // A hyphen before a class escape is a literal. Left bare in [a-\s], it would form a range
        // with the first spliced member, from "a" to \t. A lone leading hyphen is literal anyway,
        // and one already escaped is left as it is.
        if (classEscape && members.endsWith(u'-') && !members.endsWith(QStringLiteral("\\-")) && members.size() > 1)
          members.replace(members.size() - 1, 1, QStringLiteral("\\-"));
        members += escape(true);
        if (classEscape && i_ < src_.size() && src_[i_] == u'-') {
          // The same holds after a class escape: in [\s-z] a bare hyphen would start a range from
          // \x{FEFF}, the last spliced member, to "z".
          members += QStringLiteral("\\-");
          ++i_;
        }
      } else if (c == u'[') {
        members += QStringLiteral("\\[");  // no POSIX classes here
        ++i_;
      } else {
        members += c;
        ++i_;
      }
    }
    if (!closed) {
      // The loop has already run to the end of the source, so copying the rest from the bracket on
      // completes the pattern.
      out_ += src_.mid(openedAt);  // unterminated: PCRE refuses it too
      return;
    }
    if (!nonSpaceInClass_) {
      out_ += QStringLiteral("[") + (negated ? QStringLiteral("^") : QString()) + members + QStringLiteral("]");
      return;
    }
    const QString space = QStringLiteral("[") + kSpaceMembers + QStringLiteral("]");
    const QString nonSpace = QStringLiteral("[^") + kSpaceMembers + QStringLiteral("]");
    if (!negated) {
      // A character is in the class if it is a listed member or not white space: [\s\S] becomes
      // the members' class or the non-space class. Either alternative takes exactly one character,
      // so a quantifier behind the group counts characters.
      out_ += members.isEmpty() ? nonSpace
                                : QStringLiteral("(?:[") + members + QStringLiteral("]|") + nonSpace + QStringLiteral(")");
    } else {
      // Outside the listed members and also outside \S leaves only white space that is not listed:
      // [^ \S] is any white space but the plain space, tested by a lookahead before the one
      // character is taken.
      out_ += members.isEmpty() ? space
                                : QStringLiteral("(?:(?![") + members + QStringLiteral("])") + space + QStringLiteral(")");
    }
  }

  QString src_;
  QString out_;
  // Index of the next unread UTF-16 unit of src_; the helpers share and advance it.
  qsizetype i_ = 0;
  bool unicode_;
  bool multiline_;
  bool dotAll_;
  // Set by escape and cleared at the start of each class, so one class's \S does not leak into the
  // next.
  bool nonSpaceInClass_ = false;
};

using CacheKey = std::pair<std::string, unsigned>;

struct Compiled {
  QRegularExpression regex;
  const void* identity = nullptr;  // the cache entry: one per (pattern, flags) for the process
};

// `made` (when given) says whether this call compiled the pattern and stored it.
Compiled compiled(const std::string& pattern, RegexFlag flags, bool* made = nullptr) {
  static std::mutex mutex;
  // A map never moves its entries and none is erased here, so the entry address handed out as
  // identity stays valid and unique while others are added.
  static std::map<CacheKey, QRegularExpression> cache;
  CacheKey key{pattern, static_cast<unsigned>(flags)};
  {
    const std::lock_guard lock(mutex);
    // A hit returns without touching made, so a caller that passes it must set it to false
    // beforehand.
    if (const auto found = cache.find(key); found != cache.end()) return {found->second, &*found};
  }
  // Compiled outside the lock: while the start-up compiles the written patterns on a worker, the
  // UI thread asking for one already made does not wait for another's compile. Two threads that
  // want the same new pattern may both compile it; the first stored is kept.
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  if (hasFlag(flags, RegexFlag::CaseInsensitive)) options |= QRegularExpression::CaseInsensitiveOption;
  QRegularExpression regex(translateEcmaPattern(pattern, flags), options);
  regex.optimize();  // compile now, before copies are shared between threads
  const std::lock_guard lock(mutex);
  const auto [stored, added] = cache.emplace(std::move(key), std::move(regex));
  // An invalid regex is stored like any other, so the warning comes once per pattern and flags,
  // not at every use.
  if (added && !stored->second.isValid())
    qWarning().noquote() << "Invalid regular expression" << QString::fromStdString(pattern) << ":"
                         << stored->second.errorString();
  if (made) *made = added;
  return {stored->second, &*stored};
}

// Recent answers of `test` on short UTF-8 texts, per thread. The text analysers ask the same pattern
// about the same caption many times in a row, and each answer costs a conversion and a match; a
// slot is keyed by the compiled pattern's identity, so patterns never share answers. Slots hold
// their text inline: nothing to destroy, so a test made while the program exits is still sound.
constexpr std::size_t kTestMemoSlots = 256;
// With an 8-byte pointer and one byte each for size and result, 54 bytes of text fill the slot to
// 64. The length must also fit the one-byte size.
constexpr std::size_t kTestMemoLongestText = 54;

struct TestMemoSlot {
  const void* regex;
  std::uint8_t size;
  bool result;
  char text[kTestMemoLongestText];
};
static_assert(std::is_trivially_destructible_v<TestMemoSlot> && sizeof(TestMemoSlot) == 64);

TestMemoSlot& testMemoSlot(const void* regex, std::string_view text) {
  // Zeroed slots hold a null regex, which no cache entry's address equals, so an unused slot never
  // answers, not even for the empty text.
  thread_local TestMemoSlot slots[kTestMemoSlots]{};
  // The shift drops low address bits that alignment tends to make equal. The next line folds
  // higher bits in, since the remainder by 256 keeps only the lowest eight.
  const std::size_t h = std::hash<std::string_view>{}(text) ^ (reinterpret_cast<std::uintptr_t>(regex) >> 4);
  return slots[(h ^ (h >> 17)) % kTestMemoSlots];
}

QString toQ(std::string_view text) { return qtext(text); }
std::string toUtf8(const QString& text) { return utf8(text); }

}  // namespace

QString translateEcmaPattern(std::string_view pattern, RegexFlag flags) {
  return Translator(toQ(pattern), flags).run();
}

RegexMatch::RegexMatch(QRegularExpressionMatch match) : match_(std::move(match)) {}

// A group that captured the empty text still counts as matched: its start is 0 or more, while an
// absent group gives -1.
bool RegexMatch::matched(int group) const { return match_.capturedStart(group) >= 0; }
std::string RegexMatch::group(int group) const { return toUtf8(match_.captured(group)); }
QString RegexMatch::qgroup(int group) const { return match_.captured(group); }
std::optional<std::string> RegexMatch::optionalGroup(int group) const {
  // Keeps an absent group apart from an empty one; group() returns "" for both.
  if (!matched(group)) return std::nullopt;
  return this->group(group);
}
std::string RegexMatch::named(const QString& name) const { return toUtf8(match_.captured(name)); }
qsizetype RegexMatch::start(int group) const { return match_.capturedStart(group); }
qsizetype RegexMatch::end(int group) const { return match_.capturedEnd(group); }
// The highest group that took part, not the number of groups: (a)|(b) matched on "a" gives 1.
int RegexMatch::lastGroup() const { return match_.lastCapturedIndex(); }

KorvelRegex::KorvelRegex(std::string_view pattern, RegexFlag flags) : pattern_(pattern) {
  // The copy shares its compiled form with the cache entry, so building another KorvelRegex of a
  // known pattern costs a lookup and no compile.
  Compiled made = compiled(pattern_, flags);
  regex_ = std::move(made.regex);
  identity_ = made.identity;
}

bool KorvelRegex::isValid() const { return regex_.isValid(); }
QString KorvelRegex::errorString() const { return regex_.errorString(); }

// Validity is tested first because Qt logs a warning when an invalid expression is matched.
bool KorvelRegex::test(const QString& text) const { return regex_.isValid() && regex_.match(text).hasMatch(); }
bool KorvelRegex::test(std::string_view text) const {
  if (text.size() > kTestMemoLongestText) return test(toQ(text));
  TestMemoSlot& slot = testMemoSlot(identity_, text);
  // The slot is chosen by hash alone, so the regex and the full text are compared too. Two texts
  // that fall on one slot merely overwrite each other and cost a new match.
  if (slot.regex == identity_ && slot.size == text.size() && std::equal(text.begin(), text.end(), slot.text))
    return slot.result;
  const bool result = test(toQ(text));
  slot.regex = identity_;
  slot.size = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), slot.text);
  slot.result = result;
  return result;
}

std::optional<RegexMatch> KorvelRegex::firstMatch(const QString& text) const {
  if (!regex_.isValid()) return std::nullopt;
  QRegularExpressionMatch match = regex_.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return RegexMatch(std::move(match));
}
std::optional<RegexMatch> KorvelRegex::firstMatch(std::string_view text) const { return firstMatch(toQ(text)); }

std::vector<RegexMatch> KorvelRegex::allMatches(const QString& text) const {
  std::vector<RegexMatch> matches;
  if (!regex_.isValid()) return matches;
  auto it = regex_.globalMatch(text);
  while (it.hasNext()) matches.emplace_back(it.next());
  return matches;
}
std::vector<RegexMatch> KorvelRegex::allMatches(std::string_view text) const { return allMatches(toQ(text)); }

namespace {

// Copies the text between matches and puts the replacement in place of each match: digits in
// "a1b2" replaced by "#" give "a", "#", "b", "#". Here last is the end of the previous match, and
// everything before it is already in out. An invalid regex returns the text unchanged.
QString replaceMatches(const QRegularExpression& regex, const QString& text, bool all,
                       const std::function<QString(const RegexMatch&)>& replace) {
  if (!regex.isValid()) return text;
  QString out;
  qsizetype last = 0;
  auto it = regex.globalMatch(text);
  while (it.hasNext()) {
    const RegexMatch match(it.next());
    out += QStringView(text).mid(last, match.start() - last);
    out += replace(match);
    last = match.end();
    if (!all) break;
  }
  // Nothing was written and nothing skipped: either there was no match, or only an empty one at
  // the start was replaced by nothing. The text is unchanged in both cases.
  if (last == 0 && out.isEmpty()) return text;
  out += QStringView(text).mid(last);
  return out;
}

}  // namespace

QString KorvelRegex::replaceAll(const QString& text, const QString& replacement) const {
  return replaceMatches(regex_, text, true, [&](const RegexMatch&) { return replacement; });
}
std::string KorvelRegex::replaceAll(std::string_view text, std::string_view replacement) const {
  return toUtf8(replaceAll(toQ(text), toQ(replacement)));
}
QString KorvelRegex::replaceAll(const QString& text,
                                const std::function<QString(const RegexMatch&)>& replace) const {
  return replaceMatches(regex_, text, true, replace);
}
std::string KorvelRegex::replaceAll(std::string_view text,
                                    const std::function<std::string(const RegexMatch&)>& replace) const {
  // The subject is converted once; each match then costs only the conversion of its replacement.
  return toUtf8(replaceMatches(regex_, toQ(text), true,
                               [&](const RegexMatch& match) { return toQ(replace(match)); }));
}
QString KorvelRegex::replaceFirst(const QString& text, const QString& replacement) const {
  return replaceMatches(regex_, text, false, [&](const RegexMatch&) { return replacement; });
}
std::string KorvelRegex::replaceFirst(std::string_view text, std::string_view replacement) const {
  return toUtf8(replaceFirst(toQ(text), toQ(replacement)));
}
QString KorvelRegex::replaceFirst(const QString& text,
                                  const std::function<QString(const RegexMatch&)>& replace) const {
  return replaceMatches(regex_, text, false, replace);
}
std::string KorvelRegex::replaceFirst(std::string_view text,
                                      const std::function<std::string(const RegexMatch&)>& replace) const {
  return toUtf8(replaceMatches(regex_, toQ(text), false,
                               [&](const RegexMatch& match) { return toQ(replace(match)); }));
}

QList<QString> KorvelRegex::split(const QString& text) const {
  QList<QString> pieces;
  qsizetype previous = 0;
  if (regex_.isValid()) {
    auto it = regex_.globalMatch(text);
    while (it.hasNext()) {
      const QRegularExpressionMatch match = it.next();
      const qsizetype start = match.capturedStart(), end = match.capturedEnd();
      if (start == text.size()) break;
      // An empty pattern on "abc" matches at 0, 1, 2 and 3. The match at 0 is passed over here,
      // those at 1 and 2 cut off "a" and "b", and the one at 3 ends the loop, leaving "c" as the
      // last piece.
      if (start == end && start == previous) continue;
      pieces.append(text.mid(previous, start - previous));
      previous = end;
    }
  }
  // There is always a last piece, so an invalid regex gives the whole text. A separator that ends
  // the text still starts before its end, so "a,b," split at commas gives "a", "b" and "".
  pieces.append(text.mid(previous));
  return pieces;
}

std::vector<std::string> KorvelRegex::split(std::string_view text) const {
  std::vector<std::string> pieces;
  for (const QString& piece : split(toQ(text))) pieces.push_back(toUtf8(piece));
  return pieces;
}

namespace {

// Holds a pointer and no copy, so the text must outlive the list; the template arguments that
// listed points to live as long as the program.
struct ListedPattern {
  const char* text;
  std::size_t size;
  RegexFlag flags;
};

// The mutex and the list are created at their first use, because Listed constructors run while the
// program loads, in an order between source files that is not fixed.
std::mutex& listMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<ListedPattern>& listedPatterns() {
  static std::vector<ListedPattern> list;
  return list;
}

}  // namespace

regex_detail::Listed::Listed(const char* pattern, std::size_t size, RegexFlag flags) noexcept {
  // The constructor runs during loading, where an escaping exception would end the program.
  try {
    const std::lock_guard lock(listMutex());
    listedPatterns().push_back({pattern, size, flags});
  } catch (...) {
    // Unlisted, the pattern is compiled at its first use instead.
  }
}

std::size_t precompileRegexes() {
  std::vector<ListedPattern> list;
  {
    // The list is copied so that its lock is not held while patterns compile. A pattern listed
    // after this point waits for its first use or another call.
    const std::lock_guard lock(listMutex());
    list = listedPatterns();
  }
  std::size_t made = 0;
  for (const ListedPattern& p : list) {
    bool compiledNow = false;
    static_cast<void>(compiled(std::string(p.text, p.size), p.flags, &compiledNow));
    // A pattern already in the cache, or listed twice, adds nothing to the count.
    made += compiledNow ? 1 : 0;
  }
  return made;
}

const KorvelRegex& korvelRegex(std::string_view pattern, RegexFlag flags) {
  static std::mutex mutex;
  static std::map<CacheKey, std::unique_ptr<const KorvelRegex>> cache;
  // Held while a new regex is built, so each key is built once and other callers wait. The
  // constructor takes the compile cache's own mutex inside this one; taking the two in the
  // opposite order elsewhere could deadlock.
  const std::lock_guard lock(mutex);
  CacheKey key{std::string(pattern), static_cast<unsigned>(flags)};
  auto found = cache.find(key);
  if (found == cache.end()) {
    // Entries are never removed, which keeps the returned references valid.
    auto regex = std::make_unique<const KorvelRegex>(pattern, flags);
    found = cache.emplace(std::move(key), std::move(regex)).first;
  }
  return *found->second;
}

}  // namespace korvel
