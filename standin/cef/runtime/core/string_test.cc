/*
 * Tests how CefString converts between UTF-8, UTF-16 and wide text, and how it compares. The first
 * test walks a table of UTF-8 inputs, then assigns twice to one object. The next two start from
 * UTF-16 and wide text and check what a round trip keeps.
 */
#include <string>

#include "gtest/gtest.h"
#include "include/internal/cef_string.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// A malformed run gives one U+FFFD for each longest prefix that could still start a valid
// sequence. E2 82 is such a prefix and gives one; ED can't be followed by A0, so ED A0 80 gives
// three.
const Utf8Case kUtf8Cases[] = {
    {"ASCII", "type", u"type"},
    {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
     u"\u00e9\u20ac\U0001F600"},
    {"an embedded NUL is kept", std::string("a\0b", 3),
     std::u16string(u"a\0b", 3)},
    {"a stray continuation byte", "a\x80z", u"a\ufffdz"},
    {"a truncated sequence, resumed at the next byte", "\xe2\x82z", u"\ufffdz"},
    {"a truncated sequence at the end", "a\xf0\x9f\x98", u"a\ufffd"},
    {"an overlong form", "\xc0\xaf", u"\ufffd\ufffd"},
    {"an encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
    {"bytes never used", "\xff\xfe", u"\ufffd\ufffd"},
};

TEST(CefStringTest, FromUtf8ReplacesMalformedSequences) {
  for (const Utf8Case& c : kUtf8Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CefString(c.utf8).ToString16(), c.utf16);
  }
  EXPECT_TRUE(CefString(static_cast<const char*>(nullptr)).empty());
  // Converted into a string that holds text: the old text goes.
  CefString text(u"\u00e9 before");
  text.FromString(std::string("after"));
  EXPECT_EQ(text.ToString16(), u"after");
  text.FromString(std::string("\xc3\xa9"));
  EXPECT_EQ(text.ToString16(), u"\u00e9");
}

TEST(CefStringTest, Utf16KeepsEveryCodeUnit) {
  // An unpaired high, an unpaired low (DC00 before D83D is the wrong order), then a true pair for
  // U+1F600.
  const std::u16string units = {u'a', 0xd800, u'b', 0xdc00, 0xd83d, 0xde00};
  const CefString text(units);
  EXPECT_EQ(text.length(), units.size());
  EXPECT_EQ(text.ToString16(), units);
  // Only UTF-8 can't carry the lone surrogates.
  EXPECT_EQ(text.ToString(),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd\xf0\x9f\x98\x80");
}

TEST(CefStringTest, WideTextIsUtf32Here) {
  // Two wide characters, but three UTF-16 units: the second becomes a surrogate pair.
  const std::wstring wide = L"\u00e9\U0001F600";
  const CefString text(wide);
  EXPECT_EQ(text.ToString16(), u"\u00e9\U0001F600");
  EXPECT_EQ(text.ToWString(), wide);
  // A lone surrogate survives the way to wide text and back.
  const CefString lone(std::u16string(1, char16_t{0xdc01}));
  EXPECT_EQ(CefString(lone.ToWString()), lone);
}

TEST(CefStringTest, ComparesCodeUnitByCodeUnit) {
  EXPECT_EQ(CefString("renderer"), CefString(u"renderer"));
  EXPECT_NE(CefString("renderer"), CefString("Renderer"));
  EXPECT_NE(CefString("renderer"), CefString("renderer "));
  // Length counts: a comparison that stopped at NUL would call these equal.
  EXPECT_NE(CefString(""), CefString(std::u16string(1, u'\0')));
}

}  // namespace
