#include "runtime/browser/sub_process_host.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/terminal_text.h"
#include "common/utf8.h"
#include "runtime/core/message_conversion.h"
#include "runtime/core/task_queue.h"

extern char** environ;

namespace cef_standin {
namespace browser {

namespace {

using wire::Frame;
using wire::FrameType;

constexpr size_t kReadChunk = 64 * 1024;
// The longest one wait in recv lasts before the host looks at its deadline
// and at the process.
constexpr int kWaitSliceMs = 100;

std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The inherited environment with `overrides` (NAME=VALUE) put in.
std::vector<std::string> MergedEnvironment(
    const std::vector<std::string>& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                      [&name](const std::string& o) {
                                        return o.substr(0, o.find('=')) == name;
                                      });
    if (!replaced) merged.push_back(text);
  }
  merged.insert(merged.end(), overrides.begin(), overrides.end());
  return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

ExitStatus StatusOf(int wait_status) {
  ExitStatus status;
  if (WIFEXITED(wait_status)) {
    status.exited = true;
    status.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    status.signal = WTERMSIG(wait_status);
    status.code = 128 + status.signal;
  }
  return status;
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (char32_t c : standin::DecodeUtf8(utf8)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

bool IsRequest(FrameType type) {
  return static_cast<uint16_t>(type) <
         static_cast<uint16_t>(FrameType::kStartup);
}

}  // namespace

template <typename Work>
void SubProcessHost::OnHostTime(Work work) {
  const int64_t before = NowMs();
  work();
  host_busy_ms_ += NowMs() - before;
}

SubProcessHost::SubProcessHost()
    : ui_tasks_(TaskQueue::ForCurrentThread(TID_UI)) {}

SubProcessHost::~SubProcessHost() {
  // As a browser process shuts down: its browsers close first (the client
  // hears OnBeforeClose for each), then a sub-process still running is
  // killed, which is then no news to anyone.
  for (int browser_id : browsers_) {
    if (BrowserOpen(browser_id)) CloseBrowser(browser_id);
  }
  if (pid_ > 0 && !exit_status_) Finish(/*kill=*/true);
  CloseChannel();
  // The browsers turn invalid, the client is let go, and what it posted
  // runs (its last sends go nowhere); it may still hold the browsers.
  for (auto& entry : browser_objects_) entry.second->Close();
  client_ = nullptr;
  while (ui_tasks_ && ui_tasks_->RunNext()) {
  }
  browser_objects_.clear();
  if (stderr_fd_ >= 0) close(stderr_fd_);
  if (pid_fd_ >= 0) close(pid_fd_);
}

bool SubProcessHost::Launch(const LaunchOptions& options) {
  answer_sent_ = options.answer_sent;
  timeout_ms_ = options.timeout_ms;
  stop_requested_ = options.stop_requested;
  stop_fd_ = options.stop_fd;
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    Fail(ErrnoText("socketpair"));
    return false;
  }
  int exec_pipe[2];
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
    close(sockets[0]);
    close(sockets[1]);
    Fail(ErrnoText("pipe"));
    return false;
  }
  int stderr_fd = -1;
  if (!options.stderr_path.empty()) {
    stderr_fd = open(options.stderr_path.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (stderr_fd < 0) {
      Fail(ErrnoText("cannot open " + options.stderr_path));
      return false;
    }
  } else if (options.stderr_line) {
    int stderr_pipe[2];
    if (pipe2(stderr_pipe, O_CLOEXEC) != 0) {
      close(sockets[0]);
      close(sockets[1]);
      close(exec_pipe[0]);
      close(exec_pipe[1]);
      Fail(ErrnoText("pipe"));
      return false;
    }
    stderr_fd_ = stderr_pipe[0];
    stderr_fd = stderr_pipe[1];
    fcntl(stderr_fd_, F_SETFL, fcntl(stderr_fd_, F_GETFL) | O_NONBLOCK);
    stderr_line_ = options.stderr_line;
  }

  int ring_fd = -1;
  if (options.report_ring) {
    std::string error;
    ring_ = wire::ReportRing::Create(&error);
    if (!ring_) {
      close(sockets[0]);
      close(sockets[1]);
      close(exec_pipe[0]);
      close(exec_pipe[1]);
      if (stderr_fd >= 0) close(stderr_fd);
      Fail("the report ring: " + error);
      return false;
    }
    ring_fd = ring_->fd();
  }

  // Everything the child needs is built before fork: after it, the child
  // only calls what is safe between fork and exec.
  const int child_fd = sockets[1];
  // Who holds the sub-process's end can be found by its inode: the
  // sub-process, or what it started.
  struct stat child_end;
  if (fstat(child_fd, &child_end) == 0) child_end_inode_ = child_end.st_ino;
  std::vector<std::string> arguments = {options.executable};
  if (options.process_type)
    arguments.push_back("--type=" + *options.process_type);
  arguments.push_back("--standin-channel=" + std::to_string(child_fd));
  if (ring_fd >= 0)
    arguments.push_back("--standin-report-ring=" + std::to_string(ring_fd));
  arguments.insert(arguments.end(), options.extra_arguments.begin(),
                   options.extra_arguments.end());
  std::vector<std::string> environment = MergedEnvironment(options.environment);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The sub-process dies with the host, however the host ends (a
    // SIGKILL included), as a renderer goes with its browser process.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
      _exit(127);
    }
    if (stderr_fd >= 0) dup2(stderr_fd, STDERR_FILENO);
    // The host's stdout is its output: what the sub-process prints goes
    // where its stderr goes, and is relayed as that is.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // The descriptors the child inherits.
    fcntl(child_fd, F_SETFD, 0);
    if (ring_fd >= 0) fcntl(ring_fd, F_SETFD, 0);
    execve(argv[0], argv.data(), envp.data());
    const int error = errno;
    ssize_t ignored = write(exec_pipe[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  const int fork_errno = errno;
  close(sockets[1]);
  close(exec_pipe[1]);
  if (stderr_fd >= 0) close(stderr_fd);
  if (pid_ < 0) {
    close(sockets[0]);
    close(exec_pipe[0]);
    errno = fork_errno;
    Fail(ErrnoText("fork"));
    return false;
  }
  fd_ = sockets[0];
  // The socket blocks, so that a host with nothing else to watch can wait
  // in recv itself; every other read and write passes MSG_DONTWAIT. A wait
  // in recv lasts at most a slice, after which the host looks at the
  // deadline and at whether the sub-process has ended.
  const timeval slice = {0, kWaitSliceMs * 1000};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
  pid_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));

  int exec_errno = 0;
  ssize_t got;
  do {
    got = read(exec_pipe[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  close(exec_pipe[0]);
  if (got == sizeof exec_errno) {
    errno = exec_errno;
    Fail(ErrnoText("cannot run " + options.executable));
    Finish(/*kill=*/false);
    return false;
  }
  return Pump([this] { return have_startup_; },
              SubProcessNowMs() + timeout_ms_);
}

uint32_t SubProcessHost::Queue(Frame frame) {
  frame.sequence = next_sequence_++;
  // What the reports are checked against: the requests by sequence, and
  // every browser and frame there has been.
  request_types_.push_back(frame.type);
  if (frame.type == FrameType::kCreateBrowser) browsers_.insert(frame.browser_id);
  if (frame.type == FrameType::kCreateFrame)
    KnowFrame(frame.browser_id, frame.frame_id);
  if (failed() || ended_) return frame.sequence;
  if (!writer_.Queue(frame)) {
    Fail(std::string("a ") + wire::FrameTypeName(frame.type) +
         " request too large for the channel");
    return frame.sequence;
  }
  ++traffic_.frames_out;
  if (frame.type == FrameType::kEnd) ended_ = true;
  return frame.sequence;
}

uint32_t SubProcessHost::CreateBrowser(int browser_id) {
  // A browser made again after it closed is a new one for the client.
  closed_browsers_.erase(browser_id);
  Frame f;
  f.type = FrameType::kCreateBrowser;
  f.browser_id = browser_id;
  return Queue(std::move(f));
}

uint32_t SubProcessHost::DestroyBrowser(int browser_id) {
  Frame f;
  f.type = FrameType::kDestroyBrowser;
  f.browser_id = browser_id;
  const uint32_t sequence = Queue(std::move(f));
  if (BrowserOpen(browser_id)) CloseBrowser(browser_id);
  return sequence;
}

uint32_t SubProcessHost::CreateFrame(int browser_id, int64_t frame_id,
                                     int64_t parent_frame_id,
                                     const std::string& name,
                                     const std::string& url) {
  Frame f;
  f.type = FrameType::kCreateFrame;
  f.browser_id = browser_id;
  f.frame_id = frame_id;
  f.parent_frame_id = parent_frame_id;
  f.name = name;
  f.url = url;
  const uint32_t sequence = Queue(std::move(f));
  if (parent_frame_id == 0) BrowserFor(browser_id)->SetMainFrame(frame_id);
  return sequence;
}

uint32_t SubProcessHost::CreateContext(int64_t frame_id) {
  Frame f;
  f.type = FrameType::kCreateContext;
  f.frame_id = frame_id;
  return Queue(std::move(f));
}

uint32_t SubProcessHost::ReleaseContext(int64_t frame_id) {
  Frame f;
  f.type = FrameType::kReleaseContext;
  f.frame_id = frame_id;
  return Queue(std::move(f));
}

uint32_t SubProcessHost::RunScript(int64_t frame_id, const std::u16string& code,
                                   const std::string& script_url) {
  Frame f;
  f.type = FrameType::kRunScript;
  f.frame_id = frame_id;
  f.text = code;
  f.url = script_url;
  return Queue(std::move(f));
}

uint32_t SubProcessHost::ChangeFocus(int browser_id,
                                     std::optional<int64_t> frame_id,
                                     wire::FocusNode node,
                                     const std::string& description) {
  Frame f;
  f.type = FrameType::kChangeFocus;
  f.browser_id = browser_id;
  f.has_frame = frame_id.has_value();
  f.frame_id = frame_id.value_or(0);
  f.focus_node = node;
  f.name = description;
  return Queue(std::move(f));
}

uint32_t SubProcessHost::DetachFrame(int64_t frame_id) {
  Frame f;
  f.type = FrameType::kDetachFrame;
  f.frame_id = frame_id;
  return Queue(std::move(f));
}

uint32_t SubProcessHost::Navigate(int64_t frame_id, const std::string& url) {
  Frame f;
  f.type = FrameType::kNavigate;
  f.frame_id = frame_id;
  f.url = url;
  if (!ClientCancelsNavigation(frame_id, url)) return Queue(std::move(f));
  // Cancelled: the request keeps its number, and the renderer never sees
  // it.
  const uint32_t sequence = next_sequence_++;
  request_types_.push_back(f.type);
  cancelled_navigations_.insert(sequence);
  return sequence;
}

bool SubProcessHost::BrowserOpen(int browser_id) const {
  return browsers_.count(browser_id) && !closed_browsers_.count(browser_id);
}

void SubProcessHost::CloseBrowser(int browser_id) {
  CefRefPtr<BrowserImpl> browser = BrowserFor(browser_id);
  closed_browsers_.insert(browser_id);
  if (client_) {
    OnHostTime([&] {
      CefRefPtr<CefLifeSpanHandler> handler = client_->GetLifeSpanHandler();
      if (handler) handler->OnBeforeClose(browser.get());
    });
  }
  // Invalid from now on, and forgotten: one made again with the id is new.
  browser->Close();
  browser_objects_.erase(browser_id);
}

bool SubProcessHost::ClientCancelsNavigation(int64_t frame_id,
                                             const std::string& url) {
  if (!client_) return false;
  // Frame ids are the renderer's, one set for all its browsers.
  auto known = std::find_if(
      frames_.begin(), frames_.end(),
      [frame_id](const std::pair<int, int64_t>& f) {
        return f.second == frame_id;
      });
  // A frame the renderer never had: it refuses the request.
  if (known == frames_.end() || !BrowserOpen(known->first)) return false;
  bool cancel = false;
  OnHostTime([&] {
    CefRefPtr<CefRequestHandler> handler = client_->GetRequestHandler();
    if (!handler) return;
    CefRefPtr<BrowserImpl> browser = BrowserFor(known->first);
    CefRefPtr<FrameImpl> frame = browser->FrameFor(frame_id);
    cancel = handler->OnBeforeBrowse(
        browser.get(), frame.get(),
        new NavigationRequest(url, frame->IsMain()),
        /*user_gesture=*/false, /*is_redirect=*/false);
  });
  return cancel;
}

void SubProcessHost::TellTerminated(const ExitStatus& status) {
  // Asked to end and ended by itself: no news, whatever its exit code.
  if (termination_told_ || !client_ || (ended_ && status.exited)) return;
  termination_told_ = true;
  // An exit code (0 too: it was not asked to end) or another signal is an
  // abnormal end; killed is SIGKILL (from us, the OOM killer or a user),
  // SIGTERM or SIGINT; crashed, a fault or an abort.
  cef_termination_status_t how = TS_ABNORMAL_TERMINATION;
  if (!status.exited) {
    switch (status.signal) {
      case SIGKILL:
      case SIGTERM:
      case SIGINT:
        how = TS_PROCESS_WAS_KILLED;
        break;
      case SIGSEGV:
      case SIGBUS:
      case SIGILL:
      case SIGFPE:
      case SIGABRT:
      case SIGTRAP:
      case SIGSYS:
        how = TS_PROCESS_CRASHED;
        break;
      default:
        break;
    }
  }
  OnHostTime([&] {
    CefRefPtr<CefRequestHandler> handler = client_->GetRequestHandler();
    if (!handler) return;
    for (int browser_id : browsers_) {
      if (!BrowserOpen(browser_id)) continue;
      handler->OnRenderProcessTerminated(BrowserFor(browser_id).get(), how);
    }
  });
}

uint32_t SubProcessHost::FocusElement(int browser_id, int64_t frame_id,
                                      const std::u16string& selector) {
  Frame f;
  f.type = FrameType::kFocusElement;
  f.browser_id = browser_id;
  f.frame_id = frame_id;
  f.text = selector;
  return Queue(std::move(f));
}

uint32_t SubProcessHost::UserAction(int browser_id, int64_t frame_id,
                                    const std::string& action,
                                    const std::u16string& selector,
                                    std::vector<std::u16string> arguments) {
  Frame f;
  f.type = FrameType::kUserAction;
  f.browser_id = browser_id;
  f.frame_id = frame_id;
  f.name = action;
  f.text = selector;
  f.strings = std::move(arguments);
  return Queue(std::move(f));
}

uint32_t SubProcessHost::SendProcessMessage(int browser_id,
                                            std::optional<int64_t> frame_id,
                                            wire::ProcessMessage message) {
  Frame f;
  f.type = message.shared ? FrameType::kDeliverSharedMessage
                          : FrameType::kDeliverMessage;
  f.browser_id = browser_id;
  f.has_frame = frame_id.has_value();
  f.frame_id = frame_id.value_or(0);
  f.process = wire::kProcessBrowser;
  f.message = std::move(message);
  return Queue(std::move(f));
}

CefRefPtr<BrowserImpl> SubProcessHost::BrowserFor(int browser_id) {
  CefRefPtr<BrowserImpl>& browser = browser_objects_[browser_id];
  if (!browser) {
    browser = new BrowserImpl(
        browser_id,
        [this](int id, int64_t frame_id, CefRefPtr<CefProcessMessage> message) {
          SendClientMessage(id, frame_id, message);
        });
  }
  return browser;
}

bool SubProcessHost::KnowFrame(int browser_id, int64_t frame_id) {
  if (!frames_.insert({browser_id, frame_id}).second) return false;
  BrowserFor(browser_id)->FrameFor(frame_id);
  return true;
}

CefRefPtr<CefBrowser> SubProcessHost::GetBrowser(int browser_id) {
  if (!BrowserOpen(browser_id)) return nullptr;
  return BrowserFor(browser_id).get();
}

void SubProcessHost::SendClientMessage(int browser_id, int64_t frame_id,
                                       CefRefPtr<CefProcessMessage> message) {
  wire::ProcessMessage wire;
  if (!ToChannelMessage(message, &wire)) {
    warnings_.push_back("message router: could not send \"" +
                        message->GetName().ToString() + "\" to the renderer");
    return;
  }
  if (answer_sent_) answer_sent_(browser_id, frame_id, wire);
  SendProcessMessage(browser_id, frame_id, std::move(wire));
  ++client_messages_sent_;
}

bool SubProcessHost::RunClientTasks() {
  bool ran = false;
  OnHostTime([&] {
    while (ui_tasks_ && ui_tasks_->RunNext()) ran = true;
  });
  return ran;
}

void SubProcessHost::DeliverToClient(const Frame& frame) {
  if (!client_ || frame.process != wire::kProcessBrowser ||
      closed_browsers_.count(frame.browser_id)) {
    return;
  }
  // A message the client does not read is only recorded: no
  // CefProcessMessage is made for it.
  if (!client_message_names_.empty() &&
      std::find(client_message_names_.begin(), client_message_names_.end(),
                frame.message.name) == client_message_names_.end()) {
    return;
  }
  OnHostTime([&] {
    CefRefPtr<CefProcessMessage> message = ToCefMessage(frame.message);
    if (!message) return;
    CefRefPtr<BrowserImpl> browser = BrowserFor(frame.browser_id);
    client_->OnProcessMessageReceived(browser.get(),
                                      browser->FrameFor(frame.frame_id).get(),
                                      PID_RENDERER, message);
  });
}

bool SubProcessHost::WaitUntilIdle() {
  // An answer of the router may make the page send more (another query,
  // a bridge call from a callback): idle is a sync round trip during which
  // the router had nothing to answer.
  // One deadline for the whole wait: a page whose callbacks query again
  // and again is as stuck as one in an endless loop.
  // Timers come last: the renderer's clock moves on only when nothing else
  // is left, so an answer reaches the page before any timer that is due
  // later.
  const int64_t deadline = SubProcessNowMs() + timeout_ms_;
  timers_capped_ = false;
  int timer_runs = 0;
  for (;;) {
    if (failed()) return false;
    RunClientTasks();
    const uint64_t answers_before = client_messages_sent_;
    Frame sync;
    sync.type = FrameType::kSync;
    const uint32_t sequence = Queue(std::move(sync));
    if (!Pump([this, sequence] { return idle_sequence_ >= sequence; },
              deadline)) {
      return false;
    }
    if (client_messages_sent_ != answers_before) continue;
    if (timers_sequence_ != sequence) return true;
    if (timer_runs == kMaxTimerRunsPerWait) {
      timers_capped_ = true;
      return true;
    }
    ++timer_runs;
    Frame advance;
    advance.type = FrameType::kAdvanceClock;
    Queue(std::move(advance));
  }
}

bool SubProcessHost::WaitForEvents(size_t count) {
  const int64_t deadline = SubProcessNowMs() + timeout_ms_;
  return Pump([this, count] { return events_.size() >= count; }, deadline);
}

ExitStatus SubProcessHost::End(int exit_code) {
  if (!failed() && !ended_ && WaitUntilIdle()) {
    Frame end;
    end.type = FrameType::kEnd;
    end.exit_code = exit_code;
    Queue(std::move(end));
    // The sub-process closes the channel when it ends.
    if (Pump([this] { return eof_; }, SubProcessNowMs() + timeout_ms_)) {
      return Finish(/*kill=*/false);
    }
  }
  return Finish(/*kill=*/hung_ || interrupted_);
}

ExitStatus SubProcessHost::Finish(bool kill) {
  if (exit_status_) return *exit_status_;
  if (pid_ <= 0) return ExitStatus();
  // Closing the channel ends a sub-process that still waits for requests.
  CloseChannel();
  if (kill) ::kill(pid_, SIGKILL);
  const int64_t deadline = SubProcessNowMs() + timeout_ms_;
  for (;;) {
    int wait_status = 0;
    const pid_t done = waitpid(pid_, &wait_status, WNOHANG);
    if (done == pid_) {
      exit_status_ = StatusOf(wait_status);
      break;
    }
    if (done < 0 && errno != EINTR) {
      exit_status_ = ExitStatus();
      break;
    }
    if (SubProcessNowMs() > deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &wait_status, 0);
      exit_status_ = StatusOf(wait_status);
      break;
    }
    // Waits 5 ms, reading what the sub-process writes to stderr meanwhile:
    // one that still writes must not block on it.
    pollfd poll_fd{stderr_fd_, POLLIN, 0};
    if (poll(&poll_fd, stderr_fd_ >= 0 ? 1 : 0, 5) > 0) {
      ReadStderr(/*at_end=*/false);
    }
  }
  ReadStderr(/*at_end=*/true);
  if (channel_held_) KillChannelHolders();
  // What the sub-process put in the ring before it ended is the host's.
  DrainRing();
  TellTerminated(*exit_status_);
  return *exit_status_;
}

void SubProcessHost::KillChannelHolders() {
  const std::string link = "socket:[" + std::to_string(child_end_inode_) + "]";
  DIR* processes = opendir("/proc");
  if (!processes) return;
  std::vector<pid_t> holders;
  while (dirent* process = readdir(processes)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(process->d_name));
    if (pid <= 0) continue;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) continue;  // another user's, or gone
    while (dirent* fd = readdir(dir)) {
      char target[64];
      const std::string path = fds + "/" + fd->d_name;
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      if (n > 0 && link.compare(0, std::string::npos, target,
                                static_cast<size_t>(n)) == 0) {
        holders.push_back(pid);
        break;
      }
    }
    closedir(dir);
  }
  closedir(processes);
  for (pid_t holder : holders) {
    ::kill(holder, SIGKILL);
    warnings_.push_back(
        "the sub-process ended, but process " + std::to_string(holder) +
        " that it started still held the channel; it was killed");
  }
}

const wire::Frame* SubProcessHost::script_result(uint32_t sequence) const {
  auto it = script_results_.find(sequence);
  return it == script_results_.end() ? nullptr : &it->second;
}

bool SubProcessHost::refused(uint32_t sequence) const {
  return std::find(refused_.begin(), refused_.end(), sequence) !=
             refused_.end() ||
         refusal_reasons_.count(sequence);
}

std::string SubProcessHost::refusal_reason(uint32_t sequence) const {
  auto it = refusal_reasons_.find(sequence);
  return it == refusal_reasons_.end() ? std::string()
                                      : standin::TerminalSafe(it->second);
}

std::optional<bool> SubProcessHost::message_handled(uint32_t sequence) const {
  auto it = handled_.find(sequence);
  if (it == handled_.end()) return std::nullopt;
  return it->second;
}

bool SubProcessHost::WriteRawForTesting(const std::string& bytes) {
  writer_.QueueRaw(bytes);
  return Pump([this] { return writer_.empty(); },
              SubProcessNowMs() + timeout_ms_);
}

size_t SubProcessHost::UnreadRingBytesForTesting() {
  if (!ring_) return 0;
  const char* first;
  const char* second;
  size_t first_size = 0;
  size_t second_size = 0;
  std::string error;
  if (!ring_->Readable(&first, &first_size, &second, &second_size, &error))
    return 0;
  return first_size + second_size;
}

template <typename Done>
bool SubProcessHost::Pump(Done done, int64_t deadline_ms) {
  for (;;) {
    if (failed()) return false;
    if (!DrainRing()) return false;
    if (stop_requested_) {
      std::string why = stop_requested_();
      if (!why.empty()) {
        // The client was asked to stop: the sub-process goes with it.
        interrupted_ = true;
        Fail(why);
        return false;
      }
    }
    // The client's answers leave from tasks of the UI thread.
    RunClientTasks();
    if (done()) return true;
    if (eof_) {
      Fail(!have_startup_
               ? "the sub-process closed the channel before its start-up "
                 "report"
               : "the sub-process closed the channel before it was asked "
                 "to end");
      return false;
    }
    // The channel can nearly always take the requests at once: write them
    // before waiting, and wait for room only when they did not fit.
    if (!writer_.empty()) {
      if (!WriteAvailable()) return false;
      // Writing may be what was waited for (WriteRawForTesting): no poll
      // for reports that need not come.
      if (done()) return true;
    }
    // The sub-process wakes a host that sleeps with a frame on the socket;
    // reports that came while it was saying so are read first. (Stopped at
    // a report that comes over the socket, it waits for the socket.) Having
    // just sent a request or an answer, or found nothing in the ring, the
    // host sleeps until the next report: the reply takes the sub-process a
    // whole turn, and the host waits for it as any browser process waits,
    // blocked, not watching. While the sub-process reports on its own, the
    // host sleeps for a batch instead: a stream of messages wakes it once
    // a batch, and it looks again after kBatchSleepMs whatever came.
    bool batch_sleep = false;
    if (ring_ && !ring_paused_) {
      batch_sleep = !wrote_since_reports_ && ring_reports_since_sleep_;
      ring_reports_since_sleep_ = false;
      if (!ring_->PrepareToSleep(batch_sleep)) continue;
    }
    const int64_t left = deadline_ms - SubProcessNowMs();
    // With nothing to write, and nothing to watch but the channel and the
    // process (no stderr to relay, no stop descriptor), the host waits in
    // recv: one system call where poll and the read after it are two.
    // (Past the deadline it only looks, as below.)
    if (writer_.empty() && stderr_fd_ < 0 && stop_fd_ < 0 && left > 0 &&
        !batch_sleep) {
      size_t received = 0;
      if (!ReadAvailable(/*wait=*/true, &received)) return false;
      if (received == 0 && !eof_ && ProcessEnded()) {
        // The slice ran out with the process gone and its channel held by
        // a process it started, as below.
        eof_ = true;
        channel_held_ = true;
      }
      continue;
    }
    // The channel, the stderr pipe and the process itself (readable once
    // it has ended); poll skips the ones that are -1.
    pollfd poll_fds[4] = {{fd_, POLLIN, 0},
                          {stderr_fd_, POLLIN, 0},
                          {pid_fd_, POLLIN, 0},
                          {stop_fd_, POLLIN, 0}};
    pollfd& poll_fd = poll_fds[0];
    if (!writer_.empty()) poll_fd.events |= POLLOUT;
    // Past the deadline the poll only looks: what the sub-process wrote
    // while the host was busy elsewhere (a reader of the host's own output
    // that stalled it) is read before anything is declared hung.
    const int64_t timeout =
        left <= 0 ? 0 : batch_sleep ? std::min(left, kBatchSleepMs) : left;
    const int ready = poll(poll_fds, 4, static_cast<int>(timeout));
    if (ring_) ring_->Awake();
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail(ErrnoText("poll"));
      return false;
    }
    if (poll_fds[1].revents) ReadStderr(/*at_end=*/false);
    // Only reports on the channel keep a late sub-process from counting as
    // hung: one that writes its stderr without end is as stuck as any.
    const bool reports = poll_fd.revents & (POLLIN | POLLHUP | POLLERR);
    if (poll_fds[2].revents && !reports) {
      // Ended, and all it wrote is read; the channel stays open only when
      // a process it started holds it. That one is no renderer's.
      eof_ = true;
      channel_held_ = true;
      continue;
    }
    if (left <= 0 && !reports) {
      hung_ = true;
      Fail("the sub-process was not done within " +
           std::to_string(timeout_ms_) + " ms");
      return false;
    }
    if ((poll_fd.revents & POLLOUT) && !WriteAvailable()) return false;
    if (reports && !ReadAvailable()) return false;
  }
}

bool SubProcessHost::ProcessEnded() const {
  pollfd poll_fd{pid_fd_, POLLIN, 0};
  return pid_fd_ >= 0 && poll(&poll_fd, 1, 0) > 0;
}

bool SubProcessHost::ReadAvailable(bool wait, size_t* received) {
  char chunk[kReadChunk];
  for (int flags = wait ? 0 : MSG_DONTWAIT;; flags = MSG_DONTWAIT) {
    const ssize_t got = reader_.ReadSome(fd_, chunk, sizeof chunk, flags);
    // Awake before the reports are handled, as after a poll: a sub-process
    // that reports meanwhile need not wake the host again.
    if (flags == 0 && ring_) ring_->Awake();
    if (got < 0) {
      // A signal or the end of a slice ends a wait: the caller looks.
      if (errno == EINTR && flags == MSG_DONTWAIT) continue;
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == ECONNRESET) {
        eof_ = true;
        break;
      }
      Fail(ErrnoText("reading the channel"));
      return false;
    }
    if (got == 0) {
      eof_ = true;
      break;
    }
    if (received) *received += static_cast<size_t>(got);
    Frame frame;
    std::string error;
    wire::FrameDecoder::Status status;
    while ((status = reader_.Next(&frame, &error)) ==
           wire::FrameDecoder::Status::kFrame) {
      ++traffic_.frames_in;
      HandleSocketReport(frame);
      if (failed()) return false;
    }
    if (status == wire::FrameDecoder::Status::kError) {
      Fail("the sub-process sent a broken frame: " + error);
      return false;
    }
    // A short read took everything there was: the next poll says when
    // there is more, without a read that only finds nothing.
    if (static_cast<size_t>(got) < sizeof chunk) break;
  }
  if (eof_ && reader_.HasPartialFrame()) {
    Fail("the sub-process closed the channel inside a frame");
    return false;
  }
  return true;
}

