/*
 * Creates a table's files from a description: TTablePreparer checks the whole description and
 * turns it into a TPreparedTable, raising the engine error of the first failed check. Only then
 * does CreateTable write the data file, the index file and, when there are BLOB fields, the BLOB
 * file. Each file is written through a TCreationOwner, which takes no locks and, for an encrypted
 * table, enciphers with the table's password. TCreatedFiles records every path before its file is
 * created and deletes them all unless CreateTable reaches its end.
 */
#include "engine/maint/table_creator.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/io/buffered_file_owner.h"
#include "engine/io/data_engine.h"
#include "engine/io/engine_file.h"
#include "engine/io/error_codes.h"
#include "engine/format/blob_header.h"
#include "engine/format/data_file.h"
#include "engine/format/field_literals.h"
#include "engine/format/index_file.h"
#include "engine/format/index_key.h"
#include "engine/format/page_contents.h"
#include "engine/format/record_format.h"
#include "engine/base/md5.h"
#include "engine/table/data_password.h"
#include "platform/ansi_text.h"
#include "platform/path.h"

namespace kura {

namespace {

// Bounds for the index page size, whether it is given or computed; both are checked in Prepare
// after the size is chosen.
constexpr int32_t kMinIndexPageSize = 1024;
constexpr int32_t kMaxIndexPageSize = 16384;
// Used only as the name in errors and in the key-size list for the primary index; the stored
// primary index itself gets an empty name in PrepareIndex.
constexpr const char* kPrimaryIndexName = "Primary";

// Counted in code-page characters after trimming the ends, so a double-byte character counts once.
constexpr size_t kMaxPasswordLength = 128;
// Page and block sizes of an encrypted table must be multiples of this, checked in Prepare.
constexpr int32_t kCipherBlockSize = 8;

// The owner of the files while they are made: nobody else can have the new table open (the files
// are created exclusive), so it takes no locks. An encrypted table's units are enciphered with
// the password it is created with.
class TCreationOwner : public TBufferedFileOwner {
 public:
  // The password pointer is borrowed; CreateTable keeps the TDataPassword alive in a unique_ptr
  // for as long as this owner is used.
  TCreationOwner(TDataEngine* engine, AnsiString table_name, AnsiString database_name,
                 const TDataPassword* password)
      : engine_(engine),
        table_name_(std::move(table_name)),
        database_name_(std::move(database_name)),
        password_(password) {}

  TDataEngine* DataEngine() const override { return engine_; }
  std::string ProperTableName() const override { return table_name_; }
  std::string ProperDatabaseName() const override { return database_name_; }
  // No other handle can have changed the table, so a cache miss never reports a change.
  TTableChange ReadLockForCacheMiss() override { return TTableChange::Unchanged; }
  bool StrictChangeDetection() const override { return false; }
  bool ForceBufferFlush() const override { return false; }
  bool InTransaction() const override { return false; }
  // Starts false and becomes true once MarkWrittenTo is called; nothing resets it.
  bool WrittenTo() const override { return written_to_; }
  void MarkWrittenTo() override { written_to_ = true; }
  bool IsEncrypted() const override { return password_ != nullptr; }
  // Does nothing: a table being created has no stored digest to compare against.
  void VerifyDigest(const uint8_t*) override {}
  // Passes the buffer through unchanged for an unencrypted table.
  void Encrypt(uint8_t* buffer, size_t size) override {
    if (password_ != nullptr) password_->Encrypt(buffer, size);
  }
  void Decrypt(uint8_t* buffer, size_t size) override {
    if (password_ != nullptr) password_->Decrypt(buffer, size);
  }

