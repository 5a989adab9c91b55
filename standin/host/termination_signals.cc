#include "host/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace cef_standin {
namespace host {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so plain atomics and a pipe: no allocation, no
// locks. Static, as signal dispositions are the process's.
std::atomic<int> received{0};
int pipe_fds[2] = {-1, -1};

void OnSignal(int signal) {
  int expected = 0;
  if (!received.compare_exchange_strong(expected, signal) &&
      expected == signal) {
    // Asked twice: do what the signal does by default.
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  const char byte = 1;
  ssize_t ignored = write(pipe_fds[1], &byte, 1);
  (void)ignored;
}

}  // namespace

void HandleTerminationSignals() {
  if (pipe_fds[0] >= 0) return;
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_fds[0] = pipe_fds[1] = -1;
    return;
  }
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a poll in progress returns, and the wait looks.
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

int ReceivedTerminationSignal() { return received.load(); }

int TerminationSignalFd() { return pipe_fds[0]; }

const char* TerminationSignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace host
}  // namespace cef_standin
