#include "tests/support/lock_probe.h"

#include <memory>
#include <stdexcept>

#include "platform/os_file.h"
#include "tests/support/child_process.h"

#ifdef _WIN32
#include <cstdio>
#include <cstdlib>

#include "platform/ansi_text.h"
#include "platform/environment.h"
#include "tests/support/child_registry.h"
#endif

namespace kura_test {

namespace {

// Tries each range on a handle of this process's own: 'F' when it was free (and is given back),
// 'H' when another handle holds some byte of it; "E" alone when the file does not open.
std::string ProbeRanges(const std::string& engine_path, const std::vector<ProbeRange>& ranges) {
  using platform::FileAccess;
  using platform::FileShare;
  std::unique_ptr<platform::OsFile> file =
      platform::OsFile::OpenExisting(engine_path, FileAccess::kReadWrite, FileShare::kReadWrite);
  if (!file) {
    file = platform::OsFile::OpenExisting(engine_path, FileAccess::kRead, FileShare::kReadWrite);
  }
  if (!file) return "E";
  std::string answers;
  for (const ProbeRange& r : ranges) {
    const bool free = file->LockRange(r.offset, r.length);
    if (free) file->UnlockRange(r.offset, r.length);
    answers += free ? 'F' : 'H';
  }
  return answers;
}

std::vector<bool> HeldFromAnswers(const std::string& engine_path, const std::string& answers,
                                  size_t count) {
  std::vector<bool> held;
  for (size_t i = 0; i < count; ++i) {
    const char c = i < answers.size() ? answers[i] : '\0';
    if (c != 'F' && c != 'H') throw std::runtime_error("lock probe failed on " + engine_path);
    held.push_back(c == 'H');
  }
  return held;
}

#ifdef _WIN32

// Windows has no fork, and a child that runs the test again up to the probe would repeat what
// the test did before it. So the probe is a mode of its own: the test program started with
// this variable ("PATH|offset:length,...", the path in UTF-8) probes, prints its answers and
// ends before any test runs.
constexpr char kProbeVariable[] = "KURA_TEST_LOCK_PROBE";

bool RunProbeIfAsked() {
  const std::optional<std::string> request = platform::GetEnv(kProbeVariable);
  if (!request) return false;
  platform::SetEnv(kProbeVariable, std::nullopt);
  const size_t bar = request->rfind('|');
  std::vector<ProbeRange> ranges;
  size_t start = bar == std::string::npos ? request->size() : bar + 1;
  while (start < request->size()) {
    size_t end = request->find(',', start);
    if (end == std::string::npos) end = request->size();
    const std::string entry = request->substr(start, end - start);
    const size_t colon = entry.find(':');
    ProbeRange range;
    range.offset = std::stoll(entry.substr(0, colon));
    range.length = std::stoll(entry.substr(colon + 1));
    ranges.push_back(range);
    start = end + 1;
  }
  const std::string answers = ProbeRanges(platform::Utf8ToAnsi(request->substr(0, bar)), ranges);
  std::fputs(answers.c_str(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

const bool kProbeRan = RunProbeIfAsked();

#endif

}  // namespace

std::vector<bool> ProbeLocksFromChild(const std::string& engine_path,
                                      const std::vector<ProbeRange>& ranges) {
#ifdef _WIN32
  std::string request = platform::AnsiToUtf8(engine_path) + "|";
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) request += ',';
    request += std::to_string(ranges[i].offset) + ":" + std::to_string(ranges[i].length);
  }
  const CommandResult result =
      RunCommand(internal::OwnProgram(), {}, {std::string(kProbeVariable) + "=" + request});
  if (result.exit_status != 0) throw std::runtime_error("lock probe failed on " + engine_path);
  return HeldFromAnswers(engine_path, result.out, ranges.size());
#else
  Signal answers;
  ChildProcess child([&] {
    const std::string result = ProbeRanges(engine_path, ranges);
    for (char c : result) answers.Send(c);
    return result == "E" ? 1 : 0;
  });
  std::string received;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const char c = answers.Wait();
    received += c;
    if (c != 'F' && c != 'H') break;
  }
  child.Wait();
  return HeldFromAnswers(engine_path, received, ranges.size());
#endif
}

}  // namespace kura_test
