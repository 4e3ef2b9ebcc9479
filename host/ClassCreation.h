#pragma once
// Finding classes in a factory and creating them by class ID, as a host does.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

#include <string>

namespace Larkvane {

// The first class of the given category ("Audio Module Class", ...).
bool findClassByCategory(Steinberg::IPluginFactory* factory, const char* category,
                         Steinberg::PClassInfo& info);

// Creates class cid and asks it for interface iid; null and an error text
// naming the class and the result on failure.
Steinberg::FUnknown* createByClassId(Steinberg::IPluginFactory* factory, const Steinberg::TUID cid,
                                     const Steinberg::TUID iid, std::string& error);

template <typename Interface>
Steinberg::IPtr<Interface> createByClassId(Steinberg::IPluginFactory* factory, const Steinberg::TUID cid,
                                           std::string& error)
{
    return Steinberg::owned(static_cast<Interface*>(createByClassId(factory, cid, Interface::iid, error)));
}

// The class ID in the usual 8-4-4-4-12 hexadecimal form.
std::string classIdText(const Steinberg::TUID cid);

} // namespace Larkvane
