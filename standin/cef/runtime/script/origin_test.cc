// The origins that frames' documents get from their URLs.
#include "runtime/script/origin.h"

#include <gtest/gtest.h>

#include <string>

namespace cef_standin {
namespace {

TEST(OriginTest, URLsWithAHostGiveTheirTuple) {
  const struct {
    const char* url;
    const char* origin;
  } kCases[] = {
      {"https://app.example/", "https://app.example"},
      {"HTTPS://App.Example:443/page?q#f", "https://app.example"},
      {"http://a.test:80", "http://a.test"},
      {"http://a.test:8080/p", "http://a.test:8080"},
      {"http://a.test:08080/", "http://a.test:8080"},
      {"https://a.test:80/", "https://a.test:80"},
      {"https://user:secret@a.test/", "https://a.test"},
      {"client://app/index.html", "client://app"},
      {"ws://a.test:80/socket", "ws://a.test"},
      {"http://[::1]:81/", "http://[::1]:81"},
      {"blob:https://a.test/6b1c", "https://a.test"},
      {"  https://a.test/  ", "https://a.test"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    const Origin origin = Origin::ForDocument(c.url, nullptr);
    EXPECT_FALSE(origin.is_opaque());
    EXPECT_EQ(origin.serialization(), c.origin);
  }
  EXPECT_TRUE(
      Origin::ForDocument("https://a.test/x", nullptr)
          .IsSameOrigin(Origin::ForDocument("https://A.test:443/y", nullptr)));
  EXPECT_FALSE(
      Origin::ForDocument("https://a.test/", nullptr)
          .IsSameOrigin(Origin::ForDocument("http://a.test/", nullptr)));
}

TEST(OriginTest, OtherURLsAreOpaqueAndTheirOwn) {
  for (const char* url :
       {"file:///pages/main.html", "FILE:///x", "data:text/html,<p>",
        "javascript:1", "mailto:a@b.test", "about:config", "https://",
        "https://:443/", "https://a.test:99999/", "https://a.test:8x/",
        "https://a b/", "blob:file:///x", "no scheme", ":x", "1http://a/"}) {
    SCOPED_TRACE(url);
    const Origin origin = Origin::ForDocument(url, nullptr);
    EXPECT_TRUE(origin.is_opaque());
    EXPECT_EQ(origin.serialization(), "null");
    // Not even the same origin as another document at that URL.
    EXPECT_FALSE(origin.IsSameOrigin(Origin::ForDocument(url, nullptr)));
    EXPECT_TRUE(origin.IsSameOrigin(origin));
  }
}

TEST(OriginTest, AboutBlankTakesItsCreatorsOrigin) {
  const Origin tuple = Origin::ForDocument("https://a.test/", nullptr);
  const Origin opaque = Origin::ForDocument("file:///a", nullptr);
  for (const char* url : {"about:blank", "ABOUT:BLANK", "about:blank#top",
                          "about:blank?x", "about:srcdoc", "", " "}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(Origin::ForDocument(url, &tuple).IsSameOrigin(tuple));
    EXPECT_TRUE(Origin::ForDocument(url, &opaque).IsSameOrigin(opaque));
    // A main frame has no creator: a new opaque origin.
    const Origin alone = Origin::ForDocument(url, nullptr);
    EXPECT_TRUE(alone.is_opaque());
    EXPECT_FALSE(alone.IsSameOrigin(opaque));
  }
  EXPECT_TRUE(Origin::ForDocument("about:blankx", &tuple).is_opaque());
}

}  // namespace
}  // namespace cef_standin
