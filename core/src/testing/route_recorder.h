// Records the rule each sheet pair's grid diff took while it lives, for
// tests that pin a route by its name rather than by the count of its
// operations.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/src/engine/route_trace.h"

namespace gridlark::testing {

class RouteRecorder final : public RouteTrace {
 public:
  RouteRecorder() : previous_(set_route_trace(this)) {}
  ~RouteRecorder() override { set_route_trace(previous_); }
  RouteRecorder(const RouteRecorder&) = delete;
  RouteRecorder& operator=(const RouteRecorder&) = delete;

  void on_route(const SheetRoute& route) override {
    const std::lock_guard lock(mutex_);
    rules_.emplace_back(route.rule);
  }
  // The rules in the order the pairs were traced.
  std::vector<std::string> rules() const {
    const std::lock_guard lock(mutex_);
    return rules_;
  }

 private:
  RouteTrace* previous_;
  mutable std::mutex mutex_;
  std::vector<std::string> rules_;
};

}  // namespace gridlark::testing
