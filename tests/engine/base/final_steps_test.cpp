#include "engine/base/final_steps.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kura {
namespace {

// Every step runs even after a failure, and the first failure is the one that comes out.
TEST(FinalStepsTest, RunsEveryStepAndRaisesTheFirstErrorAtTheEnd) {
  std::vector<int> ran;
  TFinalSteps steps;
  steps.Run([&] { ran.push_back(1); });
  steps.Run([&] {
    ran.push_back(2);
    throw std::runtime_error("first");
  });
  steps.Run([&] {
    ran.push_back(3);
    throw std::runtime_error("second");
  });
  steps.Run([&] { ran.push_back(4); });
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(steps.Failed());
  try {
    steps.Finish();
    ADD_FAILURE() << "Finish did not raise";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "first");
  }
}

TEST(FinalStepsTest, FinishesQuietlyWhenNoStepFailed) {
  TFinalSteps steps;
  steps.Run([] {});
  EXPECT_FALSE(steps.Failed());
  EXPECT_NO_THROW(steps.Finish());
}

}  // namespace
}  // namespace kura
