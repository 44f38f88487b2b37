// Browser versions: reading the version of an installed browser and comparing dotted versions.
#pragma once

#include <string>

#include "platform/types.h"

namespace lumiq::runtime {

// -1, 0 or 1 as a is lower than, equal to or higher than b, comparing the dotted numbers from the
// left (missing parts count as 0). False when either is not a dotted version.
bool CompareVersions(const std::string& a, const std::string& b, int* result);

// The version ("156.0.7258.154") of the browser executable, asked from the executable itself and
// remembered per path. HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when it is missing.
HRESULT ReadBrowserVersion(const std::string& executable, std::string* version);

// The version part of a product text such as "HeadlessChrome/156.0.7258.154".
std::string VersionFromProduct(const std::string& product);

}  // namespace lumiq::runtime
