/*
 * Implements the cross-process helpers with fork. A Signal is a pipe whose two descriptors the
 * fork inherits. A ChildProcess is a fork that runs its body and leaves with _exit. RunCommand
 * forks, execs a program and collects its output through two pipes. Wait and Kill both reap the
 * child with waitpid and record the exit code, or 128 plus the signal, so the destructor kills and
 * reaps only a child that nobody reaped.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kura_test {

Signal::Signal() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  read_end_ = fds[0];
  write_end_ = fds[1];
}

// Takes the descriptor numbers in the form Ends() writes, e.g. "5:6" for read end 5 and write end
// 6.
Signal::Signal(const std::string& ends) {
  const size_t colon = ends.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("not the ends of a signal: " + ends);
  read_end_ = std::stoll(ends.substr(0, colon));
  write_end_ = std::stoll(ends.substr(colon + 1));
}

std::string Signal::Ends() const {
  return std::to_string(read_end_) + ":" + std::to_string(write_end_);
}

Signal::~Signal() {
  // Each process that holds a Signal closes its own copies. A reader sees end of file only when
  // every copy of the write end, in parent and child, is closed.
  if (read_end_ >= 0) close(static_cast<int>(read_end_));
  if (write_end_ >= 0) close(static_cast<int>(write_end_));
}

void Signal::Send(char value) {
  ssize_t n;
  // The write is retried after EINTR. A full pipe makes it block.
  do {
    n = write(static_cast<int>(write_end_), &value, 1);
  } while (n < 0 && errno == EINTR);
}

char Signal::Wait(int timeout_ms) {
  pollfd p{static_cast<int>(read_end_), POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  // Gives 0 on a timeout or a poll error. A hang-up with no data passes poll, and read then
  // returns 0, which also gives 0.
  if (r <= 0) return 0;
  char c = 0;
  ssize_t n;
  do {
    n = read(static_cast<int>(read_end_), &c, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? c : 0;
}

ChildProcess::ChildProcess(std::function<int()> body) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    // _exit skips atexit handlers, static destructors and stdio flushing, so the fork never runs
    // the test program's teardown a second time.
    _exit(code);
  }
}

// A fork has the test's memory and descriptors: it runs the main directly.
ChildProcess::ChildProcess(const ChildMain& main, std::vector<std::string> arguments)
    : ChildProcess([&main, arguments] { return main.Run(arguments); }) {}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    // The child is reaped after the kill so that it leaves no zombie.
    waitpid(pid_, nullptr, 0);
  }
}

int ChildProcess::Wait(int timeout_ms) {
  if (reaped_) return status_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // After the deadline the child is killed and reaped, so a later Wait returns 128 + 9 instead
    // of -1.
    if (std::chrono::steady_clock::now() > deadline) {
      Kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ChildProcess::Kill() {
  if (reaped_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  // The status is set without looking at the wait result, so a child that had already exited
  // before the signal still reads as killed.
  status_ = 128 + SIGKILL;
}

CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extra_environment) {
  CommandResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return result;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    // putenv keeps the pointer it is given, so each entry is a strdup copy. Only the child's
    // environment changes, and environ then carries it to execve.
    for (const auto& e : extra_environment) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Read both pipes without deadlocking on a full one.
  std::string out, err;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    // Two minutes with no event on either pipe, or a poll error, ends the reading. Any ends still
    // open are closed after the loop.
    if (poll(fds, 2, 120000) <= 0) break;
    for (auto& f : fds) {
      if (f.fd < 0 || (f.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      // Reading also happens on POLLHUP and POLLERR, so a closed pipe reads 0 and is dropped. Its
      // fd becomes -1, which poll then ignores.
      ssize_t n = read(f.fd, buf, sizeof buf);
      if (n > 0) {
        (f.fd == out_pipe[0] ? out : err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(f.fd);
        f.fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  // Blocks until the program has ended, then turns the raw status into the exit code or 128 plus
  // the signal.
  waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = std::move(out);
  result.err = std::move(err);
  return result;
}

}  // namespace kura_test
