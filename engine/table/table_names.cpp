/*
 * Implements the name rules of the table header with case-blind comparisons built on the code
 * page's upper-casing. TrimName, NameKey and SameName give the comparison key. NormalizeTableName
 * and TableFileName share the helper that removes the data extension or the temporary data
 * extension.
 */
#include "engine/table/table_names.h"

#include "engine/io/data_engine.h"
#include "platform/ansi_text.h"
#include "platform/path.h"
#include "engine/base/ansi_string.h"

namespace kura {

namespace {

bool EndsWithExtension(const AnsiString& name, const AnsiString& extension) {
  // An empty extension never matches, so WithoutDataExtension cannot cut anything for it; the tail
  // is compared without regard to case.
  if (extension.empty() || name.size() < extension.size()) return false;
  return platform::AnsiUpperCase(name.substr(name.size() - extension.size())) ==
         platform::AnsiUpperCase(extension);
}

AnsiString WithoutDataExtension(const TDataEngine& engine, const AnsiString& name) {
  // Only the first extension that matches is removed, and the data extension is tried before the
  // temporary one.
  for (const AnsiString* extension : {&engine.DataExtension(), &engine.DataTempExtension()}) {
    if (EndsWithExtension(name, *extension)) return name.substr(0, name.size() - extension->size());
  }
  return name;
}

}  // namespace

AnsiString TrimName(const AnsiString& Value) { return AnsiString(TrimBlanks(Value)); }

AnsiString NameKey(const AnsiString& Value) { return platform::AnsiUpperCase(TrimName(Value)); }

bool SameName(const AnsiString& a, const AnsiString& b) { return NameKey(a) == NameKey(b); }

AnsiString NormalizeTableName(const TDataEngine& Engine, const AnsiString& Value) {
  // For example, "x:\dir\Orders" followed by the data extension keeps "Orders" after the last
  // separator.
  size_t separator = Value.find_last_of("\\:");
  AnsiString name = separator == AnsiString::npos ? Value : Value.substr(separator + 1);
  return platform::CutAnsi(WithoutDataExtension(Engine, name), kMaxTableNameLength);
}

AnsiString TableFileName(const TDataEngine& Engine, const AnsiString& Directory,
                         const AnsiString& TableName, const AnsiString& Extension) {
  return Directory + WithoutDataExtension(Engine, TableName) + Extension;
}

AnsiString NormalizeDirectoryPath(const AnsiString& Path) {
  AnsiString trimmed = TrimName(Path);
  // An empty or all-blank path gives "", not a bare delimiter.
  return trimmed.empty() ? trimmed : platform::IncludeTrailingPathDelimiter(trimmed);
}

}  // namespace kura
