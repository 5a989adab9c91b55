// SIGTERM, SIGINT and SIGHUP for pellucid-host: what `timeout`, Ctrl-C, a
// closed terminal and CI cancellation send. The handler only notes the
// signal (and wakes a waiting poll through a pipe); the host's waits see it,
// end the sub-process and stop, so what the run printed stays and the tool
// says why it stopped. A second signal of the same kind, while the first is
// handled, ends the tool at once as the default action would.
#ifndef STANDIN_HOST_TERMINATION_SIGNALS_H_
#define STANDIN_HOST_TERMINATION_SIGNALS_H_

namespace cef_standin {
namespace host {

// Installs the handlers. Call once, from the main thread, before the
// sub-process starts.
void HandleTerminationSignals();

// The first termination signal received since HandleTerminationSignals, or
// 0. Safe to call from any thread.
int ReceivedTerminationSignal();

// A descriptor that becomes readable once a termination signal arrived
// (-1 before HandleTerminationSignals): for poll.
int TerminationSignalFd();

// "SIGTERM", "SIGINT", "SIGHUP", or "a signal".
const char* TerminationSignalName(int signal);

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_TERMINATION_SIGNALS_H_
