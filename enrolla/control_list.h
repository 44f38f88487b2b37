// The names of every class the machine registers in the ActiveX control category.
#pragma once

#include <string>
#include <vector>

namespace enrolla {

// Appends the full user type name of each class that implements the control category, in the
// order the category manager gives them; classes without a name are left out and equal names stay.
// Throws OleError when the category manager cannot be created or asked.
void ListRegisteredControls(std::vector<std::u16string>& list);

// Sorts without regard to case in the user's locale; equal names keep their places.
void SortNames(std::vector<std::u16string>& names);

}  // namespace enrolla
