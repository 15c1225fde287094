// Qt's runtime folder for programs started without XDG_RUNTIME_DIR (services, CI, a shell
// without a login session).
#pragma once

namespace sorami {

// Without XDG_RUNTIME_DIR Qt falls back to a folder of its own in the temporary folder and
// warns about it on every start. Making that fallback ours, with the owner-only rights Qt
// requires, keeps our programs quiet in normal use. Call before the QApplication is made; does
// nothing when the variable is set or no folder can be made.
void ProvideQtRuntimeFolder();

}  // namespace sorami
