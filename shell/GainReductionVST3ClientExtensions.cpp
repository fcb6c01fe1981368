/*
 * Lets a host read a plug-in's gain reduction in decibels through the VST3 edit controller. The
 * host asks for an interface by id, gets a pointer to the extension when the id matches, and each
 * later reading takes the parameter's current value and converts it. The parameter is referenced,
 * not owned, so it must outlive the extensions object, as must any use of the pointer handed out.
 */
#include "shell/GainReductionVST3ClientExtensions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>

namespace Quorvex
{

namespace
{
    // VST3 result codes as the non-COM platforms define them.
    constexpr int32_t resultOk = 0;
    constexpr int32_t noInterface = -1;
    constexpr int32_t invalidArgument = 2;

    // Presonus::IGainReductionInfo, 8E3C292C-9592-4F9D-B259-0B1E100E4198, in the byte order
    // of VST3 interface ids outside Windows. Compared as bytes so that this file needs no
    // VST3 SDK library and links into every plug-in format.
    constexpr unsigned char gainReductionInfoId[16] { 0x8e, 0x3c, 0x29, 0x2c, 0x95, 0x92, 0x4f, 0x9d,
                                                      0xb2, 0x59, 0x0b, 0x1e, 0x10, 0x0e, 0x41, 0x98 };

    //==============================================================================
    class GainReductionVST3ClientExtensions : public juce::VST3ClientExtensions
    {
    public:
        /** The gain-reduction interface itself. It is owned by its client extensions
            and not reference counted.
        */
        class GainReductionExtension : public Presonus::IGainReductionInfo
        {
        public:
            explicit GainReductionExtension (juce::AudioProcessorParameter& source) : gainReductionSource (&source) {}

            virtual ~GainReductionExtension() = default;

            // Refuses every id, including its own, and clears the output so that the caller keeps
            // no stale pointer.
            Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
            {
                if (obj != nullptr)
                    *obj = nullptr;

                return noInterface;
            }

            // The counts are fixed because the unique_ptr in the client extensions is the sole
            // owner; release never deletes.
            Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
            Steinberg::uint32 PLUGIN_API release() override { return 1; }

            double PLUGIN_API getGainReductionValueInDb() override
            {
                return gainReductionToDecibels (gainReductionSource->getValue());
            }

        private:
            juce::AudioProcessorParameter* gainReductionSource;

            JUCE_DECLARE_NON_COPYABLE (GainReductionExtension)
        };

        explicit GainReductionVST3ClientExtensions (juce::AudioProcessorParameter& source)
            : extension (std::make_unique<GainReductionExtension> (source))
        {
        }

        int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override
        {
            // Checked first, since both paths below write through obj.
            if (obj == nullptr)
                return invalidArgument;

            // All 16 bytes must match. The pointer given out on a match is borrowed, so no
            // reference is added.
            if (extension == nullptr || std::memcmp (iid, gainReductionInfoId, sizeof (gainReductionInfoId)) != 0)
            {
                *obj = nullptr;
                return noInterface;
            }

            *obj = static_cast<Presonus::IGainReductionInfo*> (extension.get());
            return resultOk;
        }

    private:
        std::unique_ptr<GainReductionExtension> extension;

        JUCE_DECLARE_NON_COPYABLE (GainReductionVST3ClientExtensions)
    };
}

//==============================================================================
std::unique_ptr<juce::VST3ClientExtensions>
createGainReductionVST3ClientExtensions (juce::AudioProcessorParameter& aggregateGainReduction)
{
    return std::make_unique<GainReductionVST3ClientExtensions> (aggregateGainReduction);
}

// Takes the value as the share of level removed: 0 gives 0 dB, 0.5 gives 20 * log10(0.5), about
// -6.02 dB, and 0.9 gives about -20 dB.
double gainReductionToDecibels (float aggregateValue)
{
    constexpr double floorDecibels = -100.0;
    const auto remaining = 1.0 - (double) aggregateValue;

    // The logarithm needs a positive argument, so a value of 1 or more goes straight to the floor.
    // Tiny remainders are clamped: 0.000001 would give -120 dB and returns -100.
    if (remaining > 0.0)
        return std::max (20.0 * std::log10 (remaining), floorDecibels);

    return floorDecibels;
}

} // namespace Quorvex
