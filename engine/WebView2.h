// The engine's public interfaces as this system declares them: environment, controller, web view,
// settings, frames, cookies, profile, downloads, web resources, print settings, event arguments and
// the handler interfaces, with the engine's enumerations and the loader's entry points. The
// component in engine/ calls them; runtime/ and the test engine implement them.
#pragma once

#include "engine/webview2/base.h"
#include "engine/webview2/cookies.h"
#include "engine/webview2/environment.h"
#include "engine/webview2/eventargs.h"
#include "engine/webview2/frame.h"
#include "engine/webview2/handlers.h"
#include "engine/webview2/print.h"
#include "engine/webview2/profile.h"
#include "engine/webview2/resources.h"
#include "engine/webview2/webview.h"
