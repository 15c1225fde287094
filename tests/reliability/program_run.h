// Real programs of the build (the importer and the tools), started in the background for the
// reliability tests: with extra environment (the file layer's fault injection), with a limit on
// the size of the files they write, ended by SIGKILL at a chosen moment, and waited for with a
// time limit so that a program that hangs fails the test instead of stopping the suite.
// POSIX only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kura_reliability {

struct TProgramOptions {
  std::vector<std::string> environment;  // "NAME=value" added to the test's environment
  // RLIMIT_FSIZE for the program: a write past this many bytes of a file fails with EFBIG (the
  // program ignores SIGXFSZ, so it sees the error instead of dying of the signal).
  std::optional<int64_t> file_size_limit;
  std::string input;  // written to the program's standard input
};

// Options that only add environment variables.
inline TProgramOptions WithEnvironment(std::vector<std::string> environment) {
  TProgramOptions options;
  options.environment = std::move(environment);
  return options;
}

class TProgram {
 public:
  // Starts `program` with `arguments`; its standard output and error go to files of their own.
  TProgram(const std::string& program, const std::vector<std::string>& arguments,
           const TProgramOptions& options = {});
  ~TProgram();  // kills a program that still runs
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  // Waits for the end, at most timeout_ms; true when it ended (then status() is set).
  bool Wait(int timeout_ms);
  // SIGKILL, then waits.
  void Kill();
  // The exit status, or 128 + the signal that ended it; -1 while it runs.
  int status() const { return status_; }
  bool Killed() const { return status_ == 128 + 9; }
  std::string Out() const;
  std::string Err() const;
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int status_ = -1;
  std::string out_path_, err_path_;
};

struct TProgramResult {
  int status = -1;  // -1: did not end within the time limit (it was killed)
  std::string out, err;
};

// Starts a program and waits for it, at most timeout_ms.
TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const TProgramOptions& options = {}, int timeout_ms = 60000);

}  // namespace kura_reliability
