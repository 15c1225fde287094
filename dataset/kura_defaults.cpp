#include "dataset/kura_defaults.h"

#include <atomic>
#include <stdexcept>

namespace kura {

namespace {

std::atomic<TKuraDefaultComponents*> g_current{nullptr};

// Runs before the default session registers, so that a refused scope never registers one.
TKuraEngine& CheckNoSessionYet(TKuraEngine& engine) {
  if (g_current.load() != nullptr || engine.SessionCount() != 0) {
    throw std::logic_error("the default components must be created first and only once");
  }
  return engine;
}

}  // namespace

TKuraDefaultComponents::TKuraDefaultComponents()
    : FEngine(), FSession((CheckNoSessionYet(FEngine), static_cast<TKuraComponentOwner*>(nullptr))) {
  FSession.SetSessionName(kDefaultSessionName);
  g_current.store(this);
}

TKuraDefaultComponents::~TKuraDefaultComponents() {
  g_current.store(nullptr);
  // The engine goes inactive first: every session closes, last registered first.
  try {
    FEngine.SetActive(false);
  } catch (...) {
    // Destruction goes on; the members free what is left.
  }
}

TKuraDefaultComponents* TKuraDefaultComponents::Current() { return g_current.load(); }

}  // namespace kura
