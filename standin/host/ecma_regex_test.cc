/*
 * Runs EcmaRegex over tables of patterns and over inputs chosen to strain the engine, and compares
 * the outcomes with what JavaScript gives. The two helpers compile a pattern, failing the test if
 * that is refused, and run it with a generous time limit. The later tests go from refused patterns
 * to a match that runs out of time, and then to ones that use up the engine's stack, each ending
 * in a plain match that must still work.
 */
#include "host/ecma_regex.h"

#include <pthread.h>

#include <string>

#include "gtest/gtest.h"

namespace cef_standin {
namespace host {
namespace {

using Result = EcmaRegex::Result;

EcmaRegex Compiled(const std::u16string& pattern, const std::string& flags) {
  EcmaRegex regex;
  std::string error;
  EXPECT_TRUE(EcmaRegex::Compile(pattern, flags, &regex, &error)) << error;
  return regex;
}

Result TestWith(const std::u16string& pattern, const std::string& flags,
                const std::u16string& subject) {
  // Only the result is kept here; tests that need the problem text call Test themselves.
  return Compiled(pattern, flags).Test(subject, 10000).result;
}

// Each case as `new RegExp(pattern, flags).test(subject)` answers it.
TEST(EcmaRegexTest, MatchesAsJavaScriptDoes) {
  struct Case {
    std::u16string pattern;
    std::string flags;
    std::u16string subject;
    bool matches;
  } cases[] = {
      {u"^.$", "", u"\u00e9", true},       // one UTF-16 unit, not two bytes
      {u"^.$", "", u"\U0001f600", false},  // two units without "u"
      {u"^.$", "u", u"\U0001f600", true},
      {u"(?<=a)b", "", u"ab", true},
      {u"(?<=a)b", "", u"cb", false},
      {u"(?<n>a)\\k<n>", "", u"xaa", true},
      {u"^\\p{L}+$", "u", u"\u00e9t\u00e9", true},
      {u"^\\p{L}$", "u", u"1", false},
      {u"\\p{L}", "", u"p{L}", true},  // without "u": the letters p{L}
      {u"b", "", u"ab", true},         // found anywhere
      {u"b", "y", u"ab", false},       // sticky: at the start only
      {u"b", "g", u"ab", true},
      {u"^B$", "i", u"b", true},
      {u"^b$", "", u"a\nb", false},
      {u"^b$", "m", u"a\nb", true},
      {u"a.b", "", u"a\nb", false},
      {u"a.b", "s", u"a\nb", true},
      {u"\\ud800", "", u"x\xd800y", true},  // lone surrogates are text too
      {u"", "", u"", true},
      {u"^[^]*$", "", std::u16string(100000, u'z'), true},
  };
  for (const Case& c : cases) {
    // The patterns in the table are all ASCII, so narrowing each char16_t to a char loses nothing
    // in the trace.
    SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()) + " /" +
                 c.flags);
    EXPECT_EQ(TestWith(c.pattern, c.flags, c.subject),
              c.matches ? Result::kMatch : Result::kNoMatch);
  }
}

TEST(EcmaRegexTest, RefusesWhatTheRegExpConstructorRefuses) {
  struct Case {
    std::u16string pattern;
    std::string flags;
    const char* error;
  } cases[] = {
      {u"(", "", "SyntaxError"},
      {u"\\p{NoSuchProperty}", "u", "SyntaxError"},
      {u"a{2,1}", "", "SyntaxError"},
      {u"a", "gg", "invalid regular expression flags \"gg\""},
      {u"a", "x", "invalid regular expression flags \"x\""},
  };
  for (const Case& c : cases) {
    EcmaRegex regex;
    std::string error;
    EXPECT_FALSE(EcmaRegex::Compile(c.pattern, c.flags, &regex, &error));
    // Looks for a part of the message only, so the rest of the engine's wording may change.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Catastrophic backtracking is interrupted; the engine then goes on.
TEST(EcmaRegexTest, ASlowMatchTimesOutAndTheNextOneStillWorks) {
  // A run of n letters can be split among the nested repeats in 2^(n-1) ways, and the final "b"
  // makes each of them fail at "$". For 40 letters that is 2^39 tries, far more than the limit of
  // 200 allows.
  const EcmaRegex nested = Compiled(u"^(a+)+$", "");
  const EcmaRegex::Outcome slow =
      nested.Test(std::u16string(40, u'a') + u"b", 200);
  EXPECT_EQ(slow.result, Result::kTimedOut);
  // Uses the same compiled object again, so an interrupt left pending by the timeout would show
  // here.
  EXPECT_EQ(nested.Test(u"aaaa", 10000).result, Result::kMatch);
}

// The engine's own stack and backtracking limits give an error, never a
// crash, whatever stack the caller has.
void* TestOnSmallStack(void* outcome) {
  *static_cast<EcmaRegex::Outcome*>(outcome) =
      Compiled(u"(.|\\n)*x", "").Test(std::u16string(16384, u'a'), 60000);
  return nullptr;
}

TEST(EcmaRegexTest, DeepBacktrackingIsAnErrorNotACrash) {
  EcmaRegex::Outcome outcome;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, &TestOnSmallStack, &outcome),
            0);
  // The thread writes into `outcome` on this stack, so it must have ended before the result is
  // read.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(outcome.result, Result::kNoMatch);

  // 8 << 20 is 8388608 letters, 512 times the subject above; without an "x" the repeat has to back
  // out of each one.
  const EcmaRegex::Outcome deep =
      Compiled(u"(.|\\n)*x", "").Test(std::u16string(8 << 20, u'a'), 60000);
  EXPECT_EQ(deep.result, Result::kFailed);
  EXPECT_NE(deep.problem.find("too much recursion"), std::string::npos)
      << deep.problem;

  std::u16string nested;
  for (int i = 0; i < 200000; ++i) nested += u"(?:";
  nested += u"a";
  for (int i = 0; i < 200000; ++i) nested += u")";
  // Compiled expects success even for 200000 nested groups, so their failure has to come out of
  // Test.
  const EcmaRegex::Outcome too_big = Compiled(nested, "").Test(u"a", 60000);
  EXPECT_EQ(too_big.result, Result::kFailed);
  EXPECT_NE(too_big.problem, "");
  EXPECT_EQ(TestWith(u"a", "", u"a"), Result::kMatch);
}

}  // namespace
}  // namespace host
}  // namespace cef_standin
