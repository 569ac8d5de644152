/*
 * Records a break as flag bits in the attached workspace, reached through one atomic pointer that
 * must stay valid until detached.
 */
#include "env/break_handler.h"

#include <atomic>

#include "core/workspace.h"

namespace quelm {

namespace {
std::atomic<uint8_t*> workspace{nullptr};
// Byte atomics must not need a lock: a signal handler interrupting its holder would wait forever.
static_assert(std::atomic_ref<uint8_t>::is_always_lock_free);
}  // namespace

void attach_break_handler(Segment work) { workspace.store(work.bytes(0)); }
void detach_break_handler() { workspace.store(nullptr); }

void ctrl_break() {
  uint8_t* w = workspace.load();
  if (w == nullptr) return;
  std::atomic_ref<uint8_t> status(w[ws::kStatus]);
  std::atomic_ref<uint8_t> mode(w[ws::kMode]);
  if (!(mode.load() == ws::kModeRunning && (status.load() & ws::kStatusTrapEscOff)))
    std::atomic_ref<uint8_t>(w[ws::kRunFlags]).fetch_or(ws::kRunBreak);
  status.fetch_or(ws::kStatusBreakPressed);
}

}  // namespace quelm
