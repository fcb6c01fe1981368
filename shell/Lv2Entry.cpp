// The LV2 entry points of the plug-in: JUCE's LV2 client, with the parameters' control ports
// (shell/Lv2ControlPorts.h) added behind its own ports. Compiled into the LV2 target only;
// the client's own entry points are compiled there under the names declared below.
//
// The host's handles stay the client's own (its UI reaches the plug-in through the
// instance-access feature, and its state interface through the same handle): what belongs to
// an instance here is found by that handle.

#include "shell/Lv2ControlPorts.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>

extern "C" const LV2_Descriptor* qelta_juce_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* qelta_juce_lv2ui_descriptor (uint32_t index);

namespace Quorvex::Lv2Entry
{
namespace
{
    const LV2_Descriptor& client() { return *qelta_juce_lv2_descriptor (0); }
    const LV2UI_Descriptor& clientUi() { return *qelta_juce_lv2ui_descriptor (0); }

    /** What the entry keeps of an instance beside the client's. */
    struct Extras
    {
        std::unique_ptr<Lv2ControlPorts> ports;

        // The client's notification output, and what it writes there that no host can use: a
        // patch:Set of a parameter it reports changed (the parameters are no patch
        // properties here, and a host that reads the message (Ardour) warns of each).
        int notifyPort = -1;
        LV2_Atom_Sequence* notify = nullptr;
        LV2_URID sequence = 0, object = 0, blank = 0, patchSet = 0;

        // The client's free-wheeling port: the host renders offline while it is on.
        int freeWheelingPort = -1;
        const float* freeWheeling = nullptr;

        bool isOffline() const noexcept { return freeWheeling != nullptr && *freeWheeling > 0.5f; }
    };

    /** The live instances, by the client's handle. A fixed table of atomics: the audio thread
        finds its instance without a lock. */
    struct Instance
    {
        std::atomic<LV2_Handle> handle { nullptr };
        std::atomic<Extras*> extras { nullptr };
    };

    std::array<Instance, 256> instances;

    Extras* extrasOf (LV2_Handle handle) noexcept
    {
        if (handle != nullptr)
            for (auto& instance : instances)
                if (instance.handle.load() == handle)
                    return instance.extras.load();

        return nullptr;
    }

    Lv2ControlPorts* portsOf (LV2_Handle handle) noexcept
    {
        auto* extras = extrasOf (handle);
        return extras != nullptr ? extras->ports.get() : nullptr;
    }

    LV2_URID mapUri (const LV2_Feature* const* features, const char* uri)
    {
        if (features != nullptr)
            for (auto* const* feature = features; *feature != nullptr; ++feature)
                if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0 && (*feature)->data != nullptr)
                    if (auto* map = static_cast<const LV2_URID_Map*> ((*feature)->data))
                        return map->map (map->handle, uri);

        return 0;
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
    {
        Lv2ControlPorts::takeCreatedProcessor();
        auto* handle = client().instantiate (&client(), rate, bundle, features);
        auto* processor = Lv2ControlPorts::takeCreatedProcessor();

        if (handle == nullptr || processor == nullptr)
            return handle;

        auto extras = std::make_unique<Extras>();
        extras->ports = std::make_unique<Lv2ControlPorts> (*processor);

        // The client has prepared the processor: with the defaults, before the host set anything.
        extras->ports->notePrepared();

        // The client's ports after the audio: atom input, atom output (its notifications),
        // latency, free-wheeling, enabled; then the control ports.
        extras->notifyPort = Lv2ControlPorts::firstPortIndex (*processor) - 4;
        extras->freeWheelingPort = Lv2ControlPorts::firstPortIndex (*processor) - 2;
        extras->sequence = mapUri (features, LV2_ATOM__Sequence);
        extras->object = mapUri (features, LV2_ATOM__Object);
        extras->blank = mapUri (features, LV2_ATOM__Blank);
        extras->patchSet = mapUri (features, LV2_PATCH__Set);

        for (auto& instance : instances)
        {
            LV2_Handle empty = nullptr;

            if (instance.handle.load() == nullptr && instance.handle.compare_exchange_strong (empty, handle))
            {
                instance.extras.store (extras.release());
                return handle;
            }
        }

        // More instances than the table holds: this one has no control ports to follow.
        jassertfalse;
        return handle;
    }

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        if (auto* extras = extrasOf (handle))
        {
            if (extras->ports->connect ((int) port, static_cast<float*> (data)))
                return;

            if ((int) port == extras->notifyPort)
                extras->notify = static_cast<LV2_Atom_Sequence*> (data);

            if ((int) port == extras->freeWheelingPort)
                extras->freeWheeling = static_cast<const float*> (data);
        }

        client().connect_port (handle, port, data);
    }

