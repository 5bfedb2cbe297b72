#include "shell/window_life.h"

namespace tarnel::shell {
namespace {

using State = WindowLife::State;
using Event = WindowLife::Event;
using Action = WindowLife::Action;

struct Move {
  State from;
  Event event;
  State to;
  Action action;
};

// Every move there is; any other event leaves the state as it is and asks for nothing (a load
// finishing after the first, a late timer once shown, anything after failing).
constexpr Move kMoves[] = {
    {State::notShown, Event::loaded, State::shown, Action::show},
    {State::notShown, Event::loadFailed, State::failed, Action::fail},
    {State::notShown, Event::late, State::failed, Action::fail},
    {State::notShown, Event::pageGone, State::failed, Action::fail},
    {State::notShown, Event::engineGone, State::failed, Action::fail},
    {State::shown, Event::pageGone, State::reloaded, Action::reload},
    {State::shown, Event::engineGone, State::failed, Action::fail},
    {State::reloaded, Event::pageGone, State::failed, Action::fail},
    {State::reloaded, Event::engineGone, State::failed, Action::fail},
};

}  // namespace

WindowLife::Action WindowLife::on(Event event) {
  for (const Move& m : kMoves) {
    if (m.from != state_ || m.event != event) continue;
    state_ = m.to;
    if (m.action == Action::reload) ++load_;
    return m.action;
  }
  return Action::none;
}

}  // namespace tarnel::shell
