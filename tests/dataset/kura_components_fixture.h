// Helpers for the tests of the engine, session and database components: the component error a
// body raises, and a fixture with the program's default components and a database folder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dataset/kura_database.h"
#include "dataset/kura_defaults.h"
#include "dataset/kura_engine.h"
#include "dataset/kura_session.h"
#include "engine/io/engine_error.h"
#include "tests/support/temp_dir.h"

namespace kura_test {

// The text of the component error (a database error that is not an engine error) that `body`
// raises; "" when it raises none. Engine errors pass through.
inline std::string ComponentErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const kura::EKuraEngineError&) {
    throw;
  } catch (const kura::EDatabaseError& e) {
    return e.what();
  }
  return "";
}

// The program's default components, with lock retries short enough that refused locks fail at
// once, and an empty folder for databases.
class KuraComponentsTest : public testing::Test {
 protected:
  KuraComponentsTest() : defaults_(std::make_unique<kura::TKuraDefaultComponents>()) {
    kura::TKuraEngine& engine = defaults_->Engine();
    engine.SetTableReadLockRetryCount(3);
    engine.SetTableReadLockWaitTime(1);
    engine.SetTableWriteLockRetryCount(3);
    engine.SetTableWriteLockWaitTime(1);
    engine.SetTableTransLockRetryCount(3);
    engine.SetTableTransLockWaitTime(1);
    defaults_->Session().SetLockRetryCount(2);
    defaults_->Session().SetLockWaitTime(1);
  }

  kura::TKuraEngine& engine() { return defaults_->Engine(); }
  kura::TKuraSession& session() { return defaults_->Session(); }

  // The folder outlives the components, which may hold its lock file until they go.
  TempDir dir_;
  std::unique_ptr<kura::TKuraDefaultComponents> defaults_;
};

}  // namespace kura_test
