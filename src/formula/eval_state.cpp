// This thread's evaluation state.
#include "formula/eval_state.h"

namespace quorvel::formula {

namespace eval_detail {

[[gnu::tls_model("initial-exec")]] thread_local constinit EvalState* tl_state = nullptr;

namespace {

// The thread's own state; the pointer forgets it when the thread ends.
struct Home {
  EvalState state;
  ~Home() {
    if (tl_state == &state) tl_state = nullptr;
  }
};

}  // namespace

EvalState& home_state() {
  thread_local Home home;
  tl_state = &home.state;
  return home.state;
}

}  // namespace eval_detail

}  // namespace quorvel::formula
