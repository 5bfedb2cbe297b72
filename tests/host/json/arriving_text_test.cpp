#include "json/arriving_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "json/written_form.h"

namespace json = tarnel::json;

namespace {

constexpr std::size_t kBlock = 1024;

std::string record(int id, const std::string& description = "") {
  const std::string n = std::to_string(id);
  return R"({"created_at":"2027-01-03T02:56:36Z","date":"1404/03/03","description":")" +
         (description.empty() ? "خرید شمارهٔ " + n : description) + R"(","id":)" + n +
         R"(,"lines":[{"description":"","id":)" + n + R"(,"invoice_id":)" + n +
         R"(,"line_total":1500,"product_name":"پیچ","quantity":1.5,"unit_price":1000}],"total_amount":1500,"version":1})";
}

// `count` records, the one at `odd` replaced by `oddOne`.
std::string records(int count, int odd = -1, const std::string& oddOne = "") {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + (i == odd ? oddOne : record(i));
  return out + "]";
}

std::string listReply(const std::string& list, const std::string& message = "") {
  return R"({"success":true,"message":")" + message + R"(","data":)" + list + "}";
}

// The text handed over `piece` bytes at a time; once all of it is in, the checker is given until
// it has read what it reads of the whole text (or ten seconds) before it is stopped.
json::CheckedStretch arrive(const std::string& text, std::size_t piece) {
  json::ArrivingText arriving(kBlock);
  for (std::size_t n = 0; n < text.size();) {
    n = std::min(text.size(), n + piece);
    arriving.grew(std::string_view(text.data(), n));
  }
  const std::size_t reach = json::checkedOfWhole(text, kBlock).to;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (arriving.checked().to < reach && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  arriving.stop();
  return arriving.checked();
}

// With the stretch, the same members at the same places as without it, or none either way; read
// whole and in two halves after the stretch.
void expectSameReading(const std::string& text, const json::CheckedStretch& checked) {
  for (const std::size_t splitFrom : {SIZE_MAX, std::size_t{1}}) {
    const auto plain = json::writtenMembers(text, SIZE_MAX);
    const auto skipping = json::writtenMembers(text, splitFrom, checked);
    ASSERT_EQ(plain.has_value(), skipping.has_value()) << splitFrom;
    if (!plain) continue;
    ASSERT_EQ(plain->size(), skipping->size());
    for (std::size_t i = 0; i < plain->size(); ++i) {
      EXPECT_EQ((*plain)[i].key.data(), (*skipping)[i].key.data());
      EXPECT_EQ((*plain)[i].value.data(), (*skipping)[i].value.data());
      EXPECT_EQ((*plain)[i].value.size(), (*skipping)[i].value.size());
    }
  }
}

TEST(ArrivingText, AListReadAsItComesIsNotReadAgain) {
  const std::string list = records(400);
  const std::pair<std::string, int> texts[] = {
      {listReply(list), 1},
      {R"({"data":{"invoices":)" + list + R"(,"receipts":[]},"success":true})", 2},  // a report's lists
  };
  for (const auto& [text, depth] : texts) {
    const std::size_t open = text.find("[{");
    for (const std::size_t piece : {std::size_t{1}, std::size_t{700}, std::size_t{16384}, text.size()}) {
      SCOPED_TRACE(piece);
      // Every block but the last is read: the last has no record after it to end at.
      const json::CheckedStretch checked = arrive(text, piece);
      EXPECT_EQ(checked.from, open + 1);
      EXPECT_EQ(checked.to, json::checkedOfWhole(text, kBlock).to);
      EXPECT_GE(checked.to, text.size() - 3 * kBlock);
      EXPECT_EQ(text.compare(checked.to - 2, 3, "},{"), 0);
      EXPECT_EQ(checked.depth, depth);
      expectSameReading(text, checked);
    }
  }
}

// A fault anywhere, inside the stretch's reach or outside it, is refused as without it; the
// stretch never takes in the block that holds one.
TEST(ArrivingText, AFaultIsRefusedWhereverItLies) {
  const int at = 300;  // of 400 records
  const std::string lateInList[] = {
      R"({"b":1,"a":2})",                   // keys out of order
      record(at, "<b>"),                    // raw "<"
      record(at, "\xFF"),                   // not UTF-8
      record(at, "\xE2\x80\xA8"),           // U+2028 raw
      record(at, R"(a\/b)"),                // an escape the writer never writes
      record(at).replace(record(at).find("1.5"), 3, "1.50"),
      record(at).substr(0, record(at).size() - 1),  // never closed
  };
  for (const std::string& odd : lateInList) {
    SCOPED_TRACE(odd);
    const std::string text = listReply(records(400, at, odd));
    const std::size_t fault = text.find(odd);
    const json::CheckedStretch checked = json::checkedOfWhole(text, kBlock);
    EXPECT_GE(checked.to, fault - 3 * kBlock);
    EXPECT_LE(checked.to, fault);
    EXPECT_FALSE(json::writtenMembers(text, SIZE_MAX, checked));
    expectSameReading(text, checked);
  }
  std::string afterList = listReply(records(400));
  afterList.insert(afterList.size() - 1, R"(,"z":1.50)");
  const std::string outside[] = {
      listReply(records(400), R"(\/)"),                  // before the list
      listReply(records(400), "\xFF"),
      afterList,
      listReply(records(400, 399, R"({"b":1,"a":2})")),  // in its last block
      listReply(records(400, 399, record(399, "\xFF"))),
      listReply(records(400) + "]"),
  };
  for (const std::string& text : outside) {
    const json::CheckedStretch checked = json::checkedOfWhole(text, kBlock);
    EXPECT_GT(checked.to, checked.from);
    EXPECT_FALSE(json::writtenMembers(text, SIZE_MAX, checked));
    expectSameReading(text, checked);
  }
}

TEST(ArrivingText, DepthIsCountedInTheStretchAsInOneReading) {
  // The list's records are 2 deep; their values may go 510 further.
  const std::string deepest = std::string(510, '[') + std::string(510, ']');
  for (const auto& [value, written] : {std::pair{deepest, true}, std::pair{"[" + deepest + "]", false}}) {
    const std::string odd = R"({"a":)" + value + "}";
    const std::string text = listReply(records(400, 100, odd));
    const json::CheckedStretch checked = json::checkedOfWhole(text, kBlock);
    EXPECT_EQ(json::writtenMembers(text, SIZE_MAX, checked).has_value(), written);
    expectSameReading(text, checked);
  }
}

// Records from the middle on whose lines begin with the records' own first key: a block guessed
// to end inside a record fails, and the rest is read whole.
TEST(ArrivingText, BoundariesInsideRecordsOnlyShortenTheStretch) {
  std::string list = "[";
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    list += std::string(i ? "," : "") +
            (i < 200 ? R"({"a":[{"b":)" + n + R"(},{"b":"x"}],"b":"پیچ"})" : R"({"a":[{"a":)" + n + R"(},{"a":"x"}],"b":"پیچ"})");
  }
  list += "]";
  const std::string text = listReply(list);
  const json::CheckedStretch checked = json::checkedOfWhole(text, kBlock);
  EXPECT_GT(checked.to, text.size() / 4);
  EXPECT_LT(checked.to, text.size() - 3 * kBlock);
  expectSameReading(text, checked);
}

