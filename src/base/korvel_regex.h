#pragma once
// Regular expressions with ECMAScript meaning on top of QRegularExpression.
//
// Patterns are written in ECMAScript syntax and keep its meaning here: `\s` is Unicode white space
// (NBSP, thin space, ideographic space, BOM ...), while `\b`, `\d` and `\w` are ASCII only; `$` is the
// very end of the text (never before a final newline) and `.` stops at any line terminator. Patterns are
// case-sensitive unless a flag says otherwise. Matching runs on code points: a character outside the basic
// plane is one character for `.`, classes and counts, where a script engine without Unicode mode would see
// two UTF-16 units. Every (pattern, flags) pair is compiled once per process:
// hold a `static const KorvelRegex` at the use site, or look one up with `korvelRegex(...)`.
//
// Texts are UTF-8 `std::string` or `QString`; results come back in the same kind. Match offsets are
// UTF-16 units of the subject as a QString.

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

enum class RegexFlag : unsigned {
  None = 0,
  CaseInsensitive = 1u << 0,
  Multiline = 1u << 1,  // `^` and `$` also match at line terminators
  DotAll = 1u << 2,     // `.` also matches line terminators
  Unicode = 1u << 3,    // property classes `\p{L}` and `\u{...}` escapes
};

constexpr RegexFlag operator|(RegexFlag a, RegexFlag b) {
  return static_cast<RegexFlag>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasFlag(RegexFlag set, RegexFlag flag) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// One match and its groups. A group that did not take part reads as empty and `matched(i)` is false.
class RegexMatch {
 public:
  explicit RegexMatch(QRegularExpressionMatch match);

  bool matched(int group = 0) const;
  std::string group(int group = 0) const;
  QString qgroup(int group = 0) const;
  std::optional<std::string> optionalGroup(int group) const;
  std::string named(const QString& name) const;
  // UTF-16 offsets in the subject; -1 for a group that did not take part.
  qsizetype start(int group = 0) const;
  qsizetype end(int group = 0) const;
  int lastGroup() const;

  const QRegularExpressionMatch& qt() const { return match_; }

 private:
  QRegularExpressionMatch match_;
};

class KorvelRegex {
 public:
  explicit KorvelRegex(std::string_view pattern, RegexFlag flags = RegexFlag::None);

  // False only for a pattern that cannot be compiled; such a regex matches nothing.
  bool isValid() const;
  QString errorString() const;
  const std::string& pattern() const { return pattern_; }
  // The compiled PCRE form (useful in failure messages).
  QString translatedPattern() const { return regex_.pattern(); }
  const QRegularExpression& qt() const { return regex_; }

  // Whether the pattern matches anywhere in the text.
  bool test(const QString& text) const;
  bool test(std::string_view text) const;

  std::optional<RegexMatch> firstMatch(const QString& text) const;
  std::optional<RegexMatch> firstMatch(std::string_view text) const;

  // Every non-overlapping match from left to right; an empty match moves on by one character.
  std::vector<RegexMatch> allMatches(const QString& text) const;
  std::vector<RegexMatch> allMatches(std::string_view text) const;

  // Replacements are literal texts (no `$1` expansion); use the function forms for groups.
  QString replaceAll(const QString& text, const QString& replacement) const;
  std::string replaceAll(std::string_view text, std::string_view replacement) const;
  QString replaceAll(const QString& text, const std::function<QString(const RegexMatch&)>& replace) const;
  std::string replaceAll(std::string_view text,
                         const std::function<std::string(const RegexMatch&)>& replace) const;
  QString replaceFirst(const QString& text, const QString& replacement) const;
  std::string replaceFirst(std::string_view text, std::string_view replacement) const;
  QString replaceFirst(const QString& text, const std::function<QString(const RegexMatch&)>& replace) const;
  std::string replaceFirst(std::string_view text,
                           const std::function<std::string(const RegexMatch&)>& replace) const;

  // The pieces between matches. An empty match right after the previous match splits nothing, and a
  // match at the very end of the text ends the list with the piece before it; "" gives [""].
  QList<QString> split(const QString& text) const;
  std::vector<std::string> split(std::string_view text) const;

 private:
  std::string pattern_;
  QRegularExpression regex_;
  const void* identity_ = nullptr;  // shared by every regex of the same pattern and flags
};

// The process-wide compiled regex for a pattern; the reference stays valid for the process lifetime.
const KorvelRegex& korvelRegex(std::string_view pattern, RegexFlag flags = RegexFlag::None);

// A pattern written in the program text, as a template argument.
template <std::size_t N>
struct RegexLiteral {
  char text[N];
  constexpr RegexLiteral(const char (&literal)[N]) { std::copy_n(literal, N, text); }
};

namespace regex_detail {
// Puts a pattern on the list `precompileRegexes` works through; made as the program loads.
struct Listed {
  Listed(const char* pattern, std::size_t size, RegexFlag flags) noexcept;
};
template <RegexLiteral P, RegexFlag F>
inline const Listed listed{P.text, sizeof(P.text) - 1, F};
}  // namespace regex_detail

// The compiled regex of a pattern written in the program: `korvelPattern<R"(\d+)">()`. The
// pattern is listed when the program loads, so `precompileRegexes` can compile it ahead and its
// first use (often inside a time slice) finds it ready.
template <RegexLiteral P, RegexFlag F = RegexFlag::None>
const KorvelRegex& korvelPattern() {
  static_cast<void>(&regex_detail::listed<P, F>);
  static const KorvelRegex regex(std::string_view(P.text, sizeof(P.text) - 1), F);
  return regex;
}

// Compiles every listed pattern that is not compiled yet, into the cache their first uses read.
// Safe on any thread; the start-up runs it on a worker. Gives how many it compiled.
std::size_t precompileRegexes();

// The PCRE2 pattern that gives an ECMAScript pattern its meaning under QRegularExpression.
// Exposed for tests and diagnostics.
QString translateEcmaPattern(std::string_view pattern, RegexFlag flags);

}  // namespace korvel
