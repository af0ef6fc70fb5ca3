/*
 * Pins the regular expression wrapper to ECMAScript rules where PCRE would answer differently,
 * then checks its results, its reuse of compiled patterns and its use from threads. A pattern
 * becomes a KorvelRegex directly, by korvelRegex, which hands back a shared object per pattern and
 * flags, or by korvelPattern, which takes the pattern as a template argument and has it listed for
 * precompileRegexes at load. Text goes in as UTF-8 or QString, and the two forms must agree.
 * Threaded tests count in atomics and join before reading the totals.
 */
#include "base/korvel_regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korvel {
namespace {

TEST(KorvelRegex, PatternsKeepTheirEcmaScriptMeaning) {
  struct Case {
    const char* name;
    const char* pattern;
    RegexFlag flags;
    const char* text;
    // True if a match is found anywhere in text; only ^ and $ in the pattern tie it to the ends.
    bool matches;
  };
  // Several rows turn on PCRE's own reading: there $ also matches before a final newline, \v
  // covers vertical white space including \n, \h is horizontal white space, and a ] right after [
  // is a member of the class. The class [^a\S] refuses a and non-space, so a no-break space
  // matches it; [^ \S] refuses the plain space as well.
  const Case cases[] = {
      // White space is Unicode.
      {"space", R"(^a\sb$)", RegexFlag::None, "a b", true},
      {"no-break space", R"(^a\sb$)", RegexFlag::None, "a\u00A0b", true},
      {"thin space", R"(^a\sb$)", RegexFlag::None, "a\u2009b", true},
      {"narrow no-break space", R"(^a\s+b$)", RegexFlag::None, "a\u202F\u3000b", true},
      {"byte order mark", R"(^\s$)", RegexFlag::None, "\uFEFF", true},
      {"line separator", R"(^\s$)", RegexFlag::None, "\u2028", true},
      {"zero-width space is not white", R"(^a\sb$)", RegexFlag::None, "a\u200Bb", false},
      {"space inside a class", R"(^pre[\s-]*workout$)", RegexFlag::None, "pre\u00A0-\u2009workout", true},
      {"non-space", R"(^\S+$)", RegexFlag::None, "ab\u00A0", false},
      {"non-space in a class", R"(^[\S]+$)", RegexFlag::None, "ab\u2009", false},
      {"non-space in a class, positive", R"(^[x\S]+$)", RegexFlag::None, "abx", true},
      {"negated class with non-space", R"(^[^a\S]$)", RegexFlag::None, "\u00A0", true},
      {"negated class with non-space, refused member", R"(^[^ \S]$)", RegexFlag::None, " ", false},
      // Word boundaries, digits and word characters are ASCII.
      {"word boundary before a non-ASCII letter", R"(\bcaf\b)", RegexFlag::None, "café", true},
      {"word character is ASCII", R"(^\w+$)", RegexFlag::None, "café", false},
      {"digit is ASCII", R"(\d)", RegexFlag::None, "\u0663", false},
      {"fullwidth digit", R"(^\d$)", RegexFlag::None, "\uFF11", false},
      // Anchors and the dot.
      {"dollar is the very end", R"(^abc$)", RegexFlag::None, "abc\n", false},
      {"dollar at the end", R"(label$)", RegexFlag::None, "zero sugar label", true},
      {"multiline dollar", R"(^b$)", RegexFlag::Multiline, "a\nb\u2028c", true},
      {"caret is the start only", R"(^b)", RegexFlag::None, "a\nb", false},
      {"dot stops at line separator", R"(^a.b$)", RegexFlag::None, "a\u2028b", false},
      {"dot stops at carriage return", R"(^a.b$)", RegexFlag::None, "a\rb", false},
      {"dot-all", R"(^a.b$)", RegexFlag::DotAll, "a\u2028b", true},
      {"an astral character is one character", R"(^a.b$)", RegexFlag::None, "a\U0001F600b", true},
      // Case and quotes.
      {"case-sensitive by default", R"(\s+label$)", RegexFlag::None, "Zero Sugar LABEL", false},
      {"case-insensitive when asked", R"(\s+label$)", RegexFlag::CaseInsensitive, "Zero Sugar LABEL", true},
      {"typographic quotes in a class", R"(["“'‘]([^"”'’\n]{1,240})["”'’])", RegexFlag::None,
       "reads “Zero Sugar” on the lid", true},
      {"typographic apostrophe", R"(([A-Za-z])['’]s\b)", RegexFlag::None, "Baker’s", true},
      // Escapes PCRE would read otherwise.
      {"empty class matches nothing", R"(a[]b)", RegexFlag::None, "ab", false},
      {"negated empty class matches anything", R"(^a[^]b$)", RegexFlag::None, "a\nb", true},
      {"vertical tab only", R"(^\v$)", RegexFlag::None, "\n", false},
      {"unknown letter escape is the letter", R"(^\e\h$)", RegexFlag::None, "eh", true},
      {"bracket inside a class", R"(^[[:a]+$)", RegexFlag::None, "[:a", true},
      {"unicode escape", R"(^\u00e9$)", RegexFlag::None, "é", true},
      {"surrogate pair escape", R"(^\uD83D\uDE00$)", RegexFlag::None, "\U0001F600", true},
      {"hex escape", R"(^\x41$)", RegexFlag::None, "A", true},
      {"backspace in a class", R"([\b])", RegexFlag::None, "b", false},
      {"property class in unicode mode", R"(^[\p{L}\p{N}]+$)", RegexFlag::Unicode, "été٣", true},
      {"property escape is a letter otherwise", R"(^\p{L}$)", RegexFlag::None, "p{L}", true},
      {"backreference", R"(^(a+)-\1$)", RegexFlag::None, "aa-aa", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KorvelRegex regex(c.pattern, c.flags);
    // ASSERT leaves the test at the first pattern that does not compile, since its match result
    // would say nothing. The translated pattern in the message shows what the pattern was turned
    // into.
    ASSERT_TRUE(regex.isValid()) << regex.errorString().toStdString() << " in "
                                 << regex.translatedPattern().toStdString();
    EXPECT_EQ(regex.test(std::string_view(c.text)), c.matches) << regex.translatedPattern().toStdString();
  }
}

TEST(KorvelRegex, InvalidPatternMatchesNothing) {
  // A pattern that cannot compile does not throw when used: replaceAll gives the text back
  // unchanged and split returns it as a single piece.
  const KorvelRegex regex("(unclosed");
  EXPECT_FALSE(regex.isValid());
  EXPECT_FALSE(regex.test(std::string_view("(unclosed")));
  EXPECT_EQ(regex.replaceAll(std::string_view("x"), std::string_view("y")), "x");
  EXPECT_EQ(regex.split(std::string_view("a b")), (std::vector<std::string>{"a b"}));
}

TEST(KorvelRegex, GroupsReplaceAndSplitWorkOnUtf8AndQString) {
  const auto& pairs = korvelRegex(R"((\d+(?:\.\d+)?)(mg|g)?\s+(protein|sugar))");
  const auto first = pairs.firstMatch(std::string_view("café 20g\u00A0protein, 0 sugar"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->group(), "20g\u00A0protein");
  EXPECT_EQ(first->group(3), "protein");
  // The letters c, a, f, é and the space are five UTF-16 units but six UTF-8 bytes, so this offset
  // cannot index the UTF-8 text that was passed in.
  EXPECT_EQ(first->start(), 5) << "offsets are UTF-16 units";
  const auto all = pairs.allMatches(std::string_view("café 20g\u00A0protein, 0 sugar"));
  ASSERT_EQ(all.size(), 2u);
  // "0 sugar" has no unit, so group 2 took no part in the match. group() gives an empty text for
  // it; matched() and optionalGroup() tell that apart from a group that matched empty text.
  EXPECT_FALSE(all[1].matched(2));
  EXPECT_EQ(all[1].optionalGroup(2), std::nullopt);
  EXPECT_EQ(all[1].group(2), "");

  // Replacement texts are literal, the function form sees the groups.
  const auto& blanks = korvelRegex(R"([^a-z0-9.]+)");
  // The no-break space and the $ form one run, so together they become a single space.
  EXPECT_EQ(blanks.replaceAll(std::string_view("net wt.\u00A0$1 oz’s"), std::string_view(" ")), "net wt. 1 oz s");
  EXPECT_EQ(korvelRegex(R"(\d)").replaceAll(std::string_view("a1b2"), std::string_view("$&")), "a$&b$&");
  const auto& units = korvelRegex(R"((\d+)\s+(mg|g)\b)");
  EXPECT_EQ(units.replaceAll(std::string_view("20 g and 5 mg"),
                             [](const RegexMatch& m) { return m.group(1) + m.group(2); }),
            "20g and 5mg");
  EXPECT_EQ(units.replaceFirst(std::string_view("20 g and 5 mg"), std::string_view("x")), "x and 5 mg");
  // x* matches the empty text at offsets 0, 1, 2 and 3, which gives four dashes. After an empty
  // match the search has to move on by one character or it would never end.
  EXPECT_EQ(korvelRegex("x*").replaceAll(QStringLiteral("abc"), QStringLiteral("-")), QStringLiteral("-a-b-c-"));

  struct SplitCase {
    const char* pattern;
    const char* text;
    std::vector<std::string> pieces;
  };
  // Empty pieces between and after separators are kept, and an empty text gives one empty piece.
  // An empty pattern cuts between characters without adding empty pieces at the ends.
  const SplitCase splits[] = {
      {R"(\s+)", "a\u00A0b  c", {"a", "b", "c"}},
      {",", "a,,b,", {"a", "", "b", ""}},
      {",", "", {""}},
      {"", "abc", {"a", "b", "c"}},
  };
  for (const auto& s : splits) {
    SCOPED_TRACE(std::string(s.pattern) + " on " + s.text);
    EXPECT_EQ(korvelRegex(s.pattern).split(std::string_view(s.text)), s.pieces);
  }
}

TEST(KorvelRegex, CompiledOncePerPatternAndFlags) {
  // Equal addresses show that the second lookup returned the same object. The flags belong to the
  // key: without them the cased pattern would answer for the caseless one.
  const KorvelRegex* a = &korvelRegex(R"(\bpack\b)");
  EXPECT_EQ(a, &korvelRegex(R"(\bpack\b)"));
  EXPECT_NE(a, &korvelRegex(R"(\bpack\b)", RegexFlag::CaseInsensitive));
  EXPECT_FALSE(a->test(std::string_view("PACK")));
  EXPECT_TRUE(korvelRegex(R"(\bpack\b)", RegexFlag::CaseInsensitive).test(std::string_view("PACK")));

  // Shared compiled patterns are safe to use from several threads at once.
  std::vector<std::thread> threads;
  std::atomic<int> hits = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (korvelRegex(R"(^(\d+)\s*oz$)").test(std::string_view("12\u2009oz"))) ++hits;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(hits.load(), 800);
}

TEST(KorvelRegex, RepeatedTestsAnswerAsTheFirst) {
  // Answers to the same question are kept; the same text asked of another pattern, or of the same
  // pattern under other flags, is a new question.
  const KorvelRegex& cased = korvelRegex(R"(\bcap\b)");
  const KorvelRegex& caseless = korvelRegex(R"(\bcap\b)", RegexFlag::CaseInsensitive);
  const KorvelRegex& anchored = korvelRegex(R"(^cap)");
  const KorvelRegex& broken = korvelRegex(R"(cap(()");
  std::vector<std::string> texts = {"cap", "CAP", "a cap", "A CAP", "capital", "", "lid"};
  for (int i = 0; i < 400; ++i) texts.push_back("cap " + std::to_string(i) + (i % 2 ? " CAP" : " lid"));
  texts.push_back(std::string(400, 'x') + " cap");  // longer than any kept answer
  // The first round asks the questions and the next two repeat them: 408 texts for four patterns,
  // or 1632 questions per round.
  for (int round = 0; round < 3; ++round) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.substr(0, 40));
      // The UTF-8 form is held against the QString form, not against fixed answers.
      for (const KorvelRegex* regex : {&cased, &caseless, &anchored, &broken})
        EXPECT_EQ(regex->test(std::string_view(text)), regex->test(QString::fromStdString(text))) << regex->pattern();
    }
  }

  // Patterns made one after another in the same place keep their own answers.
  for (const char* pattern : {"^cap$", "^lid$", "^cap$"}) {
    const KorvelRegex local(pattern);
    EXPECT_EQ(local.test(std::string_view("cap")), std::string_view(pattern) == "^cap$") << pattern;
  }

  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. Odd threads use
    // the cased pattern and expect false for "CAP"; even ones use the caseless pattern and expect
    // true.
    threads.emplace_back([&, t] {
      const KorvelRegex& regex = t % 2 ? cased : caseless;
      for (int i = 0; i < 300; ++i)
        if (regex.test(std::string_view("CAP")) != (t % 2 == 0)) ++wrong;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(KorvelRegex, WrittenPatternsAreListedAtLoadAndCompiledAheadOnce) {
  // Nothing here has used these patterns yet; the program listed them as it loaded.
  std::atomic<std::size_t> compiled = 0;
  std::thread worker([&] { compiled = precompileRegexes(); });
  worker.join();
  // The two pattern and flag pairs given to korvelPattern further down account for two, though
  // those lines have not run yet. Other code in the program may list more, hence a lower bound.
  EXPECT_GE(compiled.load(), 2u);
  EXPECT_EQ(precompileRegexes(), 0u) << "what was compiled is not compiled again";

  const KorvelRegex& caseless = korvelPattern<R"(^ab\d$)", RegexFlag::CaseInsensitive>();
  // The extra parentheses keep the macro from splitting the template arguments at their comma.
  EXPECT_EQ(&caseless, &(korvelPattern<R"(^ab\d$)", RegexFlag::CaseInsensitive>()));
  EXPECT_TRUE(caseless.test(std::string_view("AB1")));
  EXPECT_FALSE(caseless.test(std::string_view("ab1\n"))) << "$ is the very end of the text";
  const KorvelRegex& cased = korvelPattern<R"(^ab\d$)">();
  EXPECT_NE(&cased, &caseless);
  EXPECT_FALSE(cased.test(std::string_view("AB1")));
  // The same compiled pattern as a lookup of the same text and flags.
  EXPECT_EQ(cased.translatedPattern(), korvelRegex(R"(^ab\d$)").translatedPattern());
}

}  // namespace
}  // namespace korvel
