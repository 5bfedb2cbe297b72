// Large results the page fetches from its own origin instead of receiving them through the
// script message: the engine's reply turns a text into a script string, which costs about as much
// as the page's JSON.parse over again; a fetch hands the page the bytes. Kept free of any window
// toolkit so every backend answers the same way.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel::shell {

// Results this long or longer go through the handoff; shorter ones stay in the reply, which
// takes one round trip less.
inline constexpr std::size_t kHandoffFrom = 64 * 1024;

// Where held results are fetched from: kResultPath followed by the name, on the page's origin
// whatever that is (app://tarnel on GTK, https://tarnel.invalid on Windows).
inline constexpr std::string_view kResultPath = "/results/";

class ResultHandoff {
 public:
  using Clock = std::chrono::steady_clock;
  // A result nobody fetched by then (the page went away meanwhile) is let go.
  static constexpr std::chrono::seconds kKeepFor{60};

  // Holds `text` under a new name nobody can guess and returns the path the page fetches, the
  // same under either backend's origin.
  std::string hold(std::string text, Clock::time_point now = Clock::now());

  // The result held for `uri` (on the shared page origin of page_server.h), handed over once:
  // a second fetch of the same name finds nothing.
  std::shared_ptr<const std::string> take(std::string_view uri);

  // What a successful call's reply carries: `text` itself, or for a large one the path it is
  // now held at.
  std::string reply(std::string text, Clock::time_point now = Clock::now());

  std::size_t held() const;

 private:
  struct Held {
    std::shared_ptr<const std::string> text;
    Clock::time_point since;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Held, std::less<>> held_;
};

}  // namespace tarnel::shell
