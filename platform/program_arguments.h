// The command-line arguments of a program, in UTF-8 on every system.
#pragma once

#include <string>
#include <vector>

namespace platform {

// What main() receives is UTF-8 on POSIX but ANSI code page text on Windows, where a name the
// code page cannot hold arrives as "?" and a Japanese one in code page 932 bytes. This reads
// the arguments again from the system's own wide command line where there is one, so every
// program parses UTF-8 whatever the system. Use as
//   platform::TUtf8Arguments arguments(argc, argv);
//   argc = arguments.Count(); argv = arguments.Values();
class TUtf8Arguments {
 public:
  TUtf8Arguments(int argc, char** argv);
  TUtf8Arguments(const TUtf8Arguments&) = delete;
  TUtf8Arguments& operator=(const TUtf8Arguments&) = delete;

  int Count() const { return static_cast<int>(FArguments.size()); }
  // argv-style: Count() strings, then a null pointer; valid as long as this object.
  char** Values() { return FValues.data(); }

 private:
  std::vector<std::string> FArguments;
  std::vector<char*> FValues;
};

}  // namespace platform
