// The diff's time limit as a StopCheck, for the algorithms below the engine
// that poll one (row alignment, same-place pairing, the move detectors).
#pragma once

#include "core/src/engine/emit.h"
#include "core/src/model/common/stop_check.h"

namespace gridlark {

// Each poll is one test of the limits controller (which reads the clock on
// the first test and every 256th); a limit met records its warning in `ctx`.
class ControllerStop final : public StopCheck {
 public:
  explicit ControllerStop(EmitContext& ctx) : ctx_(ctx) {}
  bool should_stop() override { return ctx_.controller.check_timeout(ctx_.warnings); }

 private:
  EmitContext& ctx_;
};

}  // namespace gridlark
