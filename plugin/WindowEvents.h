#pragma once

#include "PluginCore/PluginEvent.h"

namespace FB {

// The mouse events a plug-in window hands its sinks, in window coordinates.
// Window attachment arrives as AttachedEvent and DetachedEvent.
class MouseEvent : public PluginEvent {
 public:
  MouseEvent(int x, int y) : x(x), y(y) {}
  const int x;
  const int y;
};

class MouseDownEvent : public MouseEvent {
 public:
  MouseDownEvent(int x, int y, int button) : MouseEvent(x, y), button(button) {}
  const int button;
};

class MouseUpEvent : public MouseEvent {
 public:
  MouseUpEvent(int x, int y, int button) : MouseEvent(x, y), button(button) {}
  const int button;
};

class MouseMoveEvent : public MouseEvent {
 public:
  using MouseEvent::MouseEvent;
};

}  // namespace FB
