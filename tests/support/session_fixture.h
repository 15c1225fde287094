// A test fixture with an initialised engine, one session and a temporary database directory,
// with short lock retries so that refused locks fail within milliseconds.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/table/data_directory.h"
#include "engine/io/data_engine.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "tests/support/child_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kura_test {

// A table opened the way another program opens it: its own engine, session and directory
// object. Build it in a forked child (or for a second engine of the same process).
struct SeparateTable {
  SeparateTable(const std::string& directory, const std::string& name) {
    engine.Initialize("kura.lck");
    UseFastLockRetries(engine);
    session = engine.StartDataSession("Other");
    session->SetLockRetries(2);
    session->SetLockWait(1);
    this->directory = session->OpenDataDirectory("db", directory, false);
    table = this->directory->OpenDataTable(name, "", {.HeaderChecks = true});
  }
  kura::TDataEngine engine;
  kura::TDataSession* session = nullptr;
  kura::TDataDirectory* directory = nullptr;
  kura::TDataTable* table = nullptr;
};

// Another program's writes to a table of the small layout, each under its own locks, as a
// ChildMain. Arguments: directory, table, then steps "append:AMOUNT" or "change:SLOT:AMOUNT".
inline int WriteAsAnotherProgram(const std::vector<std::string>& arguments) {
  SeparateTable other(arguments.at(0), arguments.at(1));
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& step = arguments[i];
    if (step.rfind("append:", 0) == 0) {
      AppendAmount(other.table, std::stoi(step.substr(7)));
    } else if (step.rfind("change:", 0) == 0) {
      const size_t colon = step.find(':', 7);
      ChangeAmount(other.table, std::stoi(step.substr(7, colon - 7)),
                   std::stoi(step.substr(colon + 1)));
    } else {
      return 3;
    }
  }
  return 0;
}
inline const ChildMain kWriteAsAnotherProgram("SessionFixture.WriteAsAnotherProgram",
                                              WriteAsAnotherProgram);

// Another program reads the amount of a slot from disk and sends it through a signal (as a
// char: the tests keep amounts small). Arguments: directory, table, slot, the signal's ends.
inline int SendAmountAsAnotherProgram(const std::vector<std::string>& arguments) {
  Signal answer(arguments.at(3));
  SeparateTable other(arguments.at(0), arguments.at(1));
  int32_t amount = ReadAmount(other.table, std::stoi(arguments.at(2)));
  other.table->ReadUnlockTable();
  answer.Send(static_cast<char>(amount));
  return 0;
}
inline const ChildMain kSendAmountAsAnotherProgram("SessionFixture.SendAmountAsAnotherProgram",
                                                   SendAmountAsAnotherProgram);

class SessionFixture : public testing::Test {
 protected:
  SessionFixture() {
    engine_.Initialize("kura.lck");
    UseFastLockRetries(engine_);
    session_ = NewSession();
  }

  kura::TDataSession* NewSession() {
    kura::TDataSession* session = engine_.StartDataSession("Test");
    session->SetLockRetries(2);
    session->SetLockWait(1);
    return session;
  }
  kura::TDataDirectory* OpenDirectory(kura::TDataSession* session = nullptr,
                                      bool keep_tables_open = false) {
    return (session != nullptr ? session : session_)
        ->OpenDataDirectory("db", dir_.engine(), keep_tables_open);
  }
  static kura::TDataTable* OpenTable(kura::TDataDirectory* directory, const std::string& name,
                                     bool exclusive = false) {
    return directory->OpenDataTable(name, "", {.Exclusive = exclusive, .HeaderChecks = true});
  }
  static void CloseTable(kura::TDataDirectory* directory, kura::TDataTable* table) {
    directory->CloseDataTable(table);
  }
  void CreateTable(const std::string& name) { CreateSmallTable(&engine_, dir_.engine(), name); }

  std::string DataPath(const std::string& name) const { return dir_.EnginePath(name + ".dat"); }
  std::string IndexPath(const std::string& name) const { return dir_.EnginePath(name + ".idx"); }
  std::string LockPath() const { return dir_.EnginePath("kura.lck"); }

  TempDir dir_;
  kura::TDataEngine engine_;
  kura::TDataSession* session_ = nullptr;
};

}  // namespace kura_test
