// The interface of the tiny in-process server that the activation tests register and load.
#pragma once

#include "platform/unknown.h"

inline constexpr CLSID CLSID_TestServerThing = MakeGuid("5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E51");

struct ITestThing : IUnknown {
  LUMIQ_IID("5E1F0C2A-7B3D-4C11-9A20-0F6B2D3C4E52");
  STDMETHOD(GetAnswer)(LONG* answer) = 0;
};
