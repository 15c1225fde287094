/*
 * Implements the cross-process helpers on Windows, where a child is this same test program started
 * again. A ChildProcess takes the next number among the test's children. It starts the program
 * filtered to the current test, with three variables giving that number and the handles and
 * folders the test made so far. In the child, Mode() reads them at start-up and the test runs
 * again. Each Signal and TempDir adopts the parent's object at the same position, and the
 * ChildProcess with the matching number runs its body and exits. A ChildMain travels by name
 * through two other variables and runs from a global gtest environment before any test.
 */
#include "tests/support/child_process.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/child_registry.h"

namespace kura_test {

namespace {

// What a child is told through its environment: which ChildProcess of the test it is, and the
// parent's signals ("read:write" HANDLE values, "-" for one already gone) and folders ("|"
// between them, empty for one already gone), in the order the test made them.
constexpr wchar_t kChildVariable[] = L"KURA_TEST_CHILD";
constexpr wchar_t kSignalsVariable[] = L"KURA_TEST_CHILD_SIGNALS";
constexpr wchar_t kFoldersVariable[] = L"KURA_TEST_CHILD_FOLDERS";

// A child that ends without reaching its body (the test went another way, or failed before it)
// must not look like one whose body succeeded.
constexpr int kBodyNotReached = 98;

// Converting through std::filesystem::path turns UTF-16 into UTF-8 and back without going through
// the code page.
std::string Narrow(const std::wstring& wide) {
  const std::u8string utf8 = std::filesystem::path(wide).u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::wstring Widen(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::optional<std::wstring> ReadVariable(const wchar_t* name) {
  // With no buffer the call returns the length needed, counting the terminator. It returns 0 when
  // the variable is not set.
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  // The second call returns the length without the terminator, and resize drops the extra
  // character.
  value.resize(length);
  return value;
}

// Empty parts are kept: "a||b" gives "a", "" and "b", and "" gives one empty part. An empty folder
// entry has to keep its place, because it marks a folder that is already gone.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// What this process learned from its environment at start. "active" is set in a child, and
// "target" is the number of the ChildProcess whose body it runs. "signals" and "folders" are the
// parent's objects in the order the parent made them. "body_ran" turns true once that body starts.
struct ChildMode {
  bool active = false;
  int target = -1;
  std::vector<std::optional<std::pair<intptr_t, intptr_t>>> signals;
  std::vector<std::string> folders;
  bool body_ran = false;
};

ChildMode& Mode();

// Installed with atexit in a child. A child that exits without running its body ends with
// kBodyNotReached instead of the test program's own code. The flush comes first because _Exit does
// not flush.
void CheckBodyRan() {
  if (!Mode().body_ran) {
    std::fflush(nullptr);
    std::_Exit(kBodyNotReached);
  }
}

ChildMode ReadMode() {
  ChildMode mode;
  const std::optional<std::wstring> child = ReadVariable(kChildVariable);
  if (!child) return mode;
  mode.active = true;
  // Numbers start at 0, so "1" names the test's second ChildProcess.
  mode.target = std::stoi(Narrow(*child));
  if (const auto signals = ReadVariable(kSignalsVariable); signals && !signals->empty()) {
    for (const std::string& entry : Split(Narrow(*signals), ',')) {
      const size_t colon = entry.find(':');
      // An entry without a colon, the parent's "-", stands for a Signal that was already
      // destroyed. It keeps its slot so that the signals after it keep their positions.
      if (colon == std::string::npos) {
        mode.signals.push_back(std::nullopt);
      } else {
        mode.signals.push_back(std::make_pair(
            static_cast<intptr_t>(std::stoll(entry.substr(0, colon))),
            static_cast<intptr_t>(std::stoll(entry.substr(colon + 1)))));
      }
    }
  }
  if (const auto folders = ReadVariable(kFoldersVariable); folders && !folders->empty())
    mode.folders = Split(Narrow(*folders), '|');
  // Children of this child (none are expected) start from a clean slate.
  SetEnvironmentVariableW(kChildVariable, nullptr);
  SetEnvironmentVariableW(kSignalsVariable, nullptr);
  SetEnvironmentVariableW(kFoldersVariable, nullptr);
  // From now on, a child that ends without reaching its body ends with kBodyNotReached.
  std::atexit(CheckBodyRan);
  return mode;
}

ChildMode& Mode() {
  // The function-local static runs ReadMode once, on first use, and kModeRead forces that use
  // during static start-up.
  static ChildMode mode = ReadMode();
  return mode;
}

// Read when the program starts, before any test can change the environment.
const bool kModeRead = (Mode(), true);

// The objects of the test that runs now, in the order it made them.
struct TestObjects {
  // The test this registry belongs to. It is nullptr between tests.
  const testing::TestInfo* test = nullptr;
  // Signal ends in the order they were made. A destroyed Signal leaves nullopt, so the ordinals of
  // later signals still match the child's list.
  std::vector<std::optional<std::pair<intptr_t, intptr_t>>> signals;
  std::vector<std::optional<std::string>> folders;
  // Counts the ChildProcess objects made so far in this test and gives each one its number.
  int children = 0;
};

std::mutex& ObjectsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Call with ObjectsMutex() held.
TestObjects& Current() {
  static TestObjects objects;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // A change of test starts an empty registry, so ordinals count from 0 in every test, just as in
  // a child that runs only that test.
  if (objects.test != test) objects = TestObjects{test, {}, {}, 0};
  return objects;
}

std::wstring Quote(const std::wstring& argument) {
  // The rules of CommandLineToArgvW: backslashes double only before a quote.
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A quote gets its preceding backslashes doubled plus one more to escape it: 'say "hi"'
    // becomes '"say \"hi\""', and 'a\"' becomes '"a\\\""'.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes double so that the closing quote stays a quote: 'C:\dir\' becomes
  // '"C:\dir\\"'.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// Starts this program again with the variables of `environment` set ("NAME", value) and the
// current test's signals inherited. `arguments` follow the program's name.
HANDLE StartSelf(const std::wstring& arguments,
                 const std::vector<std::pair<const wchar_t*, std::wstring>>& environment,
                 int* pid) {
  // Collects the live pipe handles of the current test, so the child inherits them with the same
  // values it reads from KURA_TEST_CHILD_SIGNALS.
  std::vector<HANDLE> inherited;
  {
    std::lock_guard<std::mutex> guard(ObjectsMutex());
    for (const auto& ends : Current().signals) {
      if (!ends) continue;
      inherited.push_back(reinterpret_cast<HANDLE>(ends->first));
      inherited.push_back(reinterpret_cast<HANDLE>(ends->second));
    }
  }
  std::wstring command = Quote(Widen(internal::OwnProgram())) + L" " + arguments;
  // CreateProcessW with a null environment passes on this process's environment, so the variables
  // are set here and cleared right after the call.
  for (const auto& [name, value] : environment) SetEnvironmentVariableW(name, value.c_str());
  // The pipes are not inheritable when made. They are marked inheritable only around this one
  // CreateProcessW call with bInheritHandles TRUE, then unmarked.
  for (HANDLE handle : inherited) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  for (HANDLE handle : inherited) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  for (const auto& entry : environment) SetEnvironmentVariableW(entry.first, nullptr);
  if (!started) throw std::runtime_error("CreateProcess failed");
  // The thread handle is not needed. The process handle is returned to the ChildProcess, which
  // closes it in Wait or Kill.
  CloseHandle(process.hThread);
  *pid = static_cast<int>(process.dwProcessId);
  return process.hProcess;
}

// Starts this program again for the current test as child number `ordinal`.
HANDLE StartChild(int ordinal, int* pid) {
  std::string test_name, signals, folders;
  {
    std::lock_guard<std::mutex> guard(ObjectsMutex());
    TestObjects& objects = Current();
    if (objects.test == nullptr) throw std::runtime_error("a child process needs a running test");
    // The filter names exactly this test, so the child runs nothing else.
    test_name = std::string(objects.test->test_suite_name()) + "." + objects.test->name();
    // Signals are joined as "read:write" with commas between them, and a gone one is written as
    // "-", e.g. "120:124,-,132:136".
    for (size_t i = 0; i < objects.signals.size(); ++i) {
      if (i > 0) signals += ',';
      if (const auto& ends = objects.signals[i])
        signals += std::to_string(ends->first) + ":" + std::to_string(ends->second);
      else
        signals += '-';
    }
    for (size_t i = 0; i < objects.folders.size(); ++i) {
      if (i > 0) folders += '|';
      // A gone folder leaves an empty part between the '|' separators, so that positions stay
      // aligned.
      if (objects.folders[i]) folders += *objects.folders[i];
    }
  }
  return StartSelf(Quote(L"--gtest_filter=" + Widen(test_name)) + L" --gtest_brief=1",
                   {{kChildVariable, std::to_wstring(ordinal)},
                    {kSignalsVariable, Widen(signals)},
                    {kFoldersVariable, Widen(folders)}},
                   pid);
}

// A ChildMain's process: the program started with these variables runs the main of that name
// with the arguments (separated by kArgumentSeparator) before any test, and ends with its value.
constexpr wchar_t kMainVariable[] = L"KURA_TEST_CHILD_MAIN";
constexpr wchar_t kArgumentsVariable[] = L"KURA_TEST_CHILD_ARGUMENTS";
// The arguments are joined with this byte in one variable and split on it again in the child.
constexpr char kArgumentSeparator = '\x1f';

// Runs once every ChildMain is registered: a global environment is set up after the program's
// static objects are made, and before the first test.
class ChildMainRunner : public testing::Environment {
 public:
  ChildMainRunner(std::string name, std::vector<std::string> arguments)
      : name_(std::move(name)), arguments_(std::move(arguments)) {}

  // Runs the named main in place of every test and leaves with its code. _Exit skips the rest of
  // gtest, and the flush keeps the main's output. An unknown name gives kBodyNotReached.
  void SetUp() override {
    const ChildMain* main = internal::FindChildMain(name_);
    const int code = main != nullptr ? main->Run(arguments_) : kBodyNotReached;
    std::fflush(nullptr);
    std::_Exit(code);
  }

 private:
  std::string name_;
  std::vector<std::string> arguments_;
};

// Runs during static start-up. Only when KURA_TEST_CHILD_MAIN is set does it queue the runner, and
// it clears both variables so that processes started from here do not inherit them.
bool RegisterChildMainRunner() {
  const std::optional<std::wstring> name = ReadVariable(kMainVariable);
  if (!name) return false;
  std::vector<std::string> arguments;
  if (const auto joined = ReadVariable(kArgumentsVariable); joined && !joined->empty())
    arguments = Split(Narrow(*joined), kArgumentSeparator);
  SetEnvironmentVariableW(kMainVariable, nullptr);
  SetEnvironmentVariableW(kArgumentsVariable, nullptr);
  // gtest takes ownership of the environment and calls its SetUp before the first test.
  testing::AddGlobalTestEnvironment(new ChildMainRunner(Narrow(*name), std::move(arguments)));
  return true;
}

const bool kChildMainRegistered = RegisterChildMainRunner();

}  // namespace

namespace internal {

std::string OwnProgram() {
  // Starts at MAX_PATH and doubles the buffer while the result fills it. A length equal to the
  // buffer size means GetModuleFileNameW cut the path short.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw std::runtime_error("GetModuleFileName failed");
    if (length < path.size()) {
      path.resize(length);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

// In a child, returns the parent's folder at the position the next TempDir will take, e.g. the
// test's second TempDir gets the second folder. Gives nullopt in the parent, past the end of the
// list, or for a folder the parent had already given up.
std::optional<std::string> AdoptTempDir() {
  std::lock_guard<std::mutex> guard(ObjectsMutex());
  const ChildMode& mode = Mode();
  const size_t ordinal = Current().folders.size();
  if (!mode.active || ordinal >= mode.folders.size() || mode.folders[ordinal].empty())
    return std::nullopt;
  return mode.folders[ordinal];
}

// Returns the folder's position in this test, which the caller later passes to ForgetTempDir.
int RegisterTempDir(const std::string& native) {
  std::lock_guard<std::mutex> guard(ObjectsMutex());
  TestObjects& objects = Current();
  objects.folders.push_back(native);
  return static_cast<int>(objects.folders.size() - 1);
}

// Empties the slot instead of removing it, so the positions of later folders do not shift.
void ForgetTempDir(int ordinal) {
  std::lock_guard<std::mutex> guard(ObjectsMutex());
  TestObjects& objects = Current();
  if (ordinal >= 0 && static_cast<size_t>(ordinal) < objects.folders.size())
    objects.folders[static_cast<size_t>(ordinal)].reset();
}

// Pairs by position as AdoptTempDir does. A signal the parent had destroyed comes back as nullopt,
// and the caller then makes a new pipe.
std::optional<std::pair<intptr_t, intptr_t>> AdoptSignal() {
  std::lock_guard<std::mutex> guard(ObjectsMutex());
  const ChildMode& mode = Mode();
  const size_t ordinal = Current().signals.size();
  if (!mode.active || ordinal >= mode.signals.size()) return std::nullopt;
  return mode.signals[ordinal];
}

int RegisterSignal(intptr_t read_end, intptr_t write_end) {
  std::lock_guard<std::mutex> guard(ObjectsMutex());
  TestObjects& objects = Current();
  objects.signals.push_back(std::make_pair(read_end, write_end));
  return static_cast<int>(objects.signals.size() - 1);
}

// Resets instead of erasing, so the ordinals held by other Signals stay valid. An ordinal of -1
// does nothing.
void ForgetSignal(int ordinal) {
  std::lock_guard<std::mutex> guard(ObjectsMutex());
  TestObjects& objects = Current();
  if (ordinal >= 0 && static_cast<size_t>(ordinal) < objects.signals.size())
    objects.signals[static_cast<size_t>(ordinal)].reset();
}

}  // namespace internal

Signal::Signal() {
  // In a child, takes over the inherited handles of the parent's Signal at the same position.
  // Otherwise, makes a new pipe.
  if (const auto adopted = internal::AdoptSignal()) {
    read_end_ = adopted->first;
    write_end_ = adopted->second;
  } else {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) throw std::runtime_error("CreatePipe failed");
    read_end_ = reinterpret_cast<intptr_t>(read_end);
    write_end_ = reinterpret_cast<intptr_t>(write_end);
  }
  // Adopted and new Signals both register, so parent and child stay in step for the position of
  // the next Signal.
  ordinal_ = internal::RegisterSignal(read_end_, write_end_);
}

// Adopts handle values written by Ends(). This Signal is not registered and keeps ordinal -1, so
// ForgetSignal in its destructor does nothing.
Signal::Signal(const std::string& ends) {
  const size_t colon = ends.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("not the ends of a signal: " + ends);
  read_end_ = static_cast<intptr_t>(std::stoll(ends.substr(0, colon)));
  write_end_ = static_cast<intptr_t>(std::stoll(ends.substr(colon + 1)));
}

std::string Signal::Ends() const {
  return std::to_string(read_end_) + ":" + std::to_string(write_end_);
}

Signal::~Signal() {
  internal::ForgetSignal(ordinal_);
  CloseHandle(reinterpret_cast<HANDLE>(read_end_));
  CloseHandle(reinterpret_cast<HANDLE>(write_end_));
}

void Signal::Send(char value) {
  DWORD written = 0;
  // Blocks only while the pipe's buffer is full.
  WriteFile(reinterpret_cast<HANDLE>(write_end_), &value, 1, &written, nullptr);
}

char Signal::Wait(int timeout_ms) {
  const HANDLE pipe = reinterpret_cast<HANDLE>(read_end_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Anonymous pipes have no timed read: look until a byte is there.
  for (;;) {
    DWORD available = 0;
    // A failed peek returns 0, the same as a timeout.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return 0;
    if (available > 0) {
      char c = 0;
      DWORD n = 0;
      return ReadFile(pipe, &c, 1, &n, nullptr) && n == 1 ? c : 0;
    }
    if (std::chrono::steady_clock::now() > deadline) return 0;
    // Checks again about every millisecond until a byte arrives or the deadline passes.
    Sleep(1);
  }
}

ChildProcess::ChildProcess(std::function<int()> body) {
  int ordinal;
  {
    std::lock_guard<std::mutex> guard(ObjectsMutex());
    // Parent and child both take the number here, so when the test runs again in the child, each
    // ChildProcess gets the same number the parent gave it.
    ordinal = Current().children++;
  }
  ChildMode& mode = Mode();
  if (mode.active) {
    // Only the child started for this number runs the body. It then exits without going back to
    // the test, and the flush keeps what the body printed.
    if (ordinal == mode.target) {
      mode.body_ran = true;
      int code = 99;
      try {
        code = body();
      } catch (...) {
        code = 99;
      }
      std::fflush(nullptr);
      std::_Exit(code);
    }
    // An earlier child of the test, which ran in its own process already.
    reaped_ = true;
    status_ = 0;
    return;
  }
  // In the parent, starts the child and fills pid_ from the new process.
  process_ = reinterpret_cast<intptr_t>(StartChild(ordinal, &pid_));
}

ChildProcess::ChildProcess(const ChildMain& main, std::vector<std::string> arguments) {
  if (Mode().active) {
    // A body child running the test again up to its own point: it starts no children.
    reaped_ = true;
    status_ = 0;
    return;
  }
  // Arguments travel joined in one variable, e.g. {"a", "b"} as "a", the separator, then "b". An
  // empty list gives an empty value, which the child reads as no arguments.
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += kArgumentSeparator;
    joined += arguments[i];
  }
  process_ = reinterpret_cast<intptr_t>(
      StartSelf(L"--gtest_brief=1",
                {{kMainVariable, Widen(main.name())}, {kArgumentsVariable, Widen(joined)}}, &pid_));
}

ChildProcess::~ChildProcess() {
  // Kill closes the handle. A child that Wait has reaped has already had its handle closed there.
  if (!reaped_ && process_ != 0) Kill();
}

int ChildProcess::Wait(int timeout_ms) {
  if (reaped_) return status_;
  const HANDLE process = reinterpret_cast<HANDLE>(process_);
  // A timeout, or a failed wait, kills the child and returns -1. The status left behind is then
  // 128 + 9.
  if (WaitForSingleObject(process, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    Kill();
    return -1;
  }
  DWORD code = 0;
  // The code is passed on as it is, so a body's return value reads the same as on POSIX.
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  process_ = 0;
  reaped_ = true;
  status_ = static_cast<int>(code);
  return status_;
}

void ChildProcess::Kill() {
  if (reaped_ || process_ == 0) return;
  const HANDLE process = reinterpret_cast<HANDLE>(process_);
  // Exit code 128 + 9 matches what POSIX reports for SIGKILL. The wait ensures the process has
  // ended before its handle closes.
  TerminateProcess(process, 128 + 9);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  process_ = 0;
  reaped_ = true;
  status_ = 128 + 9;
}

CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extra_environment) {
  CommandResult result;
  // The pipes are made inheritable, then the parent's read ends are excluded below.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inheritable, 0)) return result;
  if (!CreatePipe(&err_read, &err_write, &inheritable, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return result;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  std::wstring command = Quote(Widen(program));
  for (const std::string& argument : arguments) command += L" " + Quote(Widen(argument));

  // The environment block: this process's, with the extra "NAME=value" entries in place.
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block holds NUL-terminated entries and ends with an empty one.
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const std::string& extra : extra_environment) {
    const std::wstring wide = Widen(extra);
    // The name keeps its '=', e.g. "PATH=", so the case-insensitive prefix match removes that
    // variable but not PATHEXT.
    const std::wstring name = wide.substr(0, wide.find(L'=') + 1);
    std::erase_if(entries, [&name](const std::wstring& entry) {
      return _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
    });
    entries.push_back(wide);
  }
  std::wstring environment;
  // Each entry ends with a NUL and one more NUL ends the block, the layout
  // CREATE_UNICODE_ENVIRONMENT expects.
  for (const std::wstring& entry : entries) environment += entry + L'\0';
  environment += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The child shares the test's standard input. Only its output and error are captured.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     environment.data(), nullptr, &startup, &process);
  // The parent closes its copies of the write ends, so the readers see the end of each pipe once
  // the child's copies close.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!started) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
  }
  CloseHandle(process.hThread);
  // One reader per pipe, so that a full pipe never blocks the child.
  auto drain = [](HANDLE pipe, std::string* text) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) text->append(buffer, n);
  };
  std::thread out_reader(drain, out_read, &result.out);
  std::thread err_reader(drain, err_read, &result.err);
  // Waits ten minutes at most, then ends the program with code 128 + 9. The second wait ensures it
  // has ended before the exit code is read.
  if (WaitForSingleObject(process.hProcess, 600000) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 128 + 9);
  WaitForSingleObject(process.hProcess, INFINITE);
  // Each reader stops when ReadFile fails or returns nothing, which happens once the pipe's
  // writers are gone.
  out_reader.join();
  err_reader.join();
  CloseHandle(out_read);
  CloseHandle(err_read);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  result.exit_status = static_cast<int>(code);
  // The programs write text with the system's CR LF line ends; the tests compare lines as the
  // POSIX programs write them.
  for (std::string* text : {&result.out, &result.err}) {
    std::string lines;
    lines.reserve(text->size());
    for (size_t i = 0; i < text->size(); ++i) {
      // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", and a lone CR stays.
      if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
      lines += (*text)[i];
    }
    *text = std::move(lines);
  }
  return result;
}

}  // namespace kura_test
