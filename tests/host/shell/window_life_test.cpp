/*
 * Tests the window's life as a plain state machine, with no real window or engine. Each case feeds
 * events in order to a fresh WindowLife, compares the action returned at each step, and then
 * checks the end state and the load count. The order matters, since the same event can ask for
 * different actions before showing, once shown and after a failure.
 */
#include "shell/window_life.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnel::shell {
namespace {

using State = WindowLife::State;
using Event = WindowLife::Event;
using Action = WindowLife::Action;

// Each case: what happened to the window, in order, and what it was told to do at each step.
TEST(WindowLife, ShowsOnceLoadedReloadsOnceAfterShowingAndFailsOtherwise) {
  struct Step {
    Event event;
    Action action;
  };
  // Failed is final: later events return none. A lost page is forgiven once after showing; the
  // second loss fails even though the reload finished in between.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    State end;
    // Counts reloads: the first load leaves it at 0, and one Action::reload makes it 1.
    unsigned loads;
  } cases[] = {
      {"loaded, then the reload's and later loads change nothing",
       {{Event::loaded, Action::show}, {Event::loaded, Action::none}, {Event::loadFailed, Action::none}, {Event::late, Action::none}},
       State::shown, 0},
      {"a load that failed before showing", {{Event::loadFailed, Action::fail}, {Event::loaded, Action::none}}, State::failed, 0},
      {"too late: a load finishing afterwards shows nothing", {{Event::late, Action::fail}, {Event::loaded, Action::none}}, State::failed, 0},
      {"the page gone before it was shown", {{Event::pageGone, Action::fail}}, State::failed, 0},
      {"the page gone once shown, then again",
       {{Event::loaded, Action::show}, {Event::pageGone, Action::reload}, {Event::loaded, Action::none}, {Event::pageGone, Action::fail},
        {Event::pageGone, Action::none}},
       State::failed, 1},
      {"the engine gone at any time",
       {{Event::loaded, Action::show}, {Event::pageGone, Action::reload}, {Event::engineGone, Action::fail}}, State::failed, 1},
      {"the engine gone while shown", {{Event::loaded, Action::show}, {Event::engineGone, Action::fail}}, State::failed, 0},
      {"the engine gone before showing", {{Event::engineGone, Action::fail}, {Event::pageGone, Action::none}}, State::failed, 0},
  };
  for (const Case& c : cases) {
    WindowLife life;
    EXPECT_EQ(life.state(), State::notShown);
    // Goes on after a mismatch, so the first step reported is the one to look at.
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(life.on(c.steps[i].event), c.steps[i].action) << c.what << ", step " << i;
    EXPECT_EQ(life.state(), c.end) << c.what;
    EXPECT_EQ(life.load(), c.loads) << c.what;
  }
}

}  // namespace
}  // namespace tarnel::shell
