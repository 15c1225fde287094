// v7tov8-import: the import of the read button without a window (app/import/import_command.h).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/dtm_sorami.h"
#include "app/import/error_message.h"
#include "app/import/import_command.h"
#include "dataset/kura_defaults.h"
#include "platform/ansi_text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/program_arguments.h"

int main(int argc, char** argv) {
  platform::TUtf8Arguments arguments(argc, argv);
  argc = arguments.Count();
  argv = arguments.Values();
  const platform::TUtf8ConsoleOutput utf8_console;
  try {
    // The engine and the default session live as long as the run, as in the window program.
    kura::TKuraDefaultComponents components;
    // The tables are opened through the data module's components, as the window opens them.
    sorami::TDtmSoramiImportOpener opener;
    sorami::TImportCommandContext context{
        .opener = opener,
        .out = std::cout,
        .err = std::cerr,
        .err_is_terminal = platform::IsStandardErrorTerminal(),
        // The folder the window uses when it is started without a directory.
        .default_directory =
            platform::AnsiToUtf8(platform::ProfileFolder() + sorami::kDefaultTableFolder),
        .add_password =
            [&components](const std::string& password) {
              components.Session().Open();
              components.Session().AddPassword(password);
            },
        .reading = sorami::TDateReading::FromSystem(),
        .now = platform::LocalNow()};
    return sorami::RunImportCommand(std::vector<std::string>(argv + 1, argv + argc), context);
  } catch (const std::exception& error) {
    std::cerr << sorami::ErrorMessageText(error) << "\n";
    return 1;
  }
}
