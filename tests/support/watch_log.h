// A body watcher for the HTTP clients' tests (libcurl's and WinHTTP's): what it was told, and
// what every client's watching must show. Header only, so the Windows tests take it too.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace tarnel::testing {

// Each view of the body, then whether it was over.
struct WatchLog final : net::BodyWatcher {
  std::vector<std::string_view> views;
  int overs = 0;
  int grewAfterOver = 0;
  void grew(std::string_view soFar) override {
    if (overs) ++grewAfterOver;
    views.push_back(soFar);
  }
  void over() override { ++overs; }
};

// A whole body shown as it grew: in pieces, each view at the body's own place and longer than the
// one before, the last the whole; then over once, with nothing after it.
inline void expectShownGrowingInPlace(const WatchLog& w, const std::string& body) {
  ASSERT_GT(w.views.size(), 1u);
  for (std::size_t i = 0; i < w.views.size(); ++i) {
    EXPECT_EQ(w.views[i].data(), body.data());
    if (i > 0) {
      EXPECT_GT(w.views[i].size(), w.views[i - 1].size());
    }
  }
  EXPECT_EQ(w.views.back().size(), body.size());
  EXPECT_EQ(w.overs, 1);
  EXPECT_EQ(w.grewAfterOver, 0);
}

}  // namespace tarnel::testing
