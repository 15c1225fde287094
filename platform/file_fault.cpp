/*
 * Decides how many bytes each write may store, from a plan read once from KURA_FILE_FAULT. The
 * plan and the write counter are function statics, so the first call parses the variable and all
 * threads share one atomic count.
 */
#include "platform/file_fault.h"

#include <atomic>
#include <charconv>
#include <optional>

#include "platform/environment.h"

namespace platform::internal {

namespace {

enum class FaultAction { kKill, kFail, kTorn };

struct FaultPlan {
  FaultAction action = FaultAction::kFail;
  int64_t at = 0;    // the write that fails, from 1
  std::string text;  // only paths holding it count; empty: every path
};

std::optional<FaultPlan> ReadPlan() {
  const std::optional<std::string> value = GetEnv("KURA_FILE_FAULT");
  if (!value) return std::nullopt;
  const std::string& s = *value;
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return std::nullopt;
  FaultPlan plan;
  const std::string action = s.substr(0, colon);
  if (action == "kill") {
    plan.action = FaultAction::kKill;
  } else if (action == "fail") {
    plan.action = FaultAction::kFail;
  } else if (action == "torn") {
    plan.action = FaultAction::kTorn;
  } else {
    return std::nullopt;
  }
  const size_t number_end = s.find(':', colon + 1);
  const char* first = s.data() + colon + 1;
  const char* last = s.data() + (number_end == std::string::npos ? s.size() : number_end);
  // The number runs to the second colon or the end. Leftovers such as "3x", or a value below 1,
  // reject the whole plan.
  const auto [end, error] = std::from_chars(first, last, plan.at);
  if (error != std::errc() || end != last || plan.at < 1) return std::nullopt;
  // The text is everything after the second colon, colons included.
  if (number_end != std::string::npos) plan.text = s.substr(number_end + 1);
  return plan;
}

}  // namespace

int64_t WriteFaultAllowance(const std::string& path, int64_t count) {
  static const std::optional<FaultPlan> plan = ReadPlan();
  if (!plan) return count;
  if (!plan->text.empty() && path.find(plan->text) == std::string::npos) return count;
  static std::atomic<int64_t> writes{0};
  const int64_t number = ++writes;
  // With at 3: writes 1 and 2 pass whole, write 3 gets the action, and write 4 onward store
  // nothing.
  if (number < plan->at) return count;
  if (number > plan->at) return 0;
  switch (plan->action) {
    case FaultAction::kKill:
      KillCurrentProcess();
    case FaultAction::kTorn:
      return count > 0 ? count / 2 : 0;
    case FaultAction::kFail:
      break;
  }
  return 0;
}

}  // namespace platform::internal
