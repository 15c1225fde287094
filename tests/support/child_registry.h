// Internal to tests/support: what a Windows child process adopts from its parent (see
// child_process.h). The objects of the current test are numbered in the order they are made;
// the child receives the parent's objects by number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kura_test {
class ChildMain;
}

namespace kura_test::internal {

// The ChildMain registered under `name`, or null.
const ChildMain* FindChildMain(const std::string& name);

// In a child: the parent's folder for the next TempDir of the test, if the parent still had it.
std::optional<std::string> AdoptTempDir();
// Registers a TempDir of the current test; returns its number.
int RegisterTempDir(const std::string& native);
void ForgetTempDir(int ordinal);

// The same for signals (read and write ends as HANDLE values).
std::optional<std::pair<intptr_t, intptr_t>> AdoptSignal();
int RegisterSignal(intptr_t read_end, intptr_t write_end);
void ForgetSignal(int ordinal);

// The full path of this test program (UTF-8), to start it again.
std::string OwnProgram();

}  // namespace kura_test::internal
