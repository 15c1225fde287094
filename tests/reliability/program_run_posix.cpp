/*
 * Starts a program with fork and execve. Its standard input comes from a temporary file that is
 * unlinked before the fork, and its output and error go to temporary files that Out() and Err()
 * read back and the destructor removes. Wait polls waitpid without blocking, every 5 ms, until the
 * program ends or the limit passes. Kill sends SIGKILL and reaps the program. Both turn the raw
 * wait status into the exit code, or 128 plus the signal. RunProgram joins these steps, kills a
 * program that runs too long and leaves its status at -1.
 */
#include "tests/reliability/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace kura_reliability {

namespace {

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, because the
// stream then yields no characters.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempName(const char* what) {
  // The process id and this counter keep names apart across test processes and threads, e.g.
  // "/tmp/kura-program-4242-3.err" for the third name made in process 4242.
  static std::atomic<int> counter{0};
  const char* folder = getenv("TMPDIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/kura-program-" +
         std::to_string(getpid()) + "-" + std::to_string(++counter) + "." + what;
}

}  // namespace

TProgram::TProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const TProgramOptions& options)
    : out_path_(TempName("out")), err_path_(TempName("err")) {
  const std::string in_path = TempName("in");
  {
    std::ofstream in(in_path, std::ios::binary);
    in << options.input;
  }
  // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const std::string& e : options.environment) environment.push_back(e);
  std::vector<char*> envp;
  // These pointers point into the strings of "environment" and "args". The vectors are not changed
  // after this, so the pointers stay valid up to execve.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int in_fd = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  // O_CLOEXEC keeps these descriptors out of the started program. The copies that dup2 makes on 0,
  // 1 and 2 in the child do not carry the flag, so only those reach it.
  const int out_fd = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // After the unlink the open descriptor is the only reference left, so the input file goes away
  // even when the test stops early.
  unlink(in_path.c_str());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (options.file_size_limit) {
      // Unlike a handler, SIG_IGN survives execve. With it, a write past the limit returns EFBIG
      // instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across exec
      rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                   static_cast<rlim_t>(*options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. 127 is then the status that Wait reports.
    _exit(127);
  }
  // The child holds its own copies of the descriptors, so the parent closes all of its own.
  close(in_fd);
  close(out_fd);
  close(err_fd);
}

TProgram::~TProgram() {
  if (pid_ > 0 && status_ < 0) Kill();
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

bool TProgram::Wait(int timeout_ms) {
  if (pid_ <= 0) return true;
  if (status_ >= 0) return true;
  // "waited" counts only the 5 ms pauses, so the real time can run past timeout_ms. A timeout of 0
  // checks exactly once.
  for (int waited = 0;; waited += 5) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // E.g. a normal exit(3) gives 3, and a death by SIGKILL gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return true;
    }
    if (waited >= timeout_ms) return false;
    timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

void TProgram::Kill() {
  if (pid_ <= 0 || status_ >= 0) return;
  kill(pid_, SIGKILL);
  int raw = 0;
  // The blocking wait after SIGKILL reaps the program, so no zombie remains and the status is
  // final.
  waitpid(pid_, &raw, 0);
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

std::string TProgram::Out() const { return ReadWhole(out_path_); }
std::string TProgram::Err() const { return ReadWhole(err_path_); }

TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const TProgramOptions& options, int timeout_ms) {
  TProgram run(program, arguments, options);
  TProgramResult result;
  if (run.Wait(timeout_ms)) {
    result.status = run.status();
  } else {
    // The overrunning program is killed and reaped, so the destructor has nothing left to kill.
    // The output it wrote so far can still be read, and result.status stays -1.
    run.Kill();
  }
  result.out = run.Out();
  result.err = run.Err();
  return result;
}

}  // namespace kura_reliability