 private:
  TDataEngine* engine_;
  AnsiString table_name_;
  AnsiString database_name_;
  const TDataPassword* password_;
  bool written_to_ = false;
};

// Blanks and control characters at the ends do not count towards a password's length; the
// length is counted in characters of the code page.
bool ValidPassword(const AnsiString& password) {
  // The trimmed range is [begin, end); bytes up to and including the space (0..32) are trimmed.
  // For example, "  abc\t" gives begin 2 and end 5, leaving "abc" with 3 characters, which is
  // valid.
  size_t begin = 0;
  size_t end = password.size();
  while (begin < end && static_cast<uint8_t>(password[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<uint8_t>(password[end - 1]) <= ' ') --end;
  // A password made only of blanks and control characters trims to nothing and is rejected.
  if (begin == end) return false;
  const AnsiString kept = password.substr(begin, end - begin);
  size_t characters = 0;
  // CharLengthAt steps over a whole character, so a multi-byte character adds one to the count.
  for (size_t i = 0; i < kept.size(); i += platform::CharLengthAt(kept, i)) ++characters;
  return characters <= kMaxPasswordLength;
}

// Case-insensitive comparison in the code page, used for field names, index names and the
// pseudo-field names.
bool SameName(const AnsiString& a, const AnsiString& b) {
  return platform::AnsiUpperCase(a) == platform::AnsiUpperCase(b);
}

// Checks only that the name is non-empty, its byte length and its first byte.
bool ValidName(const AnsiString& name) {
  return !name.empty() && name.size() <= kFieldNameLength &&
         IsValidFieldNameStart(static_cast<uint8_t>(name[0]));
}

// Whether a sub-type belongs to a type.
bool ValidSubType(uint8_t type, uint8_t sub_type) {
  // fsNone fits every type; every other sub-type is allowed only with the types listed here.
  if (sub_type == fsNone) return true;
  switch (type) {
    case dtString:
      return sub_type == fsFixed || sub_type == fsWide || sub_type == fsGuid;
    case dtBlob:
      return sub_type == fsMemo || sub_type == fsFormattedMemo || sub_type == fsGraphic ||
             sub_type == fsWideMemo;
    case dtInteger:
      return sub_type == fsAutoInc;
    case dtFloat:
      return sub_type == fsCurrency;
    default:
      return false;
  }
}

bool KnownType(uint8_t type) {
  // Accepts the contiguous range dtString..dtWord plus the two types that lie outside it.
  return (type >= dtString && type <= dtWord) || type == dtVarBytes || type == dtLargeInt;
}

// Everything a table is written from, checked.
struct TPreparedTable {
  std::vector<TFieldDefinition> fields;
  // Stays true unless the description names a primary index; CreateTable then stores the primary
  // index directly instead of adding it.
  bool automatic_primary = true;
  TIndexDefinition primary;
  std::vector<TIndexDefinition> secondaries;
  // Built from the text-index field numbers; its key size is only validated, never stored here.
  TIndexDefinition text;
  // Either the requested size or one computed from the largest primary or secondary key.
  int32_t index_page_size = 0;
  // Counted while the fields are copied, so the BLOB limit is raised at the first field that
  // exceeds it.
  uint16_t blob_fields = 0;
};

class TTablePreparer {
 public:
  TTablePreparer(TDataEngine* engine, const AnsiString& table_name, const AnsiString& database)
      : engine_(engine), table_name_(table_name), database_(database) {}

  TPreparedTable Prepare(const TTableDescription& description);

 private:
  // Every check reports through this, attaching the database, table and, when known, field and
  // index names; it does not return.
  [[noreturn]] void Fail(uint16_t code, const AnsiString& field = {},
                         const AnsiString& index = {}) const {
    engine_->RaiseError(code, {.database_name = database_,
                               .table_name = table_name_,
                               .field_name = field,
                               .index_name = index});
  }
  void PrepareFields(const TTableDescription& description, TPreparedTable* table) const;
  void CheckField(const TFieldDefinition& field) const;
  uint16_t FieldNumber(const std::vector<TFieldDefinition>& fields, const AnsiString& name,
                       const AnsiString& index_name) const;
  // The definition of an index over the table's fields with its computed key size.
  TIndexDefinition PrepareIndex(const TIndexDescription& index, uint8_t index_pos,
                                const AnsiString& index_name, const TPreparedTable& table) const;
  uint16_t KeySizeOf(const TIndexDefinition& definition, uint8_t index_pos,
                     const AnsiString& index_name, const TPreparedTable& table) const;

  TDataEngine* engine_;
  AnsiString table_name_;
  AnsiString database_;
};

// Rejects a field whose type, sub-type or attributes do not fit together; for example, a dtInteger
// field with Length 4 fails because only string and byte types carry a length.
void TTablePreparer::CheckField(const TFieldDefinition& f) const {
  const AnsiString& name = f.FieldName;
  if (!KnownType(f.DataType) || !ValidSubType(f.DataType, f.SubType)) {
    Fail(KURA_INVALIDFLDTYPE, name);
  }
  const bool has_length =
      f.DataType == dtString || f.DataType == dtBytes || f.DataType == dtVarBytes;
  if (has_length) {
    uint16_t maximum = MaxFieldLength(f.DataType, f.SubType);
    if (f.Length < 1 || f.Length > maximum) Fail(KURA_INVALIDFLDTYPE, name);
    // A GUID string field must have exactly this length.
    if (f.SubType == fsGuid && f.Length != 38) Fail(KURA_INVALIDFLDTYPE, name);
  } else if (f.Length != 0) {
    Fail(KURA_INVALIDFLDTYPE, name);
  }
  // Decimals are allowed only on dtBCD, up to 32; every other type must have 0.
  if (f.DataType == dtBCD ? f.Decimals > 32 : f.Decimals != 0) Fail(KURA_INVALIDFLDTYPE, name);
  // A character case is valid only on a dtString field, and only up to ccUpper.
  if (f.CharCase > ccUpper || (f.CharCase != ccNone && f.DataType != dtString)) {
    Fail(KURA_INVALIDFLDTYPE, name);
  }
  // Compression levels 0..9 are allowed only on BLOB fields; every other type must have 0.
  if (f.DataType == dtBlob ? f.Compression > 9 : f.Compression != 0) {
    Fail(KURA_INVALIDFLDTYPE, name);
  }
  // Default, minimum and maximum are each checked for their length and for being a literal of the
  // field's type.
  for (const AnsiString* literal : {&f.Default, &f.Minimum, &f.Maximum}) {
    if (literal->size() > kFieldTextLength || !IsValidFieldLiteral(f.DataType, *literal)) {
      Fail(KURA_INVALIDVCHKSTRUCT, name);
    }
  }
}

// Copies each checked field into the prepared table with a 1-based FieldNum equal to its position
// in the description.
void TTablePreparer::PrepareFields(const TTableDescription& description,
                                   TPreparedTable* table) const {
  const auto& given = description.Fields;
  if (given.empty() || given.size() > kMaxFieldCount) Fail(KURA_FLDLIMIT);
  std::vector<TFieldDefinition>& fields = table->fields;
  for (size_t i = 0; i < given.size(); ++i) {
    const TFieldDefinition& g = given[i];
    if (!ValidName(g.FieldName) || SameName(g.FieldName, kRecordIDFieldName) ||
        SameName(g.FieldName, kRecordHashFieldName)) {
      Fail(KURA_INVALIDFIELDNAME, g.FieldName);
    }
    // Compares each name against every earlier name, so the second of two names differing only in
    // case is the one reported.
    for (size_t j = 0; j < i; ++j) {
      if (SameName(given[j].FieldName, g.FieldName)) Fail(KURA_INVALIDFIELDNAME, g.FieldName);
    }
    CheckField(g);
    // Only what a table file stores; the result-set properties stay at their defaults.
    TFieldDefinition f;
    f.FieldNum = static_cast<uint16_t>(i + 1);
    f.FieldName = g.FieldName;
    // The description is cut to kFieldTextLength rather than rejected.
    f.Description = platform::CutAnsi(g.Description, kFieldTextLength);
    f.DataType = g.DataType;
    f.SubType = g.SubType;
    f.Length = g.Length;
    f.Decimals = g.Decimals;
    f.Required = g.Required;
    f.CharCase = g.CharCase;
    f.Minimum = g.Minimum;
    f.Maximum = g.Maximum;
    f.Default = g.Default;
    f.Compression = g.Compression;
    fields.push_back(std::move(f));
    // The counter is incremented before the comparison, so the field that brings the count to
    // kMaxBlobFieldCount + 1 fails.
    if (g.DataType == dtBlob && ++table->blob_fields > kMaxBlobFieldCount) Fail(KURA_BLOBLIMIT);
  }
  // The record length LayOutFields returns for all the fields must not exceed kMaxRecordLength.
  if (LayOutFields(fields.data(), fields.size()) > kMaxRecordLength) Fail(KURA_RECTOOBIG);
}

// Resolves a key field name to its number, with the pseudo-fields taking precedence over the
// table's own fields.
uint16_t TTablePreparer::FieldNumber(const std::vector<TFieldDefinition>& fields,
                                     const AnsiString& name, const AnsiString& index_name) const {
  if (SameName(name, kRecordIDFieldName)) return kRecordIDFieldNum;
  if (SameName(name, kRecordHashFieldName)) return kRecordHashFieldNum;
  for (const TFieldDefinition& f : fields) {
    if (SameName(f.FieldName, name)) return f.FieldNum;
  }
  // A name that matches nothing raises an error; Fail does not return, so no value follows.
  Fail(KURA_INVALIDIDXDESC, name, index_name);
}

uint16_t TTablePreparer::KeySizeOf(const TIndexDefinition& definition, uint8_t index_pos,
                                   const AnsiString& index_name,
                                   const TPreparedTable& table) const {
  // A record format over the prepared fields alone, which is enough for the key layout to look
  // fields up.
  TRecordFormat format(table.fields.data(), static_cast<uint16_t>(table.fields.size()), 0, 0);
  TIndexKeyLayout layout;
  TKeyLayoutError e = TIndexKeyLayout::Build(definition, index_pos, format, &layout);
  if (e.code != 0) {
    AnsiString field;
    // The error's field number is mapped back to a name; when the format has no field at that
    // position, the error carries an empty field name.
    const TFieldDefinition* d = format.FieldByPosition(e.field_num);
    if (d != nullptr) field = d->FieldName;
    Fail(e.code, field, index_name);
  }
  return layout.KeySize();
}

TIndexDefinition TTablePreparer::PrepareIndex(const TIndexDescription& index, uint8_t index_pos,
                                              const AnsiString& index_name,
                                              const TPreparedTable& table) const {
  // An index needs at least one key field and no more than kMaxKeyFields.
  if (index.FieldNames.empty() || index.FieldNames.size() > kMaxKeyFields) {
    Fail(KURA_INDEXLIMIT, {}, index_name);
  }
  if (index.Compression > icFull) Fail(KURA_INVALIDKEY, {}, index_name);
  TIndexDefinition d;
  // The primary index is stored without a name and is always unique, whatever the description
  // says.
  d.IndexName = index_pos == kPrimaryIndexPos ? AnsiString() : index.Name;
  d.KeyUnique = index_pos == kPrimaryIndexPos || index.Unique;
  d.KeyDescending = index.Descending;
  d.KeyCaseInsensitive = index.CaseInsensitive;
  d.KeyCompressionType = index.Compression;
  d.NoKeyStatistics = index.NoKeyStatistics;
  d.KeyFieldCount = static_cast<uint8_t>(index.FieldNames.size());
  for (size_t i = 0; i < index.FieldNames.size(); ++i) {
    d.KeyFields[i] = FieldNumber(table.fields, index.FieldNames[i], index_name);
    // Key fields beyond the end of DescendingFields are ascending; for example, three fields with
    // DescendingFields {true} give descending, ascending, ascending.
    d.KeyDescendingFields[i] = i < index.DescendingFields.size() && index.DescendingFields[i];
  }
  // The size comes from the full layout of the definition built above, so every key field number
  // must already be set.
  d.KeySize = KeySizeOf(d, index_pos, index_name, table);
  return d;
}

// The order of the checks decides which error is raised when several apply: fields, BLOB block
// size, password, locale, then indexes and page size.
TPreparedTable TTablePreparer::Prepare(const TTableDescription& description) {
  TPreparedTable table;
  PrepareFields(description, &table);
  if (description.BlobBlockSize < kMinBlobBlockSize ||
      description.BlobBlockSize > kMaxBlobBlockSize) {
    Fail(KURA_BLOBLIMIT);
  }
  const bool encrypted = description.Password.has_value();
  if (encrypted && !ValidPassword(*description.Password)) Fail(KURA_INVALIDPASSWORD);
  // An encrypted table's BLOB block size must be a multiple of 8; for example, 516 fails and 512
  // passes.
  if (encrypted && description.BlobBlockSize % kCipherBlockSize != 0) Fail(KURA_BLOBLIMIT);
  if (!engine_->IsValidLocale(description.LocaleID)) Fail(KURA_CANNOTLOADLDDRV);

  // Indexes, with the sizes of their keys.
  std::vector<std::pair<AnsiString, uint16_t>> keys;
  if (description.PrimaryIndex) {
    table.automatic_primary = false;
    table.primary =
        PrepareIndex(*description.PrimaryIndex, kPrimaryIndexPos, kPrimaryIndexName, table);
  } else {
    // Without a primary index in the description, the automatic definition is used and its own key
    // size is counted.
    table.primary = AutoPrimaryIndexDefinition();
  }
  keys.emplace_back(kPrimaryIndexName, table.primary.KeySize);

  // The count is checked before any secondary index is prepared.
  if (description.SecondaryIndexes.size() > kMaxSecondaryIndexes) Fail(KURA_INDEXLIMIT);
  for (size_t i = 0; i < description.SecondaryIndexes.size(); ++i) {
    const TIndexDescription& index = description.SecondaryIndexes[i];
    // An empty name gets its own error, raised before the general name check.
    if (index.Name.empty()) Fail(KURA_INDEXNAMEREQUIRED);
    if (!ValidName(index.Name)) Fail(KURA_INVALIDINDEXNAME, {}, index.Name);
    for (size_t j = 0; j < i; ++j) {
      if (SameName(description.SecondaryIndexes[j].Name, index.Name)) {
        Fail(KURA_INDEXEXISTS, {}, index.Name);
      }
    }
    table.secondaries.push_back(
        PrepareIndex(index, static_cast<uint8_t>(i + 1), index.Name, table));
    keys.emplace_back(index.Name, table.secondaries.back().KeySize);
  }

  if (description.TextIndexFields.size() > kMaxKeyFields) Fail(KURA_INDEXLIMIT, {}, kTextIndexName);
  std::vector<uint16_t> text_fields;
  for (const AnsiString& name : description.TextIndexFields) {
    uint16_t number = FieldNumber(table.fields, name, kTextIndexName);
    // A field listed twice would index every word of it twice under the same key.
    if (std::find(text_fields.begin(), text_fields.end(), number) != text_fields.end()) {
      Fail(KURA_INVALIDIDXDESC, name, kTextIndexName);
    }
    text_fields.push_back(number);
  }
  table.text = TextIndexDefinition(text_fields);
  // Called only to raise a layout error for an unsuitable text-index field; its size is not kept.
  KeySizeOf(table.text, kTextIndexPos, kTextIndexName, table);

  // The largest primary or secondary key size; for example, keys of 20 and 300 bytes give 300,
  // passed to GetMaxPageSize. The text key is added only afterwards, so it never drives the
  // computed size.
  uint32_t largest = 0;
  for (const auto& key : keys) largest = std::max<uint32_t>(largest, key.second);
  table.index_page_size =
      description.IndexPageSize != 0 ? description.IndexPageSize : GetMaxPageSize(largest);
  if (table.index_page_size < kMinIndexPageSize || table.index_page_size > kMaxIndexPageSize) {
    Fail(KURA_INDEXLIMIT);
  }
  // Checked after the range check; for example, an encrypted table with a page size of 1028 passes
  // the range but fails here.
  if (encrypted && table.index_page_size % kCipherBlockSize != 0) Fail(KURA_INDEXLIMIT);
  keys.emplace_back(kTextIndexName, kTextIndexKeySize);
  // Every key, the text index's fixed key size included, must fit a page of the chosen size.
  for (const auto& key : keys) {
    if (!KeySizeFitsPage(key.second, table.index_page_size)) Fail(KURA_INVALIDKEY, {}, key.first);
  }
  return table;
}

// The files written so far; the destructor deletes them unless the table was completed.
class TCreatedFiles {
 public:
  explicit TCreatedFiles(TDataEngine* engine) : engine_(engine) {}
  ~TCreatedFiles() {
    if (done_) return;
    // Deletes in the order the paths were added.
    for (const AnsiString& path : paths_) engine_->DeleteFile(path, false);
  }
  TCreatedFiles(const TCreatedFiles&) = delete;
  TCreatedFiles& operator=(const TCreatedFiles&) = delete;

  void Add(const AnsiString& path) { paths_.push_back(path); }
  void Done() { done_ = true; }

 private:
  TDataEngine* engine_;
  std::vector<AnsiString> paths_;
  bool done_ = false;
};

// Writes a new BLOB file that holds only its header, enciphered first when the owner is encrypted.
void WriteBlobFile(TDataEngine* engine, TBufferedFileOwner* owner, const AnsiString& path,
                   TCreatedFiles* created) {
  TEngineFile file(engine);
  file.SetFileName(path);
  file.SetExclusive(true);
  // Recorded before CreateFile, so any failure from here on leaves this path among those the
  // destructor deletes.
  created->Add(path);
  file.CreateFile();
  TBlobHeader header;
  header.UpdateStamp = 1;  // the first header write
  header.VersionNum = kBlobFileVersion;
  engine->SignatureDigest().ToBytes(header.FileSignature.data());
  // A new file starts with its next free block at 1.
  header.NextEndingBlock = 1;
  header.IsDirty = true;
  uint8_t bytes[kBlobHeaderSize];
  header.Encode(bytes);
  if (owner->IsEncrypted()) owner->Encrypt(bytes, kBlobHeaderSize);
  {
    // The lock covers only the seek and the write of the header.
    TEngineFileLock lock(file);
    file.Seek(0, 0);
    file.Write(bytes, kBlobHeaderSize);
  }
  file.Flush();
  file.CloseFile();
}

}  // namespace

// Each check that can fail runs before any file is created, so failing input leaves the directory
// unchanged.
void CreateTable(TDataEngine* engine, const AnsiString& directory, const AnsiString& table_name,
                 const TTableDescription& description) {
  const AnsiString database = platform::ExcludeTrailingPathDelimiter(directory);
  auto fail = [&](uint16_t code) {
    engine->RaiseError(code, {.database_name = database, .table_name = table_name});
  };
  // A separator would place the files elsewhere; a "\\" byte that ends a double-byte character
  // is part of the name.
  bool separator = table_name.empty();
  // Any ':' or path delimiter anywhere in the name marks it, and an empty name is marked from the
  // start.
  for (size_t i = 0; i < table_name.size(); ++i) {
    separator = separator || table_name[i] == ':' || platform::IsPathDelimiterAt(table_name, i);
  }
  if (separator) fail(KURA_OSEACCES);
  const AnsiString base = platform::IncludeTrailingPathDelimiter(directory) + table_name;
  const AnsiString data_path = base + engine->DataExtension();
  const AnsiString index_path = base + engine->IndexExtension();
  const AnsiString blob_path = base + engine->BlobExtension();
  // Any one of the three files existing is enough to refuse, even when the others are missing.
  for (const AnsiString* path : {&data_path, &index_path, &blob_path}) {
    if (engine->FileExists(*path, false)) fail(KURA_TABLEEXISTS);
  }

  // The whole description is checked here, still before any file is created.
  TPreparedTable table = TTablePreparer(engine, table_name, database).Prepare(description);

  // The key comes from the password exactly as given: trimming it here would give a table that
  // the same password, typed again, could not open.
  std::unique_ptr<TDataPassword> password;
  // Stays all zero for an unencrypted table.
  TDigestBytes check_value{};
  if (description.Password) {
    password = std::make_unique<TDataPassword>(engine, nullptr);
    password->Initialize(*description.Password);
    password->GetCheckValue(check_value.data());
  }
  // Every file below shares this owner, so all of them are enciphered with the same password.
  TCreationOwner owner(engine, table_name, database, password.get());
  TCreatedFiles created(engine);
  TDataFile data(&owner);
  data.SetFileName(data_path);
  data.SetExclusive(true);
  created.Add(data_path);
  data.CreateFile();
  // The data header is given the locale, the user versions, the encryption flag and check value,
  // the cut description, and the index page size and BLOB block size chosen in Prepare.
  data.UpdateHeader(description.LocaleID, description.UserMajorVersion,
                    description.UserMinorVersion, password != nullptr, check_value,
                    platform::CutAnsi(description.Description, kFieldTextLength),
                    table.index_page_size, description.BlobBlockSize, 0);
  data.SetFieldDefinitions(table.fields);
  data.WriteHeader(true);
  data.WriteFieldDefinitions();
  data.Flush();

  TIndexFile index(&owner);
  // The index file is tied to the data file written above, which is still open.
  index.SetDataFile(&data);
  index.SetFileName(index_path);
  index.SetExclusive(true);
  created.Add(index_path);
  index.CreateFile();
  // An automatic primary index is placed straight into its slot, while one from the description
  // goes through AddPrimaryIndex.
  if (table.automatic_primary) {
    index.SetIndexDefinition(kPrimaryIndexPos, table.primary);
  } else {
    index.AddPrimaryIndex(table.primary);
  }
  for (const TIndexDefinition& secondary : table.secondaries) index.AddSecondaryIndex(secondary);
  index.SetIndexDefinition(kTextIndexPos, table.text);
  index.WriteHeader(true);
  index.WriteIndexDefinitions(true);
  index.Flush();

  // Decided from the data file's count of BLOB fields, so a table without BLOB fields gets no BLOB
  // file.
  if (data.BlobFieldCount() > 0) WriteBlobFile(engine, &owner, blob_path, &created);
  index.CloseFile();
  data.CloseFile();
  // Reached only after every file has been written and closed; until then, a failure makes the
  // TCreatedFiles destructor delete each recorded file.
  created.Done();
}

}  // namespace kura
