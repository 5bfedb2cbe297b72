// The server's own rules, without the network.
#include <gtest/gtest.h>

#include "payload.h"

using namespace tarnel::server;

TEST(Rules, JalaliDates) {
  struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"1404/01/05", true},  {"1403/12/30", true},  {"1404/12/30", false}, {"1404/12/29", true},
      {"1399/12/30", true},  {"1404/06/31", true},  {"1404/07/31", false}, {"1404/00/10", false},
      {"1404/13/01", false}, {"1404/01/00", false}, {"1404/1/05", false},  {"1404/01/5", false},
      {"01404/01/05", false}, {"999/01/01", true},  {"1404-01-05", false}, {"", false},
      {"1404/01/05 ", false}, {"+404/01/05", false}, {"1404/01/0a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isJalaliDate(c.text), c.valid) << c.text;
}

TEST(Rules, SharesGiveTheOddRialToTheSecondPartner) {
  EXPECT_EQ(calculateShares(1000001).zelmavi, 500000);
  EXPECT_EQ(calculateShares(1000001).darmik, 500001);
  EXPECT_EQ(calculateShares(1).zelmavi, 0);
  EXPECT_EQ(calculateShares(1).darmik, 1);
  EXPECT_EQ(calculateShares(0).darmik, 0);
}
