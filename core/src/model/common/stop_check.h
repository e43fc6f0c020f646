// A way for long computations to ask whether the caller wants them to stop
// (the diff's time limit has passed). The engine implements it over its
// limits controller; algorithms poll it between bounded steps and, once told
// to stop, finish with a cheap but complete answer.
#pragma once

namespace gridlark {

class StopCheck {
 public:
  // True when the computation should end as soon as it can. Cheap enough to
  // call every few microseconds of work; once true it stays true.
  virtual bool should_stop() = 0;

 protected:
  ~StopCheck() = default;
};

// True when `stop` is given and asks to stop.
inline bool stop_requested(StopCheck* stop) { return stop != nullptr && stop->should_stop(); }

}  // namespace gridlark
