#include "shell/result_handoff.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "shell/page_server.h"

namespace tarnel::shell {
namespace {

TEST(ResultHandoff, AHeldResultIsFetchedOnceFromThePageOrigin) {
  ResultHandoff handoff;
  const std::string path = handoff.hold(R"({"data":[1],"success":true})");
  EXPECT_EQ(path.rfind(kResultPath, 0), 0u);
  const std::string uri = std::string(kOrigin) + path;
  EXPECT_TRUE(isPageOrigin(uri));
  EXPECT_EQ(handoff.take(path), nullptr);  // only as a request on the page's origin

  EXPECT_EQ(handoff.take(uri + "x"), nullptr);
  EXPECT_EQ(handoff.take("app://other" + uri.substr(kOrigin.size())), nullptr);
  EXPECT_EQ(handoff.take(std::string(kOrigin) + std::string(kResultPath)), nullptr);
  auto text = handoff.take(uri);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, R"({"data":[1],"success":true})");
  EXPECT_EQ(handoff.take(uri), nullptr);  // a name is good for one fetch
  EXPECT_EQ(handoff.held(), 0u);
}

TEST(ResultHandoff, NamesAreNeverReusedAndUnfetchedResultsAreLetGo) {
  ResultHandoff handoff;
  const auto t0 = ResultHandoff::Clock::time_point{};
  std::set<std::string> uris;
  for (int i = 0; i < 100; ++i) uris.insert(std::string(kOrigin) + handoff.hold("r", t0));
  EXPECT_EQ(uris.size(), 100u);
  handoff.hold("r", t0 + ResultHandoff::kKeepFor);
  EXPECT_EQ(handoff.held(), 101u);
  const std::string late = std::string(kOrigin) + handoff.hold("late", t0 + ResultHandoff::kKeepFor + std::chrono::seconds(1));
  EXPECT_EQ(handoff.held(), 2u);
  EXPECT_EQ(handoff.take(*uris.begin()), nullptr);
  EXPECT_NE(handoff.take(late), nullptr);
}

TEST(ResultHandoff, WorkersHoldWhileTheWindowTakes) {
  ResultHandoff handoff;
  std::vector<std::string> uris(400);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (int i = w; i < 400; i += 4) uris[i] = std::string(kOrigin) + handoff.hold(std::to_string(i));
    });
  for (auto& t : workers) t.join();
  for (int i = 0; i < 400; ++i) {
    auto text = handoff.take(uris[i]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, std::to_string(i));
  }
}

}  // namespace
}  // namespace tarnel::shell
