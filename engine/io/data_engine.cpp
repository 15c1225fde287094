/*
 * Implements the engine object: the process-wide engine pointer, the life cycle that builds and
 * tears down locales, registry files and sessions, the lock-offset layout, locale lookup, error
 * recording and the host hooks with their built-in fallbacks. Errors flow one way: OSError and
 * SetPendingSocketError leave pending numbers, and RaiseError moves them with the caller's details
 * into the last-error fields under FErrorSection, then throws. Cipher units go through
 * ProcessUnit, which serialises them per context and resets the chain afterwards. A throwing
 * filter hook falls back to a default answer, compression hooks raise engine errors, and trigger,
 * error and custom-function hooks propagate their exceptions.
 */
#include "engine/io/data_engine.h"

#include <atomic>

#include "engine/io/engine_error.h"
#include "engine/io/error_table.h"
#include "engine/io/zlib_codec.h"
#include "platform/ansi_text.h"
#include "platform/os_error.h"
#include "platform/random_source.h"
#include "platform/system_locale.h"

namespace kura {
namespace {

// Plain atomic load and store of a borrowed pointer; registering never deletes or owns the engine,
// so the caller must clear it before the engine dies.
std::atomic<TDataEngine*> g_data_engine{nullptr};

// Resets a cipher context's chain when a unit ends, however it ends.
class ChainResetGuard {
 public:
  explicit ChainResetGuard(TCryptoContext& context) : context_(context) {}
  // This destructor runs during unwinding when a block step throws; a second exception escaping
  // here would call std::terminate, so every failure of Reset is swallowed.
  ~ChainResetGuard() {
    try {
      context_.Reset();
    } catch (...) {
      // A reset that fails leaves nothing better to do; the next unit resets again.
    }
  }
  ChainResetGuard(const ChainResetGuard&) = delete;
  ChainResetGuard& operator=(const ChainResetGuard&) = delete;

