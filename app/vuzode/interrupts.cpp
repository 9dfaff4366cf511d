// Signal flags of the shell (see interrupts.h).
#include "app/vuzode/interrupts.h"

#include <csignal>

namespace vuzode {
namespace {

// volatile sig_atomic_t lets the handler write these flags while the shell reads them;
// TakeInterrupt clears interrupted, and nothing here clears terminated.
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t terminated = 0;

extern "C" void OnSignal(int signal) {
  // Any signal but SIGTERM counts as an interrupt; InstallSignalHandlers sets this handler for
  // SIGINT and SIGTERM only.
  if (signal == SIGTERM)
    terminated = 1;
  else
    interrupted = 1;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() {
  return interrupted != 0 || terminated != 0;
}

bool TakeInterrupt() {
  const bool was = interrupted != 0;
  interrupted = 0;
  return was;
}

bool TerminateRequested() {
  return terminated != 0;
}

// Never clears abort, only sets it.
void AbortWhenStopped(void*, int, bool& abort) {
  if (StopRequested()) abort = true;
}

}  // namespace vuzode