void SubProcessHost::HandleSocketReport(Frame& frame) {
  if (frame.type == FrameType::kRingWake) return;  // the ring is read anyway
  if (frame.type == FrameType::kReportOnSocket) {
    Fail("the sub-process sent a report_on_socket frame over the socket");
    return;
  }
  if (ring_) {
    // The ring says where this report stands: at the kReportOnSocket frame
    // the ring stopped at, after every report before it.
    if (!ring_paused_ && !DrainRing()) return;
    if (ring_paused_) {
      ring_paused_ = false;
    } else if (ring_in_use_) {
      Fail(std::string("the sub-process sent a ") +
           wire::FrameTypeName(frame.type) +
           " report over the socket without its place in the report ring");
      return;
    } else if (frame.type == wire::FrameType::kStartup) {
      // A sub-process that starts on the socket does not know the ring
      // (one of another build): the host neither watches nor reads it.
      ring_.reset();
    }
  }
  HandleReport(frame);
}

bool SubProcessHost::DrainRing() {
  if (!ring_) return true;
  if (ring_broken_) return false;
  for (;;) {
    Frame frame;
    std::string error;
    wire::FrameDecoder::Status status;
    while (!ring_paused_ && (status = ring_decoder_.Next(&frame, &error)) ==
                                wire::FrameDecoder::Status::kFrame) {
      ++traffic_.frames_in;
      ring_in_use_ = true;
      wrote_since_reports_ = false;
      ring_reports_since_sleep_ = true;
      if (frame.type == FrameType::kReportOnSocket) {
        ring_paused_ = true;
      } else if (frame.type == FrameType::kRingWake) {
        error = "a ring_wake frame in the report ring";
        status = wire::FrameDecoder::Status::kError;
        break;
      } else {
        HandleReport(frame);
        if (failed()) return false;
      }
    }
    if (ring_paused_) return true;
    const char* first;
    const char* second;
    size_t first_size, second_size;
    if (status == wire::FrameDecoder::Status::kError ||
        !ring_->Readable(&first, &first_size, &second, &second_size, &error)) {
      ring_broken_ = true;
      Fail("the sub-process broke the report ring: " + error);
      return false;
    }
    if (first_size + second_size == 0) return true;
    ring_decoder_.Append(first, first_size);
    ring_decoder_.Append(second, second_size);
    ring_->Consume(first_size + second_size);
  }
}