 private:
  TCryptoContext& context_;
};

template <typename Step>
void ProcessUnit(TCryptoContext& context, void* buffer, size_t size, Step step) {
  // The guard is declared after the lock, so it is destroyed first: the chain is reset while the
  // unit mutex is still held, and the next unit starts from the initialisation vector.
  std::lock_guard<std::mutex> unit(context.UnitMutex());
  ChainResetGuard reset(context);
  uint8_t* block = static_cast<uint8_t*>(buffer);
  // Only whole blocks are processed: a 20-byte unit gives 2 steps over bytes 0 to 15, bytes 16 to
  // 19 stay as they were, and a unit under 8 bytes runs no step but is still reset.
  for (size_t n = size / TCryptoContext::kBlockSize; n > 0; --n) {
    step(block);
    block += TCryptoContext::kBlockSize;
  }
}

}  // namespace

TDataEngine* GetDataEngine() { return g_data_engine.load(); }
void SetDataEngine(TDataEngine* engine) { g_data_engine.store(engine); }

TDataEngine::TDataEngine()
    : FAnsiStandardLocale(this, kAnsiStandardLocaleID, kAnsiStandardLocaleName,
                          kAnsiStandardLocaleShortName),
      FFileRegistry(this),
      FSignatureDigest(StandardSignatureDigest()) {
  // Called here so the limits and lock offsets hold the normal profile before Initialize;
  // Initialize calls it again to apply a changed LargeFileSupport.
  SetLimits();
}

TDataEngine::~TDataEngine() { Reset(); }

// ---- Life cycle

void TDataEngine::Initialize(const AnsiString& LockFile) {
  {
    platform::CriticalSectionGuard guard(FLocaleSection);
    // The list is rebuilt under the locale section, so lookups, which take the same section, see
    // either the old list or the complete new one.
    FLocaleList = BuildLocaleList(this);
  }
  platform::Randomize();
  FIsWindows95 = false;
  // An empty LockFile keeps the current name, "kura.lck" unless SetLockFileName changed it.
  if (!LockFile.empty()) FLockFileName = LockFile;
  SetLimits();
  FInitialized = true;
}

void TDataEngine::Reset() {
  // Sessions first: their tables and lock files close through the registry.
  std::vector<std::unique_ptr<TEngineSessionBase>> sessions;
  {
    platform::CriticalSectionGuard guard(FDataSessionSection);
    sessions.swap(FDataSessionList);
  }
  while (!sessions.empty()) sessions.pop_back();
  FFileRegistry.Clear();
  {
    platform::CriticalSectionGuard guard(FLocaleSection);
    FLocaleList.clear();
  }
  FInitialized = false;
}

void TDataEngine::SetLimits() {
  if (FLargeFileSupport) {
    FMaximumFileSize = 128000000000;
    FMaximumNumRecords = 1000000000;
    FFileLockByte = 0x7FFFFFFFFFFFFFFF;
  } else {
    FMaximumFileSize = 4000000000;
    FMaximumNumRecords = 200000000;
    FFileLockByte = 0xFFFFFFFF;
  }
  FFileLockRange = 65535;
  // In the normal profile: FileLockByte 4294967295, TransLockByte 4294967295 - 65535 = 4294901760,
  // ReadLockByte 4294901760 - 4096 = 4294897664, each region directly below the one before.
  FTransLockByte = FFileLockByte - FFileLockRange;
  FTransLockRange = 4096;
  // Read, write and transaction-write share one base, so that a table's write region is exactly
  // the span in which its readers lock their bytes.
  FReadLockByte = FTransLockByte - FTransLockRange;
  FReadLockRange = 65535;
  FWriteLockByte = FReadLockByte;
  FWriteLockRange = 65535;
  FTransWriteLockByte = FReadLockByte;
  FTransWriteLockRange = FTransLockRange * FWriteLockRange;
  FRecordLockByte = FFileLockByte;
  FRecordLockRange = FMaximumNumRecords;
  // The semaphore region starts one record range below the record base: normal profile 4294967295
  // - 200000000 = 4094967295.
  FSemaphoreLockByte = FRecordLockByte - FRecordLockRange;
  FSemaphoreLockRange = 1024;
}

// ---- Settings

TMD5Digest TDataEngine::StandardSignatureDigest() {
  static const uint8_t kBytes[16] = {0x8A, 0xBE, 0x8E, 0x59, 0x23, 0x64, 0xCB, 0x40,
                                     0x3D, 0x71, 0xD2, 0xE3, 0xBC, 0x64, 0xD0, 0x01};
  return TMD5Digest::FromBytes(kBytes);
}

void TDataEngine::SetSignature(const AnsiString& Value) {
  FSignature = Value;
  // An empty value restores the standard digest rather than hashing the empty text, so an empty
  // Signature() and the standard SignatureDigest() always go together.
  FSignatureDigest = Value.empty() ? StandardSignatureDigest() : MD5Digest(Value);
}

AnsiString TDataEngine::VersionToStr(uint8_t VersionByte) {
  static const char* const kVersions[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  // ValidVersion accepts 0 to 6, exactly the seven entries, so the index stays in bounds; for
  // example 4 gives "2.00" and 7 gives an empty string.
  return ValidVersion(VersionByte) ? kVersions[VersionByte] : "";
}

// ---- Locales

bool TDataEngine::IsValidLocale(int32_t LocaleID) const {
  // The standard identifier is accepted without asking the system; any other must be positive
  // before the cast, so a negative value never reaches it as a huge unsigned one.
  return LocaleID == kAnsiStandardLocaleID ||
         (LocaleID > 0 && platform::IsValidLocale(static_cast<uint32_t>(LocaleID)));
}

namespace {

// The engine's locales: the list once it is built, "ANSI Standard" alone before that.
template <typename Fn>
void ForEachLocale(const std::vector<std::unique_ptr<TDataLocale>>& list,
                   const TDataLocale& fallback, Fn fn) {
  if (list.empty()) {
    fn(fallback);
    return;
  }
  for (const auto& locale : list) {
    if (!fn(*locale)) return;
  }
}

}  // namespace

bool TDataEngine::IsValidLocaleConstant(const AnsiString& LocaleConstant) const {
  platform::CriticalSectionGuard guard(FLocaleSection);
  bool found = false;
  ForEachLocale(FLocaleList, FAnsiStandardLocale, [&](const TDataLocale& l) {
    // found is rewritten for each locale and returning !found stops the walk at the first
    // case-insensitive match, so the result is true exactly when one matched.
    found = platform::CompareTextUserDefault(l.Name(), LocaleConstant) == 0;
    return !found;
  });
  return found;
}

int32_t TDataEngine::ConvertLocaleConstantToID(const AnsiString& LocaleConstant) const {
  platform::CriticalSectionGuard guard(FLocaleSection);
  // Stays the standard identifier when no name matches; with repeated names the first matching
  // locale wins.
  int32_t id = kAnsiStandardLocaleID;
  ForEachLocale(FLocaleList, FAnsiStandardLocale, [&](const TDataLocale& l) {
    if (platform::CompareTextUserDefault(l.Name(), LocaleConstant) != 0) return true;
    id = l.ID();
    return false;
  });
  return id;
}

AnsiString TDataEngine::ConvertIDToLocaleConstant(int32_t LocaleID) const {
  platform::CriticalSectionGuard guard(FLocaleSection);
  AnsiString name;
  ForEachLocale(FLocaleList, FAnsiStandardLocale, [&](const TDataLocale& l) {
    if (l.ID() != LocaleID) return true;
    name = l.Name();
    return false;
  });
  return name;
}

void TDataEngine::GetLocaleNames(std::vector<std::pair<AnsiString, int32_t>>* List) const {
  platform::CriticalSectionGuard guard(FLocaleSection);
  List->clear();
  ForEachLocale(FLocaleList, FAnsiStandardLocale, [&](const TDataLocale& l) {
    List->emplace_back(l.Name(), l.ID());
    return true;
  });
}

TDataLocale* TDataEngine::GetLocaleCharMap(int32_t LocaleID) {
  platform::CriticalSectionGuard guard(FLocaleSection);
  if (FLocaleList.empty()) return &FAnsiStandardLocale;
  for (const auto& locale : FLocaleList) {
    if (locale->ID() == LocaleID) return locale.get();
  }
  // An unknown identifier gets the first list entry, not FAnsiStandardLocale; either way the
  // pointer stays valid until Reset clears the list.
  return FLocaleList.front().get();
}

// ---- Errors

uint16_t TDataEngine::MapOSError(int OSErrorNumber) {
  // Several OS codes fold into one engine code, and any code not listed gives KURA_OSUNKNOWN.
  switch (OSErrorNumber) {
    case platform::kErrorFileNotFound:
    case platform::kErrorPathNotFound:
      return KURA_OSENOENT;
    case platform::kErrorTooManyOpenFiles:
      return KURA_OSEMFILE;
    case platform::kErrorAccessDenied:
    case platform::kErrorSharingViolation:
    case platform::kErrorNetworkAccessDenied:
    case platform::kErrorAlreadyExists:
      return KURA_OSEACCES;
    case platform::kErrorInvalidHandle:
      return KURA_OSEBADF;
    case platform::kErrorNotEnoughMemory:
    case platform::kErrorOutOfMemory:
      return KURA_OSENOMEM;
    case platform::kErrorInvalidDrive:
      return KURA_OSENODEV;
    case platform::kErrorNotSameDevice:
      return KURA_OSENOTSAM;
    default:
      return KURA_OSUNKNOWN;
  }
}

int32_t TDataEngine::OSError() {
  // The OS number is taken first and kept as pending under the error section; RaiseError copies it
  // into LastOSErrorNumber and clears it.
  int os_error = platform::LastOsError();
  platform::CriticalSectionGuard guard(FErrorSection);
  FOSErrorNumber = os_error;
  return MapOSError(os_error);
}

void TDataEngine::SetPendingSocketError(int32_t value) {
  platform::CriticalSectionGuard guard(FErrorSection);
  FSocketErrorNumber = value;
}

void TDataEngine::ClearLastError() {
  FLastErrorNumber = 0;
  FLastOSErrorNumber = 0;
  FLastSocketErrorNumber = 0;
  FLastErrorRemoteName.clear();
  FLastErrorUserName.clear();
  FLastErrorDatabaseName.clear();
  FLastErrorTableName.clear();
  FLastErrorFieldName.clear();
  FLastErrorIndexName.clear();
  FLastErrorMessage.clear();
  FLastErrorProcedureName.clear();
  FLastErrorEventName.clear();
  FLastErrorLine = 0;
  FLastErrorColumn = 0;
}

void TDataEngine::RaiseError(uint16_t ErrorCode, const AnsiString& ErrorRemoteName,
                             const AnsiString& ErrorUserName, const AnsiString& ErrorDatabaseName,
                             const AnsiString& ErrorTableName, const AnsiString& ErrorFieldName,
                             const AnsiString& ErrorIndexName, const AnsiString& ErrorMessage,
                             const AnsiString& ErrorProcedureName,
                             const AnsiString& ErrorScheduledEventName, int32_t ErrorLine,
                             int32_t ErrorColumn) {
  RaiseError(ErrorCode, TErrorContext{ErrorRemoteName, ErrorUserName, ErrorDatabaseName,
                                      ErrorTableName, ErrorFieldName, ErrorIndexName,
                                      ErrorMessage, ErrorProcedureName, ErrorScheduledEventName,
                                      ErrorLine, ErrorColumn});
}

void TDataEngine::RaiseError(uint16_t ErrorCode, const TErrorContext& context) {
  // The section is left when the exception unwinds past the guard, after the exception has
  // copied the details.
  platform::CriticalSectionGuard guard(FErrorSection);
  ClearLastError();
  FLastErrorNumber = ErrorCode;
  FLastOSErrorNumber = FOSErrorNumber;
  FLastSocketErrorNumber = FSocketErrorNumber;
  FLastErrorRemoteName = context.remote_name;
  FLastErrorUserName = context.user_name;
  FLastErrorDatabaseName = context.database_name;
  FLastErrorTableName = context.table_name;
  FLastErrorFieldName = context.field_name;
  FLastErrorIndexName = context.index_name;
  FLastErrorMessage = context.message;
  FLastErrorProcedureName = context.procedure_name;
  FLastErrorEventName = context.event_name;
  FLastErrorLine = context.line;
  FLastErrorColumn = context.column;
  // The pending OS and socket numbers are consumed: they attach to this error only, and a later
  // RaiseError without a new OSError carries 0.
  FOSErrorNumber = 0;
  FSocketErrorNumber = 0;
  throw EKuraEngineError(*this, ErrorCode);
}

TErrorContext TDataEngine::LastErrorContext() const {
  platform::CriticalSectionGuard guard(FErrorSection);
  return TErrorContext{FLastErrorRemoteName, FLastErrorUserName,  FLastErrorDatabaseName,
                       FLastErrorTableName,  FLastErrorFieldName, FLastErrorIndexName,
                       FLastErrorMessage,    FLastErrorProcedureName, FLastErrorEventName,
                       FLastErrorLine,       FLastErrorColumn};
}

AnsiString TDataEngine::GetErrorString(uint16_t ErrorCode) const {
  platform::CriticalSectionGuard guard(FErrorSection);
  // CutErrorText trims the formatted message; the OS number used is the last error's, not the
  // pending one.
  return CutErrorText(FormatErrorMessage(ErrorCode, LastErrorContext(), FLastOSErrorNumber));
}

AnsiString TDataEngine::TranslateErrorConstant(uint16_t Value) {
  const TErrorTableEntry* entry = FindErrorTableEntry(Value);
  return entry != nullptr ? entry->constant : "";
}

uint16_t TDataEngine::ConvertExceptionToCode(const std::exception& E) {
  if (const auto* engine_error = dynamic_cast<const EKuraEngineError*>(&E)) {
    return engine_error->ErrorCode();
  }
  return KURA_OSUNKNOWN;
}

uint16_t TDataEngine::ConvertExceptionToCode(const std::exception_ptr& E) {
  // A null pointer means no exception at all and gives KURA_NONE; otherwise the exception is
  // rethrown only to match its type, and the rethrow never escapes.
  if (!E) return KURA_NONE;
  try {
    std::rethrow_exception(E);
  } catch (const EKuraEngineError& engine_error) {
    return engine_error.ErrorCode();
  } catch (...) {
    return KURA_OSUNKNOWN;
  }
}

// ---- Cipher

std::shared_ptr<TCryptoContext> TDataEngine::CryptoInit(const uint8_t* Key, size_t KeyLen) {
  if (FCryptoInitHook) {
    // A hook that returns null falls back to the built-in Blowfish context, as does having no
    // hook.
    if (auto context = FCryptoInitHook(Key, KeyLen)) return context;
  }
  return std::make_shared<TBlowfishCbcContext>(Key, KeyLen);
}

void TDataEngine::Encrypt(TCryptoContext& Data, void* Buffer, size_t BufferSize) {
  ProcessUnit(Data, Buffer, BufferSize, [&](uint8_t* block) { EncryptBlock(Data, block); });
}

void TDataEngine::Decrypt(TCryptoContext& Data, void* Buffer, size_t BufferSize) {
  ProcessUnit(Data, Buffer, BufferSize, [&](uint8_t* block) { DecryptBlock(Data, block); });
}

// ---- Compression

void TDataEngine::Compress(const uint8_t* InBuffer, size_t InBytes, int Level,
                           std::vector<uint8_t>* OutBuffer) {
  if (!FCompressHook) {
    if (!ZlibCompress(InBuffer, InBytes, Level, OutBuffer)) RaiseError(KURA_COMPRESS);
    return;
  }
  try {
    FCompressHook(InBuffer, InBytes, Level, OutBuffer);
  } catch (const std::exception& e) {
    RaiseError(KURA_COMPRESS, {.message = e.what()});
  } catch (...) {
    RaiseError(KURA_COMPRESS);
  }
}

void TDataEngine::Decompress(const uint8_t* InBuffer, size_t InBytes,
                             std::vector<uint8_t>* OutBuffer, size_t MaxOutBytes) {
  if (!FDecompressHook) {
    // The limit goes to the zlib codec; a false return, whatever its cause, raises
    // KURA_UNCOMPRESS.
    if (!ZlibDecompress(InBuffer, InBytes, OutBuffer, MaxOutBytes)) RaiseError(KURA_UNCOMPRESS);
    return;
  }
  try {
    FDecompressHook(InBuffer, InBytes, OutBuffer);
  } catch (const std::exception& e) {
    RaiseError(KURA_UNCOMPRESS, {.message = e.what()});
  } catch (...) {
    RaiseError(KURA_UNCOMPRESS);
  }
  // The hook gets no limit, so its output is checked afterwards: with MaxOutBytes 1000, a
  // 1001-byte result raises KURA_UNCOMPRESS although the hook succeeded.
  if (OutBuffer->size() > MaxOutBytes) RaiseError(KURA_UNCOMPRESS);
}

// ---- Custom functions

void TDataEngine::LoadFunctionDefinitions() {
  // Cleared first, so no hook, a throwing hook or an empty answer all leave zero definitions
  // rather than the previous list.
  FFunctionDefinitions.clear();
  if (!FGetCustomFunctionsHook) return;
  try {
    FFunctionDefinitions = FGetCustomFunctionsHook();
  } catch (...) {
    FFunctionDefinitions.clear();
  }
  // Truncation keeps the first 1023 entries, which also keeps FunctionCount's uint16_t cast exact.
  if (FFunctionDefinitions.size() > kMaxFunctionDefinitions) {
    FFunctionDefinitions.resize(kMaxFunctionDefinitions);
  }
}

const TDataEngine::TFunctionDefinition* TDataEngine::GetFunctionDefinitionByPos(
    int FunctionIndex) const {
  // The range test runs on the signed value before the cast, so 0 and negatives are rejected; with
  // three definitions, 3 gives element 2 and 4 gives null.
  if (FunctionIndex < 1 || static_cast<size_t>(FunctionIndex) > FFunctionDefinitions.size()) {
    return nullptr;
  }
  return &FFunctionDefinitions[static_cast<size_t>(FunctionIndex - 1)];
}

const TDataEngine::TFunctionDefinition* TDataEngine::GetFunctionDefinitionByName(
    const AnsiString& NameOfFunction) const {
  // Both sides are upper-cased with AnsiUpperCase for the comparison; with duplicate names the
  // first listed wins.
  const AnsiString wanted = platform::AnsiUpperCase(NameOfFunction);
  for (const TFunctionDefinition& definition : FFunctionDefinitions) {
    if (platform::AnsiUpperCase(definition.Name) == wanted) return &definition;
  }
  return nullptr;
}

bool TDataEngine::CustomFunction(const AnsiString& Name, const std::vector<AnsiString>& Arguments,
                                 AnsiString* Result) {
  if (!FCustomFunctionHook || GetFunctionDefinitionByName(Name) == nullptr) return false;
  // The hook receives the name as the host listed it, not the caller's spelling: "upper" reaches
  // it as "Upper" if that is the listed form.
  return FCustomFunctionHook(GetFunctionDefinitionByName(Name)->Name, Arguments, Result);
}

// ---- Full-text indexes

AnsiString TDataEngine::TextIndexFilter(const AnsiString& TableName, const AnsiString& FieldName,
                                        const AnsiString& Text) {
  if (!FTextIndexFilterHook) return Text;
  try {
    return FTextIndexFilterHook(TableName, FieldName, Text);
  } catch (...) {
    // A throwing hook is treated as no hook: the text is indexed unchanged, and likewise a
    // throwing token filter lets the word be indexed.
    return Text;
  }
}

bool TDataEngine::TextIndexTokenFilter(const AnsiString& TableName, const AnsiString& FieldName,
                                       const AnsiString& TextIndexToken) {
  if (!FTextIndexTokenFilterHook) return true;
  try {
    return FTextIndexTokenFilterHook(TableName, FieldName, TextIndexToken);
  } catch (...) {
    return true;
  }
}

void TDataEngine::Trigger(int TriggerType, TDataSession* Session, TDataDirectory* Directory,
                          TDataCursor* Cursor, int32_t RecordNumber,
                          const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer) {
  if (!FTriggerHook) return;
  FTriggerHook(TriggerType, Session, Directory, Cursor, RecordNumber, RecordBuffer,
               OldRecordBuffer);
}

TDataEngine::TErrorResponse TDataEngine::Error(int ErrorType, TDataSession* Session,
                                               TDataDirectory* Directory, TDataCursor* Cursor,
                                               int32_t RecordNumber,
                                               const uint8_t* RecordBuffer,
                                               std::exception_ptr E) {
  if (!FErrorHook) return erFail;
  return FErrorHook(ErrorType, Session, Directory, Cursor, RecordNumber, RecordBuffer, E);
}

void TDataEngine::BuildWordList(const AnsiString& TableName, const AnsiString& FieldName,
                                const char* WordBuffer, size_t WordBufferSize,
                                TWordList* WordList, const TCharSet& SpaceChars,
                                const TCharSet& IncludeChars, bool Occurrences,
                                bool PartialWords) {
  // Left empty without a token hook, so SplitWords receives an empty function instead of a filter
  // that would answer true for every word.
  std::function<bool(const AnsiString&)> include;
  if (FTextIndexTokenFilterHook) {
    include = [&](const AnsiString& word) {
      return TextIndexTokenFilter(TableName, FieldName, word);
    };
  }
  SplitWords(WordBuffer, WordBufferSize, SpaceChars, IncludeChars, Occurrences, PartialWords,
             include, WordList);
}

void TDataEngine::AdoptSession(std::unique_ptr<TEngineSessionBase> Session) {
  platform::CriticalSectionGuard guard(FDataSessionSection);
  FDataSessionList.push_back(std::move(Session));
}

std::unique_ptr<TEngineSessionBase> TDataEngine::ReleaseSession(const TEngineSessionBase* Session) {
  std::unique_ptr<TEngineSessionBase> released;
  if (Session == nullptr) return released;
  platform::CriticalSectionGuard guard(FDataSessionSection);
  for (auto it = FDataSessionList.begin(); it != FDataSessionList.end(); ++it) {
    if (it->get() == Session) {
      // Ownership moves out of the list before erase, so the session is not destroyed here but
      // when the caller drops the result, after the section is left.
      released = std::move(*it);
      FDataSessionList.erase(it);
      break;
    }
  }
  return released;
}

size_t TDataEngine::DataSessionCount() const {
  platform::CriticalSectionGuard guard(FDataSessionSection);
  return FDataSessionList.size();
}

}  // namespace kura
