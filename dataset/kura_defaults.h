// The program's default engine component and default session "Default", owned by one scope
// object that the program creates before any window or data module and destroys after all of
// them. Holding them in an explicit scope (instead of statics) fixes the order: the default
// session is the first session to register, so it is the default one, and nothing built later
// can outlive them by accident of static destruction order.
//
// At most one scope at a time; a second one, or a scope made after another session already
// registered, is refused with std::logic_error, since the default session would not be the
// default. Not copyable; the user-interface thread creates and destroys it.
#pragma once

#include "dataset/kura_engine.h"
#include "dataset/kura_session.h"

namespace kura {

class TKuraDefaultComponents {
 public:
  TKuraDefaultComponents();
  ~TKuraDefaultComponents();
  TKuraDefaultComponents(const TKuraDefaultComponents&) = delete;
  TKuraDefaultComponents& operator=(const TKuraDefaultComponents&) = delete;

  TKuraEngine& Engine() { return FEngine; }
  TKuraSession& Session() { return FSession; }

  // The live scope's components; null while there is no scope.
  static TKuraDefaultComponents* Current();

 private:
  TKuraEngine FEngine;
  TKuraSession FSession;
};

// The default session name.
inline constexpr char kDefaultSessionName[] = "Default";

}  // namespace kura
