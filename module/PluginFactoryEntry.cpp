// The module's exported factory entry: builds the class factory on first use
// and registers the processor and then the controller, and hands the
// controller the editor's factory.

#include "core/model/PluginIdentity.h"
#include "core/state/ClassIds.h"
#include "sdklayer/plugin/PluginFactory.h"

#include "pluginterfaces/base/ipluginbase.h"

#include "core/DialbenchController.h"
#include "core/EditorFactory.h"
#include "editor/EditorEntry.h"
#include "engine/DialbenchProcessor.h"

using namespace Steinberg;

namespace {

namespace Identity = Larkvane::PluginIdentity;

constexpr const char* kSdkVersion = "VST 3.7.2";

const PFactoryInfo& factoryInfo()
{
    static const PFactoryInfo info(Identity::kVendor, "", "", PFactoryInfo::kUnicode);
    return info;
}

const PClassInfo2& processorClass()
{
    static const PClassInfo2 info(Larkvane::ProcessorUID.toTUID(), PClassInfo::kManyInstances,
                                  "Audio Module Class", Identity::kProduct, 1, Identity::kSubcategories, "",
                                  Identity::kVersionText, kSdkVersion);
    return info;
}

const PClassInfo2& controllerClass()
{
    static const PClassInfo2 info(Larkvane::ControllerUID.toTUID(), PClassInfo::kManyInstances,
                                  "Component Controller Class", Identity::kControllerName, 0, "", "",
                                  Identity::kVersionText, kSdkVersion);
    return info;
}

} // namespace

// No exception leaves the entry point: a factory that cannot be built is null.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (Steinberg::gPluginFactory != nullptr) {
        Steinberg::gPluginFactory->addRef();
        return Steinberg::gPluginFactory;
    }
    try {
        Larkvane::setEditorFactory(Larkvane::createDialbenchEditor);
        auto* factory = new Steinberg::CPluginFactory(factoryInfo());
        Steinberg::gPluginFactory = factory;
        factory->registerClass(processorClass(), Larkvane::DialbenchProcessor::createInstance);
        factory->registerClass(controllerClass(), Larkvane::DialbenchController::createInstance);
        return factory;
    } catch (...) {
        if (Steinberg::gPluginFactory != nullptr) Steinberg::gPluginFactory->release();
        return nullptr;
    }
}
