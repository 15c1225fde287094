// Every operation from every state, as a table of cases.
#include <gtest/gtest.h>

#include <functional>

#include "engine/io/engine_error.h"
#include "tests/dataset/data_set_fixture.h"

namespace {

using kura::TDataSetState;
using kura_test::AccountsTable;
using kura_test::VectorDataSet;

// Maps a state to its printed name for the trace and the comparison below; kError and any unlisted
// value print as "error".
const char* StateName(int state) {
  switch (state) {
    case kura::dsInactive: return "inactive";
    case kura::dsBrowse: return "browse";
    case kura::dsEdit: return "edit";
    case kura::dsInsert: return "insert";
    case kura::dsSetKey: return "setkey";
    default: return "error";
  }
}

// Marks a table cell where the operation must throw EDatabaseError; it is compared through
// StateName, so it must not equal any listed state.
constexpr int kError = -1;

// The name labels the trace and also decides the expected store count, since only the operation
// named "Post" may store.
struct Operation {
  const char* name;
  std::function<void(VectorDataSet&)> run;
};

// Runs 14 operations from 5 start states, each pair on a fresh 3-row table so no case inherits
// state from another.
TEST(DataSetStates, EveryOperationFromEveryState) {
  const TDataSetState starts[] = {kura::dsInactive, kura::dsBrowse, kura::dsEdit, kura::dsInsert,
                                  kura::dsSetKey};
  // The order here must match the rows of expected, and the order of starts must match its
  // columns.
  const std::vector<Operation> operations = {
      {"Open", [](VectorDataSet& d) { d.Open(); }},
      {"Close", [](VectorDataSet& d) { d.Close(); }},
      {"First", [](VectorDataSet& d) { d.First(); }},
      {"Next", [](VectorDataSet& d) { d.Next(); }},
      {"Last", [](VectorDataSet& d) { d.Last(); }},
      {"Append", [](VectorDataSet& d) { d.Append(); }},
      {"Insert", [](VectorDataSet& d) { d.Insert(); }},
      {"Edit", [](VectorDataSet& d) { d.Edit(); }},
      {"Post", [](VectorDataSet& d) { d.Post(); }},
      {"Cancel", [](VectorDataSet& d) { d.Cancel(); }},
      {"Delete", [](VectorDataSet& d) { d.Delete(); }},
      {"SetKey", [](VectorDataSet& d) { d.SetKey(); }},
      {"AssignName", [](VectorDataSet& d) { d.FieldByName("Name").SetAsString("x"); }},
      {"Locate", [](VectorDataSet& d) { d.Locate("Code", {"A002"}); }},
  };
  // Resulting state for each operation (rows) from each start (columns: inactive, browse, edit,
  // insert, setkey).
  const int expected[][5] = {
      /* Open   */ {kura::dsBrowse, kura::dsBrowse, kura::dsEdit, kura::dsInsert, kura::dsSetKey},
      /* Close  */ {kura::dsInactive, kura::dsInactive, kura::dsInactive, kura::dsInactive, kura::dsInactive},
      /* First  */ {kError, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse},
      /* Next   */ {kError, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse},
      /* Last   */ {kError, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse},
      /* Append */ {kError, kura::dsInsert, kura::dsInsert, kura::dsInsert, kura::dsInsert},
      /* Insert */ {kError, kura::dsInsert, kura::dsInsert, kura::dsInsert, kura::dsInsert},
      /* Edit   */ {kError, kura::dsEdit, kura::dsEdit, kura::dsInsert, kura::dsEdit},
      /* Post   */ {kError, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse},
      /* Cancel */ {kura::dsInactive, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse},
      /* Delete */ {kError, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse},
      /* SetKey */ {kError, kura::dsSetKey, kura::dsSetKey, kura::dsSetKey, kura::dsSetKey},
      /* Assign */ {kError, kError, kura::dsEdit, kura::dsInsert, kError},
      /* Locate */ {kError, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse, kura::dsBrowse},
  };
  for (size_t o = 0; o < operations.size(); ++o) {
    for (size_t s = 0; s < std::size(starts); ++s) {
      SCOPED_TRACE(testing::Message() << operations[o].name << " from " << StateName(starts[s]));
      auto table = AccountsTable(3);
      VectorDataSet data_set(table.get());
      // Every start but inactive needs an open set; insert is reached through Append.
      if (starts[s] != kura::dsInactive) data_set.Open();
      if (starts[s] == kura::dsEdit) data_set.Edit();
      if (starts[s] == kura::dsInsert) data_set.Append();
      if (starts[s] == kura::dsSetKey) data_set.SetKey();
      // If the setup did not reach the start state, the rest of the case would test the wrong row
      // of the table, so it stops here.
      ASSERT_EQ(data_set.State(), starts[s]);
      int result;
      try {
        operations[o].run(data_set);
        result = data_set.State();
      } catch (const kura::EDatabaseError&) {
        result = kError;
        // A refused operation keeps the state it found.
        EXPECT_EQ(data_set.State(), starts[s]);
      }
      // Comparing names makes a failure print, for example, "edit" against "error" instead of two
      // numbers.
      EXPECT_STREQ(StateName(result), StateName(expected[o][s]));
      // Only an explicit Post stores; everything else that ends an untouched edit or insert
      // cancels it.
      const bool posts = std::string(operations[o].name) == "Post" &&
                         (starts[s] == kura::dsEdit || starts[s] == kura::dsInsert);
      // stores counts writes to the table: Post from browse stores nothing, and Close or Cancel
      // from insert stores nothing either.
      EXPECT_EQ(data_set.stores, posts ? 1 : 0);
      // Whatever ended an edit released its lock.
      if (data_set.State() != kura::dsEdit) {
        // This is checked also for starts in browse or inactive, where no lock should ever have
        // been taken.
        EXPECT_TRUE(table->locks.empty());
      }
    }
  }
}

}  // namespace
