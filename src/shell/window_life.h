// The window's life as both backends live it: the page's first load shows the window; once
// shown, a page whose web process stopped is loaded again one time; before that, a second time,
// or when the engine itself went, the window closes with a reason. The backends only report
// what happened and carry out the answer.
#pragma once

namespace tarnel::shell {

class WindowLife {
 public:
  enum class State { notShown, shown, reloaded, failed };
  enum class Event {
    loaded,       // the page finished loading
    loadFailed,   // the page's load ended without the page
    late,         // the first load's time limit passed
    pageGone,     // the page's web process stopped
    engineGone,   // the engine's own process ended
  };
  enum class Action { none, show, reload, fail };

  // Moves by the table (window_life.cpp) and says what the window must do.
  Action on(Event event);

  State state() const { return state_; }
  // Which load of the page is showing: answers to calls of an earlier one must not reach it.
  unsigned load() const { return load_; }

 private:
  State state_ = State::notShown;
  unsigned load_ = 0;
};

}  // namespace tarnel::shell
