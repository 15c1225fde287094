// Internal to platform/: the byte tables of a code page and the code pages of this process.
//
// Each system builds the tables of a code page its own way; everything that works on bytes alone
// (lead bytes, the length of a character, upper and lower case) and the choice of the active
// code page are the same on every system (ansi_text.cpp) and use only these tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace platform::internal {

// Computed once per code page and never changed afterwards, so that a reference taken by one
// thread stays valid while another switches the active code page. A system's own tables derive
// from this.
struct CodePageTables {
  CodePageTables();
  virtual ~CodePageTables() = default;

  // Upper and lower case change only the ASCII letters, as in every double-byte code page.
  void MapAsciiCaseOnly();
  // Whether at least one byte is a lead byte.
  bool HasLeadBytes() const;

  int number = 0;
  bool double_byte = false;
  std::array<bool, 256> lead{};
  // Each byte's upper and lower case; the identity until set.
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
};

// Per system: the tables of one code page, null when the system does not have it or it is not a
// single- or double-byte code page.
std::unique_ptr<CodePageTables> BuildCodePage(int number);

// Per system: the code page the system keeps 8-bit text in, 0 when it has none of its own.
int SystemAnsiCodePage();

// The active code page: the one SetAnsiCodePage chose, else KURA_CODEPAGE when it names a usable
// code page, else the system's, else the Japanese one (932) the tool's users have.
const CodePageTables& ActiveCodePage();

}  // namespace platform::internal
