/*
 * Builds the plug-in in a fixed order, each step needing the one before: the component from the
 * factory, then the host context it is initialised with, then the controller the initialised
 * component names, then the connection, then the state transfer. When open gives up, the
 * half-built object is destroyed, so the destructor must undo whatever prefix of these steps ran;
 * the two initialised flags record how far it got.
 */
#include "host/HostedPlugin.h"

#include "host/ClassCreation.h"

#include "public.sdk/source/common/memorystream.h"

#include <cstring>
#include <utility>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

std::unique_ptr<HostedPlugin> HostedPlugin::open(const std::string& bundlePath, std::string& error)
{
    return open(bundlePath, error, MessageTap::Observer());
}

bool HostedPlugin::connectObjects(MessageTap::Observer observer)
{
    // Without an observer the objects are joined through link and tap stays unused; with one, the
    // observer is installed before connecting so that no message passes unseen.
    if (!observer) return link.connect(componentPtr, controllerPtr);
    tap.setObserver(std::move(observer));
    return tap.connect(componentPtr, controllerPtr);
}

std::unique_ptr<HostedPlugin> HostedPlugin::open(const std::string& bundlePath, std::string& error,
                                                 MessageTap::Observer observer)
{
    std::unique_ptr<HostedPlugin> plugin(new HostedPlugin);
    plugin->module = PluginModule::load(bundlePath, error);
    if (!plugin->module) return nullptr;
    IPluginFactory* factory = plugin->module->factory();

    PClassInfo processorClass;
    if (!findClassByCategory(factory, kVstAudioEffectClass, processorClass)) {
        error = "the module lists no audio processor class";
        return nullptr;
    }
    std::memcpy(plugin->processorId, processorClass.cid, sizeof(TUID));
    plugin->componentPtr = createByClassId<IComponent>(factory, processorClass.cid, error);
    if (!plugin->componentPtr) {
        error = "processor: " + error;
        return nullptr;
    }
    plugin->processorPtr = FUnknownPtr<IAudioProcessor>(plugin->componentPtr);
    if (!plugin->processorPtr) {
        error = "the processor does not answer IAudioProcessor";
        return nullptr;
    }

    plugin->host = std::make_unique<HostApplication>();
    // The same host context goes to both objects; host owns it and must outlive both, which the
    // destructor's order ensures.
    if (plugin->componentPtr->initialize(static_cast<IHostApplication*>(plugin->host.get())) != kResultOk) {
        error = "the processor refused initialize";
        return nullptr;
    }
    // Set only after initialize succeeded, so a refused initialize is never answered with
    // terminate.
    plugin->componentInitialized = true;

    TUID controllerId;
    if (plugin->componentPtr->getControllerClassId(controllerId) != kResultOk) {
        error = "the processor names no controller class";
        return nullptr;
    }
    plugin->controllerPtr = createByClassId<IEditController>(factory, controllerId, error);
    if (!plugin->controllerPtr) {
        error = "controller: " + error;
        return nullptr;
    }
    if (plugin->controllerPtr->initialize(static_cast<IHostApplication*>(plugin->host.get())) != kResultOk) {
        error = "the controller refused initialize";
        return nullptr;
    }
    plugin->controllerInitialized = true;

    // Connecting after both initialize calls and before the state transfer means any message sent
    // while the controller takes the state already has a peer.
    if (!plugin->connectObjects(std::move(observer))) {
        error = "processor and controller could not be connected";
        return nullptr;
    }
    const tresult state = plugin->transferState();
    if (state != kResultOk) {
        error = "the processor's state could not be handed to the controller (result " +
                std::to_string(state) + ")";
        return nullptr;
    }
    return plugin;
}

tresult HostedPlugin::transferState()
{
    if (!componentPtr || !controllerPtr) return kNotInitialized;
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    const tresult saved = componentPtr->getState(stream);
    if (saved != kResultOk) return saved;
    // getState leaves the stream position at its end; without rewinding, setComponentState would
    // read from there and find no data.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return controllerPtr->setComponentState(stream);
}

HostedPlugin::~HostedPlugin()
{
    // Connections go first, while both objects are still initialised; the controller is terminated
    // before the component, and every reference is dropped before the host context is deleted and
    // the module, which holds their code, is unloaded.
    link.disconnect();
    tap.disconnect();
    if (controllerPtr && controllerInitialized) controllerPtr->terminate();
    if (componentPtr && componentInitialized) componentPtr->terminate();
    controllerPtr = nullptr;
    processorPtr = nullptr;
    componentPtr = nullptr;
    host = nullptr;
    module.reset();
}

} // namespace Larkvane
