// Named options of the shared table and its directory, in place of rows of booleans.
//
// Callers name what they set with designated initialisers, e.g.
// `FlushBuffers({.ForceDataHeader = true})`; every field left out is false.
#pragma once

namespace kura {

// How a table is opened through its directory (TDataDirectory::OpenDataTable).
struct TTableOpenOptions {
  bool Exclusive = false;
  bool Temporary = false;
  // A client open is one with ResultSet == SourceTable; it counts a client use.
  bool ResultSet = false;
  bool SourceTable = false;
  // The engine's own open: it returns an already open table as it is and counts no use.
  bool SystemOpen = false;
  // Verifies the headers as a checked open does.
  bool HeaderChecks = false;
};

// How a use of a table is given back (TDataDirectory::CloseDataTable); the last three fields
// repeat those of the open that is being closed.
struct TTableCloseOptions {
  bool FreeIfTemporary = false;
  bool ResultSet = false;
  bool SourceTable = false;
  bool SystemOpen = false;
};

// The mode a table object is made with.
struct TTableMode {
  bool Exclusive = false;
  bool Temporary = false;
  bool ReadOnly = false;
};

// What TDataTable::FlushBuffers does besides writing the dirty buffers and changed headers.
struct TFlushOptions {
  bool AdjustBuffers = false;     // resizes the caches afterwards
  bool ForceDataHeader = false;   // writes the header even when nothing changed
  bool ForceIndexHeader = false;
  bool ForceOSFlush = false;      // asks the OS to write its buffers of the files that changed
  bool ForceBlobHeader = false;
};

// What TDataTable::FreeBuffers does besides discarding every cached buffer.
struct TFreeBuffersOptions {
  bool AdjustBuffers = false;  // resizes the caches
  bool ReadHeaders = false;    // rereads the data, index and BLOB headers
  bool ReadIndexes = false;    // rereads the index definitions
};

}  // namespace kura