TEST(ArrivingText, NothingCheckedOfTextsWithoutAList) {
  const std::string noList = R"({"data":")" + std::string(3 * kBlock, 'x') + R"(","success":true})";
  const std::string listTooLate = R"({"message":")" + std::string(5000, 'x') + R"(","data":)" + records(100) + "}";
  for (const std::string& text : {noList, listTooLate, listReply(records(2))}) {
    const json::CheckedStretch checked = json::checkedOfWhole(text, kBlock);
    EXPECT_EQ(checked.from, checked.to);
    expectSameReading(text, checked);
  }
}

// Stopped before the text is whole, as when the exchange fails or is cut short: what it had read
// holds for the text.
TEST(ArrivingText, StoppedHalfWayKeepsWhatItRead) {
  const std::string text = listReply(records(400));
  json::ArrivingText arriving(kBlock);
  arriving.grew(std::string_view(text.data(), text.size() / 2));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (arriving.checked().to < text.size() / 2 - 3 * kBlock && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  arriving.stop();
  arriving.grew(text);  // after stop: not looked at
  const json::CheckedStretch half = arriving.checked();
  EXPECT_LE(half.to, text.size() / 2);
  EXPECT_GE(half.to, text.size() / 2 - 3 * kBlock);
  expectSameReading(text, half);
}

}  // namespace