bool SubProcessHost::WriteAvailable() {
  while (!writer_.empty()) {
    const ssize_t sent = writer_.WriteSome(fd_, MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EPIPE || errno == ECONNRESET) {
        // The sub-process is gone; what it said last is still to be read.
        writer_.Clear();
        return true;
      }
      Fail(ErrnoText("writing the channel"));
      return false;
    }
    traffic_.bytes_out += static_cast<uint64_t>(sent);
    ++traffic_.writes;
    wrote_since_reports_ = true;
  }
  return true;
}

void SubProcessHost::HandleReport(Frame& frame) {
  if (IsRequest(frame.type)) {
    Fail(std::string("the sub-process sent a request (") +
         wire::FrameTypeName(frame.type) + ")");
    return;
  }
  if (frame.type != FrameType::kStartup && !have_startup_) {
    Fail(std::string("the sub-process sent ") +
         wire::FrameTypeName(frame.type) + " before its start-up report");
    return;
  }
  if (!Plausible(frame)) return;
  switch (frame.type) {
    case FrameType::kStartup:
      if (have_startup_) {
        Fail("the sub-process reported its start-up twice");
        return;
      }
      startup_ = std::move(frame);
      have_startup_ = true;
      return;
    case FrameType::kProcessMessageSent:
    case FrameType::kSharedMessageSent: {
      if (!RoomForEvent()) return;
      // The client reads the message first; then it moves into the record
      // rather than being copied, as every message of a busy page would be.
      DeliverToClient(frame);
      HostEvent event;
      event.kind = HostEvent::Kind::kProcessMessage;
      event.browser_id = frame.browser_id;
      event.frame_id = frame.frame_id;
      event.message = std::move(frame.message);
      events_.push_back(std::move(event));
      Notify(events_.back());
      return;
    }
    case FrameType::kConsoleMessage:
    case FrameType::kUncaughtException: {
      if (!RoomForEvent()) return;
      HostEvent event;
      event.kind = frame.type == FrameType::kConsoleMessage
                       ? HostEvent::Kind::kConsoleMessage
                       : HostEvent::Kind::kUncaughtException;
      event.browser_id = frame.browser_id;
      event.frame_id = frame.frame_id;
      event.text = std::move(frame.text);
      events_.push_back(std::move(event));
      Notify(events_.back());
      return;
    }
    case FrameType::kMessageDropped: {
      // The loss is shown where script errors are; a host can fail a query
      // among the lost, so that the page hears of it.
      if (!RoomForEvent()) return;
      if (dropped_message_handler_ &&
          !closed_browsers_.count(frame.browser_id)) {
        OnHostTime([&] {
          CefRefPtr<BrowserImpl> browser = BrowserFor(frame.browser_id);
          dropped_message_handler_(browser.get(),
                                   browser->FrameFor(frame.frame_id).get(),
                                   frame.message, frame.text);
        });
      }
      HostEvent event;
      event.kind = HostEvent::Kind::kUncaughtException;
      event.browser_id = frame.browser_id;
      event.frame_id = frame.frame_id;
      event.text = std::move(frame.text);
      events_.push_back(std::move(event));
      Notify(events_.back());
      return;
    }
    case FrameType::kScriptResult: {
      const Frame& result = script_results_[frame.sequence] = std::move(frame);
      if (script_result_listener_) {
        OnHostTime([&] { script_result_listener_(result); });
      }
      return;
    }
    case FrameType::kRequestRefused:
      refused_.push_back(frame.sequence);
      return;
    case FrameType::kRequestFailed:
      refusal_reasons_[frame.sequence] = std::move(frame.text);
      return;
    case FrameType::kTimersPending:
      timers_sequence_ = std::max(timers_sequence_, frame.sequence);
      return;
    case FrameType::kFrameCreated: {
      if (!RoomForEvent()) return;
      HostEvent event;
      event.kind = HostEvent::Kind::kFrameCreated;
      event.browser_id = frame.browser_id;
      event.frame_id = frame.frame_id;
      event.parent_frame_id = frame.parent_frame_id;
      event.name = std::move(frame.name);
      event.url = std::move(frame.url);
      events_.push_back(std::move(event));
      Notify(events_.back());
      return;
    }
    case FrameType::kResourceRequest:
      AnswerResource(frame);
      return;
    case FrameType::kMessageHandled:
      handled_[frame.sequence] = frame.flag;
      return;
    case FrameType::kIdle:
      idle_sequence_ = std::max(idle_sequence_, frame.sequence);
      return;
    default:
      return;
  }
}

