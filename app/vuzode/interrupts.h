// The shell's signals: SIGINT (Ctrl-C) asks the running statement or command to stop; SIGTERM
// asks the shell to leave. The handlers only set flags; the shell reads them between rows,
// through the statements' progress callback, and after each line read.
//
// Invariants:
//   (1) The handlers are installed without SA_RESTART, so a read waiting for input returns
//       (as the end of the input, or EINTR) and the reader looks at the flags.
//   (2) A flag stays set until taken: nothing is lost between the handler and the reader.
#pragma once

namespace vuzode {

// Installs the SIGINT and SIGTERM handlers.
void InstallSignalHandlers();
// Whether a SIGINT arrived and was not taken yet, or a SIGTERM arrived.
bool StopRequested();
// Whether a SIGINT arrived since the last call; clears it.
bool TakeInterrupt();
// Whether a SIGTERM arrived.
bool TerminateRequested();
// For TStatementCallbacks::Progress: sets abort when StopRequested().
void AbortWhenStopped(void* userData, int percent, bool& abort);

}  // namespace vuzode
