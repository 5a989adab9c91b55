#include "host/text.h"

#include <string>

#include "gtest/gtest.h"

namespace cef_standin {
namespace host {
namespace {

// What a page could use to steer a terminal comes out as visible escapes.
TEST(TextTest, TerminalTextEscapesControlsAndDirectionOverrides) {
  struct Case {
    std::u16string text;
    const char* safe;
  } cases[] = {
      {u"plain caf\u00e9 \U0001f600", "plain caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {u"\x1b[2J\x1b]0;title\x07", "\\u001b[2J\\u001b]0;title\\u0007"},
      {u"a\nb\r\tc\x7f", "a\\nb\\r\\tc\\u007f"},
      {u"\x9b"
       u"31m\x85",
       "\\u009b31m\\u0085"},  // C1: CSI, NEL
      {u"\u202e\u202a\u2066\u2069x", "\\u202e\\u202a\\u2066\\u2069x"},
      {u"\xd800 and \xdc00", "\\ud800 and \\udc00"},
      {u"quote \" and \\ stay", "quote \" and \\ stay"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalSafe(c.text), c.safe);
  EXPECT_EQ(TerminalQuoted(u"say \"hi\"\\\n"), "\"say \\\"hi\\\"\\\\\\n\"");
}

TEST(TextTest, BytesThatAreNotUtf8AreShownAsBytes) {
  EXPECT_EQ(TerminalSafeBytes("ok \xc3\xa9 \xe2\x80\xae \x1b[1m"),
            "ok \xc3\xa9 \\u202e \\u001b[1m");
  EXPECT_EQ(TerminalSafeBytes("\xff\xc3 \xed\xa0\x80 \xc0\xaf"),
            "\\xff\\xc3 \\xed\\xa0\\x80 \\xc0\\xaf");
}

TEST(TextTest, LongTextIsShortenedWithItsLength) {
  EXPECT_EQ(TerminalQuotedShort(u"abc", 3), "\"abc\"");
  EXPECT_EQ(TerminalQuotedShort(u"abcdef", 3), "\"abc\"... (6 code units)");
  // A surrogate pair is not cut in half.
  EXPECT_EQ(TerminalQuotedShort(u"ab\U0001f600cd", 3),
            "\"ab\"... (6 code units)");
}

}  // namespace
}  // namespace host
}  // namespace cef_standin
