/*
 * Checks a store that keeps a result under a fresh name until it is fetched in numbered parts.
 * hold returns a path with a count of parts, baseOf turns that into an address on the page's
 * origin, and take gives out the part named by the index behind it, once. held counts results, not
 * parts; it falls when a result's last part is taken, or when a later hold drops results that are
 * too old. The expiry test passes its own times to hold, so it never waits.
 */
#include "shell/result_handoff.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "shell/page_server.h"

namespace tarnel::shell {
namespace {

// The reply's path without its count of parts, on the page's origin.
std::string baseOf(const std::string& reply) { return std::string(kOrigin) + reply.substr(0, reply.find(kPartsMark)); }

TEST(ResultHandoff, AHeldResultIsFetchedOnceFromThePageOrigin) {
  ResultHandoff handoff;
  const std::string reply = handoff.hold(R"({"data":[1],"success":true})");
  // rfind from position 0 can match only at the start, so this means "begins with".
  EXPECT_EQ(reply.rfind(kResultPath, 0), 0u);
  // `?parts=1` is 8 characters, so this cut suits a count of one digit.
  EXPECT_EQ(reply.substr(reply.size() - 8), "?parts=1");
  const std::string uri = baseOf(reply) + "/0";
  EXPECT_TRUE(isPageOrigin(uri));
  EXPECT_EQ(handoff.take(uri.substr(kOrigin.size())), std::nullopt);  // only as a request on the page's origin

  // An index has one spelling, so `00`, `-0` and `0x` are not read as 0. None of these attempts
  // may use up the part, which is fetched right after them.
  for (const std::string& wrong : {baseOf(reply), baseOf(reply) + "/", baseOf(reply) + "/1", baseOf(reply) + "/00",
                                   baseOf(reply) + "/-0", baseOf(reply) + "/0x", baseOf(reply) + "x/0",
                                   "app://other" + uri.substr(kOrigin.size()),
                                   std::string(kOrigin) + std::string(kResultPath) + "/0"})
    EXPECT_EQ(handoff.take(wrong), std::nullopt) << wrong;
  auto part = handoff.take(uri);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->bytes, R"({"data":[1],"success":true})");
  EXPECT_EQ(handoff.take(uri), std::nullopt);  // a part is good for one fetch
  EXPECT_EQ(handoff.held(), 0u);
}

TEST(ResultHandoff, ALongResultIsFetchedInPartsEachOnce) {
  ResultHandoff handoff;
  // Two full parts and 5 bytes over make three parts. The `b` and `c` on either side of the first
  // cut would expose a part that starts or ends one byte off.
  std::string text(2 * kPartBytes + 5, 'a');
  text[kPartBytes - 1] = 'b';
  text[kPartBytes] = 'c';
  text.back() = 'z';
  const std::string reply = handoff.hold(text);
  EXPECT_EQ(reply.substr(reply.size() - 8), "?parts=3");
  const std::string base = baseOf(reply);
  auto last = handoff.take(base + "/2");  // in any order
  ASSERT_TRUE(last);
  EXPECT_EQ(last->bytes, std::string(4, 'a') + "z");
  EXPECT_EQ(handoff.take(base + "/3"), std::nullopt);
  auto first = handoff.take(base + "/0");
  ASSERT_TRUE(first);
  EXPECT_EQ(handoff.take(base + "/0"), std::nullopt);
  EXPECT_EQ(handoff.held(), 1u);  // until every part was taken
  auto middle = handoff.take(base + "/1");
  ASSERT_TRUE(middle);
  EXPECT_EQ(handoff.held(), 0u);
  // The parts are read after the store has let the result go, so each must keep its bytes alive
  // itself.
  EXPECT_EQ(std::string(first->bytes) + std::string(middle->bytes) + std::string(last->bytes), text);
  EXPECT_EQ(first->bytes.back(), 'b');
  EXPECT_EQ(middle->bytes.front(), 'c');
}

TEST(ResultHandoff, NamesAreNeverReusedAndUnfetchedResultsAreLetGo) {
  ResultHandoff handoff;
  const auto t0 = ResultHandoff::Clock::time_point{};
  std::set<std::string> uris;
  // The same text held at the same instant still gets 100 different names.
  for (int i = 0; i < 100; ++i) uris.insert(baseOf(handoff.hold("r", t0)) + "/0");
  EXPECT_EQ(uris.size(), 100u);
  // At exactly kKeepFor the first 100 are still kept, which makes 101.
  handoff.hold("r", t0 + ResultHandoff::kKeepFor);
  EXPECT_EQ(handoff.held(), 101u);
  // One second later those 100 are over the limit and this hold drops them. The one before it is
  // only a second old and stays: 1 + 1 = 2.
  const std::string late = baseOf(handoff.hold("late", t0 + ResultHandoff::kKeepFor + std::chrono::seconds(1))) + "/0";
  EXPECT_EQ(handoff.held(), 2u);
  EXPECT_EQ(handoff.take(*uris.begin()), std::nullopt);
  EXPECT_NE(handoff.take(late), std::nullopt);
}

TEST(ResultHandoff, WorkersHoldWhileTheWindowTakes) {
  ResultHandoff handoff;
  // Sized before the threads start, so nothing is reallocated. Worker 1 writes 1, 5, 9 and so on,
  // and no two workers share an element.
  std::vector<std::string> uris(400);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (int i = w; i < 400; i += 4) uris[i] = baseOf(handoff.hold(std::to_string(i))) + "/0";
    });
  for (auto& t : workers) t.join();
  for (int i = 0; i < 400; ++i) {
    auto part = handoff.take(uris[i]);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->bytes, std::to_string(i));
  }
}

}  // namespace
}  // namespace tarnel::shell
