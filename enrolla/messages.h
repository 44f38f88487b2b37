// Enrolla's message boxes, shown through the process's message-box provider.
#pragma once

#include <string>

namespace enrolla {

// The program's title, the caption of its message boxes.
inline constexpr char16_t kProgramTitle[] = u"Enrolla";

// An information box with an OK button.
void ShowMessage(const std::u16string& text);
// An error box with an OK button, for failures that end an operation.
void ShowError(const std::u16string& text);

}  // namespace enrolla
