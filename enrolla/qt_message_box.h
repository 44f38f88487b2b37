// Message boxes of the platform layer shown as Qt message boxes, for the Enrolla program.
#pragma once

namespace enrolla {

// Installs the Qt provider for the whole process; needs a QApplication.
void InstallQtMessageBoxes();

}  // namespace enrolla
