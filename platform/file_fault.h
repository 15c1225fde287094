// Fault injection for the file layer: the reliability tests make a real program fail or die at a
// chosen write, as a full disk or a power cut would, without a special build. It is read once,
// from the environment variable KURA_FILE_FAULT at the first write of the process:
//
//   KURA_FILE_FAULT=ACTION:N[:TEXT]
//
// The writes of the process through OsFile (Write and WriteAt) are counted from 1; with TEXT
// only those to files whose engine path contains TEXT count (and can fail). At the N-th:
//   kill   the process ends at once (SIGKILL on POSIX), before anything of that write is stored;
//   fail   that write stores nothing and fails with kErrorDiskFull, and so does every later one;
//   torn   that write stores the first half of its bytes and then fails with kErrorDiskFull;
//          every later one fails as with fail.
// Without the variable (or with one that does not parse) nothing is counted: a write costs one
// test of a flag read once.
#pragma once

#include <cstdint>
#include <string>

namespace platform::internal {

// How many of the `count` bytes a write to `path` (engine path) may store; `count` when no
// fault applies. Less than `count`: the caller stores that many and then fails the write with
// kErrorDiskFull. May end the process (kill).
int64_t WriteFaultAllowance(const std::string& path, int64_t count);

// Ends the process at once, as a crash would: no handler, no flush, no destructor.
[[noreturn]] void KillCurrentProcess();

}  // namespace platform::internal