    /** Takes the patch:Set messages out of the sequence the client wrote, in place. */
    void dropPatchSets (const Extras& extras) noexcept
    {
        auto* sequence = extras.notify;

        if (sequence == nullptr || extras.patchSet == 0 || sequence->atom.type != extras.sequence
            || sequence->atom.size < sizeof (LV2_Atom_Sequence_Body))
            return;

        auto* const body = reinterpret_cast<uint8_t*> (&sequence->body);
        auto* const end = body + sequence->atom.size;
        auto* read = body + sizeof (LV2_Atom_Sequence_Body);
        auto* write = read;

        while (read + sizeof (LV2_Atom_Event) <= end)
        {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*> (read);
            const auto size = (uint32_t) sizeof (LV2_Atom_Event) + lv2_atom_pad_size (event->body.size);

            if (read + size > end)
                break;

            const auto isObject = event->body.type == extras.object || event->body.type == extras.blank;
            const auto isSet = isObject && event->body.size >= sizeof (LV2_Atom_Object_Body)
                            && reinterpret_cast<const LV2_Atom_Object_Body*> (event + 1)->otype == extras.patchSet;

            if (! isSet)
            {
                if (write != read)
                    std::memmove (write, read, size);

                write += size;
            }

            read += size;
        }

        sequence->atom.size = (uint32_t) (write - body);
    }

    void activate (LV2_Handle handle)
    {
        if (auto* ports = portsOf (handle))
        {
            try
            {
                ports->activate();
            }
            catch (...)
            {
                // Out of memory: the instance starts from its preparation, the settings as changes.
            }
        }

        if (client().activate != nullptr)
            client().activate (handle);
    }

    void run (LV2_Handle handle, uint32_t numSamples)
    {
        auto* extras = extrasOf (handle);

        if (extras != nullptr)
        {
            try
            {
                extras->ports->beforeBlock (extras->isOffline());
            }
            catch (...)
            {
                // Out of memory preparing offline: the settings play as changes.
            }
        }

        client().run (handle, numSamples);

        if (extras != nullptr)
            dropPatchSets (*extras);
    }

    void deactivate (LV2_Handle handle)
    {
        if (client().deactivate != nullptr)
            client().deactivate (handle);
    }

    void cleanup (LV2_Handle handle)
    {
        std::unique_ptr<Extras> extras;

        for (auto& instance : instances)
        {
            if (instance.handle.load() == handle)
            {
                extras.reset (instance.extras.exchange (nullptr));
                instance.handle.store (nullptr);
                break;
            }
        }

        client().cleanup (handle);
    }

    const void* extensionData (const char* uri)
    {
        return client().extension_data != nullptr ? client().extension_data (uri) : nullptr;
    }

    //==============================================================================
    /** What an open UI needs to write the host's ports; UI thread only. */
    struct UiLink
    {
        Lv2ControlPorts* ports = nullptr;
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
    };

    std::map<LV2UI_Handle, UiLink>& uiLinks()
    {
        static std::map<LV2UI_Handle, UiLink> links;
        return links;
    }

    const LV2UI_Idle_Interface* clientIdle()
    {
        static const auto* idle =
            clientUi().extension_data != nullptr
                ? static_cast<const LV2UI_Idle_Interface*> (clientUi().extension_data (LV2_UI__idleInterface))
                : nullptr;
        return idle;
    }

    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                                LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                const LV2_Feature* const* features)
    {
        auto* ui = clientUi().instantiate (&clientUi(), pluginUri, bundle, write, controller, widget, features);

        if (ui == nullptr || write == nullptr || features == nullptr)
            return ui;

        for (auto* const* feature = features; *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_INSTANCE_ACCESS_URI) == 0)
                if (auto* ports = portsOf ((*feature)->data))
                    uiLinks()[ui] = { ports, write, controller };

        return ui;
    }

    void cleanupUi (LV2UI_Handle ui)
    {
        uiLinks().erase (ui);
        clientUi().cleanup (ui);
    }

    void portEvent (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        if (clientUi().port_event != nullptr)
            clientUi().port_event (ui, port, size, protocol, buffer);
    }

    int idle (LV2UI_Handle ui)
    {
        const auto result = clientIdle() != nullptr ? clientIdle()->idle (ui) : 0;

        if (const auto link = uiLinks().find (ui); link != uiLinks().end())
        {
            const auto& [ports, write, controller] = link->second;
            ports->reportPluginChanges ([&, write = write, controller = controller] (int port, float value) {
                write (controller, (uint32_t) port, sizeof (float), 0, &value);
            });
        }

        return result;
    }

    const void* uiExtensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface ownIdle { idle };

        if (std::strcmp (uri, LV2_UI__idleInterface) == 0 && clientIdle() != nullptr)
            return &ownIdle;

        return clientUi().extension_data != nullptr ? clientUi().extension_data (uri) : nullptr;
    }
}
} // namespace Quorvex::Lv2Entry

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace Quorvex::Lv2Entry;

    if (index != 0 || qelta_juce_lv2_descriptor (0) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor {
        qelta_juce_lv2_descriptor (0)->URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData
    };
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    using namespace Quorvex::Lv2Entry;

    if (index != 0 || qelta_juce_lv2ui_descriptor (0) == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor { qelta_juce_lv2ui_descriptor (0)->URI, instantiateUi, cleanupUi,
                                               portEvent, uiExtensionData };
    return &descriptor;
}
