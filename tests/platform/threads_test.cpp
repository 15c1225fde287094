/*
 * Checks the thread primitives. A critical section can be re-entered by its holder and excludes
 * other threads until each Enter has been matched by a Leave. The scoped guard object is built on
 * that section. CurrentThreadId is checked across threads and in a child process.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CriticalSection, IsReentrantForTheHolderAndExcludesOtherThreads) {
  platform::CriticalSection section;
  section.Enter();
  ASSERT_TRUE(section.TryEnter());  // the holder enters again
  // TryEnter runs on a new thread so that ownership is tested from outside; if that thread does
  // get in, it leaves at once.
  auto other_thread_enters = [&section] {
    bool entered = false;
    std::thread([&] {
      entered = section.TryEnter();
      if (entered) section.Leave();
    }).join();
    return entered;
  };
  EXPECT_FALSE(other_thread_enters());
  section.Leave();
  // Entered twice and left once, the section is still held.
  EXPECT_FALSE(other_thread_enters());  // still held once
  section.Leave();
  EXPECT_TRUE(other_thread_enters());
}

TEST(CriticalSection, GuardSerialisesIncrements) {
  platform::CriticalSection section;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      platform::CriticalSectionGuard outer(section);
      // Nested guards on one thread show re-entry. Without exclusion, the read-add-write of
      // counter could lose updates, leaving the sum below 2 × 20000.
      platform::CriticalSectionGuard inner(section);
      counter = counter + 1;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

TEST(ThreadId, IsPositiveStableAndDistinctPerThread) {
  const uint32_t mine = platform::CurrentThreadId();
  EXPECT_GT(mine, 0u);
  EXPECT_EQ(platform::CurrentThreadId(), mine);
  uint32_t other = 0;
  std::thread([&other] { other = platform::CurrentThreadId(); }).join();
  EXPECT_GT(other, 0u);
  EXPECT_NE(other, mine);
  // A child process runs on a thread of its own; on POSIX its first thread has the process's id.
  kura_test::TempDir dir;
  const std::string file = dir.NativePath("thread");
  kura_test::ChildProcess child([&file] {
    kura_test::WriteNativeFile(file, std::to_string(platform::CurrentThreadId()));
    return 0;
  });
  ASSERT_EQ(child.Wait(), 0);
  // The child reports its id through a file, since it shares no memory with the parent.
  const auto in_child = static_cast<uint32_t>(std::stoul(kura_test::ReadNativeFile(file)));
  EXPECT_NE(in_child, mine);
#ifndef _WIN32
  EXPECT_EQ(in_child, static_cast<uint32_t>(child.pid()));
#endif
}

}  // namespace
