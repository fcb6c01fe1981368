/*
 * Checks how a gain-reduction parameter is reported to a VST3 host through
 * Presonus::IGainReductionInfo. The fixture builds the extensions around a test parameter, asks
 * them for the interface by its id as a host would, and reads decibels through the pointer it
 * gets. The parameter holds a normalised value g, and the report is 20 * log10 (1 - g) with a
 * floor of -100 dB. The last test calls that conversion directly, without the extensions.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>

#include "shell/GainReductionVST3ClientExtensions.h"

namespace Quorvex
{
namespace
{

// Stands in for the rack's aggregate gain-reduction parameter.
class TestGainReductionParameter : public juce::AudioProcessorParameter
{
public:
    float getValue() const override                        { return value; }
    void setValue (float newValue) override                { value = newValue; }
    float getDefaultValue() const override                 { return 0.0f; }
    juce::String getName (int) const override              { return "Gain Reduction"; }
    juce::String getLabel() const override                 { return "dB"; }
    float getValueForText (const juce::String&) const override { return 0.0f; }

private:
    float value = 0.0f;
};

constexpr int32_t resultOk = 0, noInterface = -1, invalidArgument = 2;

struct GainReductionExtensionsTest : public ::testing::Test
{
    // The ids exactly as a VST3 host on this platform passes them.
    static constexpr const Steinberg::TUID& gainReductionIid = INLINE_UID_OF (Presonus::IGainReductionInfo);
    static constexpr const Steinberg::TUID& unknownIid = INLINE_UID_OF (Steinberg::FUnknown);

    // Declared before the extensions, which are created with a reference to it: members are
    // destroyed in reverse order, so the parameter outlives them.
    TestGainReductionParameter parameter;
    std::unique_ptr<juce::VST3ClientExtensions> extensions { createGainReductionVST3ClientExtensions (parameter) };

    Presonus::IGainReductionInfo* queryGainReduction()
    {
        // Stays null if the query writes nothing. EXPECT_EQ does not stop the test, so callers
        // check the pointer before they call through it.
        void* obj = nullptr;
        EXPECT_EQ (extensions->queryIEditController (gainReductionIid, &obj), resultOk);
        return static_cast<Presonus::IGainReductionInfo*> (obj);
    }
};

TEST_F (GainReductionExtensionsTest, NullOutPointerIsAnInvalidArgument)
{
    // The null pointer decides the result before the id does: a known and an unknown id both give
    // invalidArgument.
    EXPECT_EQ (extensions->queryIEditController (gainReductionIid, nullptr), invalidArgument);
    EXPECT_EQ (extensions->queryIEditController (unknownIid, nullptr), invalidArgument);
}

TEST_F (GainReductionExtensionsTest, OtherInterfacesAreRefused)
{
    Steinberg::TUID nearMissBytes;
    std::memcpy (nearMissBytes, gainReductionIid, sizeof (nearMissBytes));
    // One flipped bit in the last of the 16 bytes: a comparison that stopped short of the full id
    // would accept it.
    nearMissBytes[15] ^= 1;
    const auto& nearMiss = nearMissBytes;

    // The id with its 32-bit groups in Windows (COM) byte order is another id here.
    const Steinberg::TUID comOrder { (char) 0x2c, (char) 0x29, (char) 0x3c, (char) 0x8e, (char) 0x92, (char) 0x95, (char) 0x9d, (char) 0x4f,
                                     (char) 0xb2, (char) 0x59, (char) 0x0b, (char) 0x1e, (char) 0x10, (char) 0x0e, (char) 0x41, (char) 0x98 };

    for (const Steinberg::TUID* iid : { &unknownIid, &nearMiss, &comOrder })
    {
        int marker = 0;
        // Starts non-null, so the check below proves that a refusal clears the pointer.
        void* obj = &marker;
        EXPECT_EQ (extensions->queryIEditController (*iid, &obj), noInterface);
        EXPECT_EQ (obj, nullptr);
    }

    void* obj = &obj;
    // The id that the edit controller query accepts is refused here.
    EXPECT_EQ (extensions->queryIAudioProcessor (gainReductionIid, &obj), noInterface);
    EXPECT_EQ (obj, nullptr);
}

TEST_F (GainReductionExtensionsTest, GainReductionInterfaceIsTheSameObjectEveryTime)
{
    auto* first = queryGainReduction();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (queryGainReduction(), first);

    // Not reference counted: it lives as long as the extensions.
    EXPECT_EQ (first->addRef(), 1u);
    // A counted object starting at one would return 2, 1 and 0 over these three calls.
    EXPECT_EQ (first->release(), 1u);
    EXPECT_EQ (first->release(), 1u);
    EXPECT_EQ (queryGainReduction(), first);
}

TEST_F (GainReductionExtensionsTest, ExtensionHandsOutNoFurtherInterface)
{
    auto* extension = queryGainReduction();
    ASSERT_NE (extension, nullptr);

    // Even the extension's own id is refused.
    for (const Steinberg::TUID* iid : { &gainReductionIid, &unknownIid })
    {
        void* obj = &obj;
        EXPECT_EQ (extension->queryInterface (*iid, &obj), noInterface);
        EXPECT_EQ (obj, nullptr);
    }

    // Unlike queryIEditController, a null out pointer gives noInterface here.
    EXPECT_EQ (extension->queryInterface (gainReductionIid, nullptr), noInterface);
}

TEST_F (GainReductionExtensionsTest, ReportFollowsTheParameter)
{
    auto* extension = queryGainReduction();
    ASSERT_NE (extension, nullptr);

    EXPECT_DOUBLE_EQ (extension->getGainReductionValueInDb(), 0.0);

    // setValue tells no listener, so the same interface pointer must read the parameter afresh on
    // each call.
    parameter.setValue (0.9f);
    EXPECT_NEAR (extension->getGainReductionValueInDb(), -20.0, 1.0e-5);

    parameter.setValue (1.0f);
    EXPECT_DOUBLE_EQ (extension->getGainReductionValueInDb(), -100.0);
}

TEST (GainReductionToDecibelsTest, ReadOutTable)
{
    struct Case { float value; double expected; double tolerance; };

    // A tolerance of 0.0 demands the exact value. For 0.999999f the formula alone would give about
    // -120 dB, for 1.0f minus infinity, and for 1.5f the logarithm of a negative number; all end
    // at the floor, as does NaN.
    for (const auto& c : { Case { 0.0f, 0.0, 0.0 },
                           Case { 0.5f, 20.0 * std::log10 (0.5), 1.0e-9 },
                           Case { 0.9f, -20.0, 1.0e-5 },
                           Case { 0.99999f, -100.0, 0.02 },   // 1 - g is just above 1e-5 in float
                           Case { 0.999999f, -100.0, 0.0 },
                           Case { 1.0f, -100.0, 0.0 },
                           Case { 1.5f, -100.0, 0.0 },
                           Case { std::numeric_limits<float>::quiet_NaN(), -100.0, 0.0 } })
    {
        EXPECT_NEAR (gainReductionToDecibels (c.value), c.expected, c.tolerance) << c.value;
    }

    EXPECT_NEAR (gainReductionToDecibels (0.5f), -6.02, 0.005);
}

} // namespace
} // namespace Quorvex