void SubProcessHost::Notify(const HostEvent& event) {
  if (event_listener_) OnHostTime([&] { event_listener_(event); });
}

void SubProcessHost::RelayStderr(const std::string& line) {
  OnHostTime([&] { stderr_line_(line); });
}

bool SubProcessHost::AnswersRequest(const Frame& report,
                                    std::initializer_list<FrameType> types) {
  const char* problem = nullptr;
  if (report.sequence == 0 || report.sequence > request_types_.size()) {
    problem = "that was never sent";
  } else if (types.size() &&
             std::find(types.begin(), types.end(),
                       request_types_[report.sequence - 1]) == types.end()) {
    problem = "of another kind";
  }
  if (!problem) return true;
  Fail(std::string("the sub-process sent ") +
       wire::FrameTypeName(report.type) + " for request " +
       std::to_string(report.sequence) + ", " + problem);
  return false;
}

bool SubProcessHost::Plausible(const Frame& report) {
  const std::string what = wire::FrameTypeName(report.type);
  const auto twice = [&] {
    Fail("the sub-process sent " + what + " for request " +
         std::to_string(report.sequence) + " twice");
    return false;
  };
  const auto frame_text = [&](int64_t id) {
    return "frame " + std::to_string(id) + " of browser " +
           std::to_string(report.browser_id);
  };
  switch (report.type) {
    case FrameType::kIdle:
      // Syncs are answered in order, each once.
      if (!AnswersRequest(report, {FrameType::kSync})) return false;
      return report.sequence > idle_sequence_ || twice();
    case FrameType::kTimersPending:
      if (!AnswersRequest(report, {FrameType::kSync})) return false;
      return (report.sequence > idle_sequence_ &&
              report.sequence > timers_sequence_) ||
             twice();
    case FrameType::kScriptResult:
      if (!AnswersRequest(report, {FrameType::kRunScript})) return false;
      return !script_results_.count(report.sequence) || twice();
    case FrameType::kMessageHandled:
      if (!AnswersRequest(report, {FrameType::kDeliverMessage,
                                   FrameType::kDeliverSharedMessage})) {
        return false;
      }
      return !handled_.count(report.sequence) || twice();
    case FrameType::kRequestRefused:
    case FrameType::kRequestFailed:
      return AnswersRequest(report, {});
    case FrameType::kFrameCreated:
      if (!browsers_.count(report.browser_id) ||
          !frames_.count({report.browser_id, report.parent_frame_id})) {
        Fail("the sub-process reported a frame made in " +
             frame_text(report.parent_frame_id) + ", which it never had");
        return false;
      }
      if (!KnowFrame(report.browser_id, report.frame_id)) {
        Fail("the sub-process reported a new frame with the id of " +
             frame_text(report.frame_id) + ", which it has already");
        return false;
      }
      return true;
    case FrameType::kProcessMessageSent:
    case FrameType::kSharedMessageSent:
    case FrameType::kConsoleMessage:
    case FrameType::kUncaughtException:
    case FrameType::kMessageDropped:
    case FrameType::kResourceRequest:
      if (!frames_.count({report.browser_id, report.frame_id})) {
        Fail("the sub-process sent " + what + " from " +
             frame_text(report.frame_id) + ", which it never had");
        return false;
      }
      return true;
    default:
      return true;
  }
}

