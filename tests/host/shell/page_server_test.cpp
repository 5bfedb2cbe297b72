#include "shell/page_server.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/result_handoff.h"

namespace tarnel::shell {
namespace {

// The arrays end in a zero byte that the table's `sizeof - 1` leaves out: this one is 16 bytes
// long and is served as 15.
const unsigned char kHtml[] = "<!DOCTYPE html>";
const unsigned char kJs[] = "export {}";
const EmbeddedFile kFiles[] = {
    {"/index.html", "text/html", kHtml, sizeof kHtml - 1},
    {"/assets/index-abc.js", "text/javascript", kJs, sizeof kJs - 1},
};
// The 2 is the number of entries in kFiles and has to change with it.
const EmbeddedFiles kPage{kFiles, 2};

TEST(PageServer, ServesEmbeddedFilesByExactPath) {
  // A query or fragment does not affect the lookup, and `/` alone means /index.html. Otherwise the
  // path must match as written: `..`, `%2e`, a doubled slash, other case or a trailing slash all
  // give 404.
  struct Case {
    const char* uri;
    const char* path;  // nullptr: 404
  } cases[] = {
      {"app://tarnel/", "/index.html"},
      {"app://tarnel/index.html", "/index.html"},
      {"app://tarnel/?x=1#top", "/index.html"},
      {"app://tarnel/assets/index-abc.js", "/assets/index-abc.js"},
      {"app://tarnel/assets/index-abc.js?v=2", "/assets/index-abc.js"},
      {"app://tarnel/assets/", nullptr},
      {"app://tarnel/assets", nullptr},
      {"app://tarnel/assets/../index.html", nullptr},
      {"app://tarnel/%2e%2e/etc/passwd", nullptr},
      {"app://tarnel//index.html", nullptr},
      {"app://tarnel/INDEX.HTML", nullptr},
      {"app://tarnel/index.html/", nullptr},
      {"app://tarnel", nullptr},
      {"app://tarnel.other/index.html", nullptr},
      {"app://tarnel:8080/index.html", nullptr},
      {"app://other/index.html", nullptr},
      {"file:///index.html", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    PageReply r = answerPage(kPage, c.uri);
    if (c.path) {
      // Has to stop the test on failure, because the next line reads through r.file, which is null
      // on a 404.
      ASSERT_EQ(r.status, 200) << c.uri;
      EXPECT_STREQ(r.file->path, c.path) << c.uri;
    } else {
      EXPECT_EQ(r.status, 404) << c.uri;
      EXPECT_EQ(r.file, nullptr) << c.uri;
    }
  }
}

TEST(PageServer, OriginIsSchemeAndHostWithoutPort) {
  EXPECT_TRUE(isPageOrigin("app://tarnel/"));
  EXPECT_TRUE(isPageOrigin("app://tarnel/no/such/page"));
  // The slash that ends the host is required, even when nothing follows it.
  EXPECT_FALSE(isPageOrigin("app://tarnel"));
  EXPECT_FALSE(isPageOrigin("app://tarnel.evil/"));
  EXPECT_FALSE(isPageOrigin("app://tarnel:1/"));
  // Here `tarnel` is the user part of the address and the host is `evil`.
  EXPECT_FALSE(isPageOrigin("app://tarnel@evil/"));
  EXPECT_FALSE(isPageOrigin("https://tarnel/"));
  EXPECT_FALSE(isPageOrigin("about:blank"));
  // The origin stands inside this address, not at its start.
  EXPECT_FALSE(isPageOrigin("blob:app://tarnel/1234"));
}

TEST(PageServer, PolicyAllowsOnlyTheOriginForScriptsStylesAndFonts) {
  const std::string csp = kContentSecurityPolicy;
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
  // The closing `;` makes the check strict: `script-src 'self' 'unsafe-inline';` would not match.
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(csp.find("font-src 'self';"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' data:;"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self';"), std::string::npos);  // large results, nothing else
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

// What both windows answer on the origin: a held result once, then the page's files, then 404.
TEST(PageServer, TheOriginAnswersAHeldResultOnceBesideTheFiles) {
  ResultHandoff handoff;
  const std::string reply = handoff.hold("{\"success\":true}");
  // The reply is a path followed by kPartsMark and a count. The count is cut off and a part's
  // index put in its place, here /0 for the only part.
  const std::string held = std::string(kOrigin) + reply.substr(0, reply.find(kPartsMark)) + "/0";
  OriginAnswer a = answerOrigin(kPage, &handoff, held);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"success\":true}");
  EXPECT_STREQ(a.mime, "application/octet-stream");
  EXPECT_EQ(answerOrigin(kPage, &handoff, held).status, 404);

  const OriginAnswer file = answerOrigin(kPage, &handoff, "app://tarnel/");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "<!DOCTYPE html>");
  EXPECT_STREQ(file.mime, "text/html");
  // Without a handoff only the files can answer, and a result's address gets the ordinary 404
  // page.
  const OriginAnswer missing = answerOrigin(kPage, nullptr, "app://tarnel/results/none");
  EXPECT_EQ(missing.status, 404);
  EXPECT_STREQ(missing.mime, "text/html");
  EXPECT_NE(missing.body.find("Not found"), std::string_view::npos);
}

}  // namespace
}  // namespace tarnel::shell
