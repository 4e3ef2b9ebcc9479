/*
 * Implements the module's class factory. Classes are registered with a class info, a create
 * function and a context, stored in order, then listed by index and built by class ID. The factory
 * counts its own references atomically, starting at one, and deletes itself at zero. It clears the
 * global pointer when that points here. createInstance is the only method run through hostCall;
 * the listing methods check only their arguments.
 */
#include "sdklayer/plugin/PluginFactory.h"

#include "sdklayer/plugin/HostCallGuard.h"

#include <cstring>

using Larkvane::hostCall;
using Larkvane::hostCallOr;

namespace Steinberg {

CPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo(info) {}

CPluginFactory::~CPluginFactory()
{
    // The global is cleared only when it refers to this factory, so a different factory stored
    // there is left alone.
    if (gPluginFactory == this) gPluginFactory = nullptr;
}

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context)
{
    if (create == nullptr) return false;
    // Duplicate class IDs are not rejected; createInstance builds the first matching entry.
    classes.push_back(ClassEntry{info, create, context});
    return true;
}

bool CPluginFactory::isRegistered(const TUID cid) const
{
    for (const ClassEntry& entry : classes)
        if (FUnknownPrivate::iidEqual(entry.info.cid, cid)) return true;
    return false;
}

const CPluginFactory::ClassEntry* CPluginFactory::entryAt(int32 index) const
{
    // Shared bounds check for the three class-info getters: a negative or too-large index gives
    // null.
    if (index < 0 || static_cast<size_t>(index) >= classes.size()) return nullptr;
    return &classes[static_cast<size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
        // Each accepted ID hands out the IPluginFactory3 pointer, which also serves the interfaces
        // it derives from. The added reference belongs to the caller.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// Relaxed order suffices for adding a reference. release uses acquire-release, so the thread that
// deletes sees every earlier write.
uint32 PLUGIN_API CPluginFactory::addRef() { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 PLUGIN_API CPluginFactory::release()
{
    const uint32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // After delete this the object must not be touched, so only the local count is returned.
    if (left == 0) delete this;
    return left;
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (info == nullptr) return kInvalidArgument;
    std::memcpy(info, &factoryInfo, sizeof(PFactoryInfo));
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return static_cast<int32>(classes.size()); }

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassEntry* entry = entryAt(index);
    if (info == nullptr || entry == nullptr) return kInvalidArgument;
    *info = PClassInfo(entry->info.cid, entry->info.cardinality, entry->info.category, entry->info.name);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassEntry* entry = entryAt(index);
    if (info == nullptr || entry == nullptr) return kInvalidArgument;
    std::memcpy(info, &entry->info, sizeof(PClassInfo2));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassEntry* entry = entryAt(index);
    if (info == nullptr || entry == nullptr) return kInvalidArgument;
    *info = PClassInfoW();
    // The stored PClassInfo2's ASCII strings are converted into the cleared wide-string info.
    info->fromAscii(entry->info);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    return hostCall([&]() -> tresult {
        // Once the output pointer is known to be valid, it is set to null before the other checks,
        // so each failure below leaves it null.
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr) return kInvalidArgument;
        for (const ClassEntry& entry : classes) {
            if (!FUnknownPrivate::iidEqual(entry.info.cid, cid)) continue;
            // No exception leaves the factory: a class that cannot be built is
            // reported as out of memory.
            FUnknown* instance = nullptr;
            // Catching here reports kOutOfMemory instead of the outer guard's kInternalError.
            try {
                instance = entry.create(entry.context);
            } catch (...) {
                return kOutOfMemory;
            }
            if (instance == nullptr) return kOutOfMemory;
            // The caller gets its own reference through the interface it asked
            // for; ours goes in either case.
            const tresult result = instance->queryInterface(iid, obj);
            // Once queryInterface has run, the creation reference is dropped. On success the
            // caller's reference remains; on failure the instance loses its last reference.
            instance->release();
            // A success code with a null output is also treated as no interface.
            if (result != kResultOk || *obj == nullptr) {
                *obj = nullptr;
                return kNoInterface;
            }
            return kResultOk;
        }
        // An unknown class ID answers kNoInterface.
        return kNoInterface;
    });
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* /*context*/) { return kResultOk; }

} // namespace Steinberg
