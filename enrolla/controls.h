// The two builds of the control that Enrolla manages, and what it knows of each: class id, file
// name and the machine's registry key of its installation. Every operation takes a class id; an id
// that is neither build's gets the V2 file name and no registry key.
#pragma once

#include <string>

#include "platform/types.h"

namespace enrolla {

enum class Build { V1, V2 };

// The version-1 control is not built here; its class id is the one the managed V1 build carries.
inline constexpr CLSID CLSID_LumiqV1 = MakeGuid("6B1F3E0A-52C4-4D7E-9A15-0C8E2F47B1D3");
extern const CLSID CLSID_LumiqV2;

// V1 for its class id, V2 for every other id.
Build BuildOf(REFCLSID clsid);
CLSID ClassIdOf(Build build);

// "Lumiq.ocx" or "Lumiq-2.0-x64.so".
std::u16string ControlFileName(REFCLSID clsid);
// "Software\Quenby Solutions\Lumiq" or "...\Lumiq2" under HKEY_LOCAL_MACHINE; empty for other ids.
std::u16string ControlRegistryKey(REFCLSID clsid);
// A string value of that key; empty when the key or the value is missing or the id has no key.
std::u16string ReadControlRegistryValue(REFCLSID clsid, std::u16string_view name);

}  // namespace enrolla