// The renderer waits for the answer: it goes out at once, then the event.
void SubProcessHost::AnswerResource(Frame& request) {
  std::optional<FetchAnswer> answer;
  if (resource_handler_) {
    OnHostTime([&] {
      answer = resource_handler_(request.browser_id, request.frame_id,
                                 request.name, request.url, request.text);
    });
  }
  Frame response;
  response.type = FrameType::kResourceResponse;
  if (answer) {
    response.status = answer->status;
    response.text = answer->body;
    for (const auto& [name, value] : answer->headers) {
      response.strings.push_back(Utf16(name));
      response.strings.push_back(Utf16(value));
    }
  }
  Queue(std::move(response));
  if (!RoomForEvent()) return;
  HostEvent event;
  event.kind = HostEvent::Kind::kFetch;
  event.browser_id = request.browser_id;
  event.frame_id = request.frame_id;
  event.name = std::move(request.name);
  event.url = std::move(request.url);
  event.text = std::move(request.text);
  event.fetch_status = answer ? answer->status : 0;
  events_.push_back(std::move(event));
  Notify(events_.back());
}

bool SubProcessHost::RoomForEvent() {
  if (events_.size() < kMaxEvents) return true;
  Fail("the sub-process sent more than " + std::to_string(kMaxEvents) +
       " messages and lines");
  return false;
}

void SubProcessHost::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
}

void SubProcessHost::ReadStderr(bool at_end) {
  if (stderr_fd_ < 0) return;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = read(stderr_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        close(stderr_fd_);
        stderr_fd_ = -1;
        at_end = true;
      }
      break;
    }
    stderr_partial_.append(chunk, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t newline;
         (newline = stderr_partial_.find('\n', start)) != std::string::npos;
         start = newline + 1) {
      RelayStderr(stderr_partial_.substr(start, newline - start));
    }
    stderr_partial_.erase(0, start);
    while (stderr_partial_.size() > kMaxStderrLine) {
      RelayStderr(stderr_partial_.substr(0, kMaxStderrLine));
      stderr_partial_.erase(0, kMaxStderrLine);
    }
    if (static_cast<size_t>(got) < sizeof chunk) break;
  }
  if (at_end && !stderr_partial_.empty()) {
    RelayStderr(stderr_partial_);
    stderr_partial_.clear();
  }
}

int64_t SubProcessHost::SubProcessNowMs() const {
  return NowMs() - host_busy_ms_;
}

void SubProcessHost::CloseChannel() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace browser
}  // namespace cef_standin
