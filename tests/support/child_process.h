// Real second processes for cross-process tests, and a pipe to keep two processes in step.
//
// On POSIX a child is a fork of the test process. Windows has no fork: there the test program
// starts itself again, running only the current test, and that second process runs the test
// from its beginning up to the construction of the same ChildProcess, runs the body there and
// exits with its value. So on Windows:
//   - the code of the test before the child starts runs again in the child: it must be
//     repeatable (it may create the same files again) and must not wait for a Signal;
//   - the TempDir and Signal objects the test created before the child started are the parent's
//     own in the child (the same folder, the same pipes), in the order they were created;
//   - an earlier ChildProcess of the same test is not started again in the child (its Wait
//     gives 0 there).
// A test whose steps before the child cannot run twice (it holds a file the steps would make
// again, or waits for a Signal) gives the child's work a name instead: a ChildMain runs on its
// own in the second process on every system, from string arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kura_test {

// A one-way channel of single bytes between a parent and a child. Create it before the child;
// each side then uses its end. Waiting has a time limit so that a broken test never hangs.
class Signal {
 public:
  Signal();
  ~Signal();
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  // Adopts the ends that another Signal's Ends() names; a ChildMain makes its side this way.
  explicit Signal(const std::string& ends);

  void Send(char value = '!');
  // The byte received, or 0 when none came within the time limit or the writer went away.
  char Wait(int timeout_ms = 20000);

  // Both ends, written as an argument for a ChildMain.
  std::string Ends() const;

 private:
  // A descriptor on POSIX, a HANDLE on Windows.
  intptr_t read_end_ = -1;
  intptr_t write_end_ = -1;
  int ordinal_ = -1;  // its place among the test's signals (Windows children adopt it)
};

// A child's work under a name of its own. Define one at namespace scope (it registers itself
// while the program starts); the name is unique within the test program. Arguments reach a
// Windows child as UTF-8 text: an engine path with other than ASCII characters goes through
// the code page conversion on both sides.
class ChildMain {
 public:
  using Function = int (*)(const std::vector<std::string>& arguments);
  ChildMain(const char* name, Function function);
  ChildMain(const ChildMain&) = delete;
  ChildMain& operator=(const ChildMain&) = delete;

  const char* name() const { return name_; }
  // Runs the function; an exception gives 99, as for a body.
  int Run(const std::vector<std::string>& arguments) const;

 private:
  const char* name_;
  Function function_;
};

// A child process that runs `body` and exits with its return value (a child that throws exits
// with 99). Gtest assertions inside `body` do not reach the parent: return a code instead.
class ChildProcess {
 public:
  explicit ChildProcess(std::function<int()> body);
  // Runs `main` with `arguments` in the child; nothing of the test runs again there.
  ChildProcess(const ChildMain& main, std::vector<std::string> arguments);
  ~ChildProcess();  // kills a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the child's end (at most timeout_ms; then kills it and returns -1) and returns its
  // exit status, or 128 + the signal that ended it.
  int Wait(int timeout_ms = 60000);
  // Ends the child at once, as a crash would (its status is then 128 + 9, as for SIGKILL).
  void Kill();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  intptr_t process_ = 0;  // the process handle on Windows
};

// Runs a program with arguments, captures its standard output and error, and returns its exit
// status (or -1 when it could not be started).
struct CommandResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extra_environment = {});

}  // namespace kura_test
