// TKuraDBDataSet: an engine data set that lives in a database component (kura_database.h). It
// holds the database for one or more reasons at once (a 16-bit set): the first reason opens the
// database through the session named by SessionName (OpenDatabase) and registers the data set as
// its client, the last one gives it back (CloseDatabase), which closes it only when no other data
// set uses it and KeepConnection is false. A database that disconnects closes its client data
// sets first.
//
// DatabaseName and SessionName (UTF-8; an empty SessionName is the default session) change only
// while the data set is closed and the database is not held: "Cannot perform this operation on an
// open database".
#pragma once

#include <cstdint>
#include <string>

#include "dataset/kura_data_set.h"
#include "dataset/kura_database.h"

namespace kura {

class TKuraSession;

// Reasons for holding the database.
enum TDBFlag : uint8_t {
  dbfOpened = 0,     // the cursor is open
  dbfFieldList = 1,  // the field definitions are being read from a cursor opened for that
};

class TKuraDBDataSet : public TKuraDataSet, private TKuraDatabaseClient {
 public:
  ~TKuraDBDataSet() override;

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);

  // The database component while held; null otherwise.
  TKuraDatabase* Database() const { return FDatabase; }
  uint16_t DBFlags() const { return FDBFlags; }

 protected:
  // Adds or removes one reason for holding the database; errors of opening it propagate and
  // leave the reason unset.
  void SetDBFlag(TDBFlag flag, bool value);
  // The session SessionName names (the default session for an empty name).
  TKuraSession* DBSession() const;

  void OpenSource(TFieldDefs* defs) override;
  void CloseSource() noexcept override;

 private:
  void CloseForDatabase() override;
  void CheckDatabaseNotHeld() const;

  uint16_t FDBFlags = 0;
  TKuraDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::string FSessionName;
};

}  // namespace kura
