// Tables for the data set tests: a small accounts table over the in-memory record source.
#pragma once

#include <memory>
#include <string>

#include "dataset/data_set.h"
#include "dataset/field_factory.h"
#include "platform/ansi_text.h"
#include "tests/dataset/support/vector_data_set.h"

namespace kura_test {

// "Code" (text 4, unique), "Name" (text 20), "Amount" (float); rows A001.. with names N1..
inline std::unique_ptr<VectorTable> AccountsTable(int rows) {
  auto table = std::make_unique<VectorTable>();
  table->AddField("Code", kura::ftString, 4);
  table->AddField("Name", kura::ftString, 20);
  table->AddField("Amount", kura::ftFloat);
  table->unique_field = 0;
  table->key_field = 0;
  for (int i = 1; i <= rows; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "A%03d", i);
    std::string name = "N";
    name += std::to_string(i);
    table->AddRow({Text(code, 4), Text(name, 20), Float(i * 10.0)});
  }
  return table;
}

inline std::string CodeOf(const kura::TDataSet& data_set) {
  return data_set.FieldByName("Code").AsString();
}

}  // namespace kura_test
