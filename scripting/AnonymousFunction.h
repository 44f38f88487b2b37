// The generated script of an anonymous function call: the host's function expression wrapped in a
// result object whose data is the function's return value, with the host's parameters passed both
// as call arguments and (for handing them back) in the params member.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole.h"

namespace lumiq::scripting {

// The type tag the anonymous-function script puts into its result.
inline constexpr std::u16string_view kAnonymousFunctionTag = u"anonymous-function";

// The call arguments for a VARIANT array (any lower bound; anything else means no parameters):
// each element as a script literal, joined by single commas. An element without a value (empty, or
// the missing-argument error) is undefined; arrays, objects and other types without a literal are
// null.
std::u16string ParamsToArgumentList(const VARIANT& params);

// One element as a script literal (undefined or null for the types without one, as above).
std::u16string ParamToArgument(const VARIANT& element);

// The whole script that calls script (a function expression, inserted unchanged) with params and
// returns the result object tagged "anonymous-function".
std::u16string BuildAnonymousFunctionScript(LONG id, const VARIANT& params, std::u16string_view script,
                                            bool returnParams);

}  // namespace lumiq::scripting
