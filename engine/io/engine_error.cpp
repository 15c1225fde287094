/*
 * Builds the engine's exception. The what() text is formatted from the error code and its message,
 * and the failure details are copied field by field from an error context. The engine-based
 * constructor reads the message text and the engine's last-error fields, then delegates to the
 * explicit constructor.
 */
#include "engine/io/engine_error.h"

#include <string>

#include "engine/io/data_engine.h"
#include "engine/io/error_table.h"

namespace kura {

// Code 100 with the text "x" gives "Kura Engine Error # 100 x". The code is written in decimal,
// and CutErrorText shortens the text before it is appended.
AnsiString EKuraEngineError::FormatMessage(uint16_t code, const AnsiString& text) {
  return "Kura Engine Error # " + std::to_string(code) + " " + CutErrorText(text);
}

// The engine's last-error state is read at the moment of construction, so a later error recorded
// on the engine does not change this exception.
EKuraEngineError::EKuraEngineError(const TDataEngine& engine, uint16_t code)
    : EKuraEngineError(code, engine.GetErrorString(code), engine.LastErrorContext(),
                       engine.LastOSErrorNumber(), engine.LastSocketErrorNumber()) {}

EKuraEngineError::EKuraEngineError(uint16_t code, const AnsiString& text,
                                   const TErrorContext& context, int32_t os_error_code,
                                   int32_t socket_error_code)
    : EDatabaseError(FormatMessage(code, text)),
      FErrorCode(code),
      FOSErrorCode(os_error_code),
      FSocketErrorCode(socket_error_code),
      FErrorRemoteName(context.remote_name),
      FErrorUserName(context.user_name),
      FErrorDatabaseName(context.database_name),
      FErrorTableName(context.table_name),
      FErrorFieldName(context.field_name),
      FErrorIndexName(context.index_name),
      FErrorMessage(context.message),
      FErrorProcedureName(context.procedure_name),
      FErrorEventName(context.event_name),
      FErrorLine(context.line),
      FErrorColumn(context.column) {}

}  // namespace kura
