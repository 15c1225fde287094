#include "engine/base/rollback_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kura {
namespace {

struct Exit {
  const char* name;
  bool fail;
  bool dismiss;
  bool undone;
};

// Only a scope left by an error is undone, and Dismiss keeps the step even then.
TEST(RollbackGuardTest, UndoesOnlyAScopeLeftByAnError) {
  const Exit cases[] = {
      {"normal exit", false, false, false},
      {"error", true, false, true},
      {"dismissed, normal exit", false, true, false},
      {"dismissed, error", true, true, false},
  };
  for (const Exit& c : cases) {
    SCOPED_TRACE(c.name);
    bool undone = false;
    try {
      TRollbackGuard guard([&] { undone = true; });
      if (c.dismiss) guard.Dismiss();
      if (c.fail) throw std::runtime_error("step");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(undone, c.undone);
  }
}

// The step's error reaches the caller even when the undo fails as well.
TEST(RollbackGuardTest, TheStepsErrorWinsOverTheUndos) {
  try {
    TRollbackGuard guard([] { throw std::logic_error("undo"); });
    throw std::runtime_error("step");
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "step");
  } catch (...) {
    ADD_FAILURE() << "the undo's error came out";
  }
}

// A guard used while another error unwinds (in a destructor) undoes only for its own scope.
TEST(RollbackGuardTest, AnErrorAlreadyUnwindingIsNotThisScopesFailure) {
  bool undone = true;
  struct CleanUp {
    bool* undone;
    ~CleanUp() {
      TRollbackGuard guard([this] { *undone = true; });
      *undone = false;
    }
  };
  try {
    CleanUp clean_up{&undone};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(undone);
}

}  // namespace
}  // namespace kura
