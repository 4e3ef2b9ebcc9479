#pragma once
// Life cycle of the view layer inside a loaded module.

#include "VSTGUIBase.h"

#include <string>

namespace VSTGUI {

// The folder the text backend loads its fonts from. By default it is the
// "Resources/fonts" folder of the bundle that holds this code (found from
// the loaded module's path), or the KVX7_FONT_DIR environment variable when
// set. Call before the first text is drawn or measured.
void setFontFolder(const std::string& folder);
std::string getFontFolder();
// The folder of "<bundle>/Contents/Resources" for the loaded module; empty
// when the module is not inside a bundle.
std::string getBundleResourceFolder();

// Keeps one reference on object until shutdownViewFramework; for fonts and
// other shared objects that live as long as the module.
void keepUntilShutdown(CBaseObject* object);

// At module exit: releases what keepUntilShutdown holds, then the text
// backend (its private fontconfig configuration and font map). Drawing text
// afterwards starts the backend again.
void shutdownViewFramework();

} // namespace VSTGUI
