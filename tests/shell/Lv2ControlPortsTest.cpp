#include "shell/Lv2ControlPorts.h"
#include "shell/TheDrovaneProcessor.h"

#include "support/FormatClient.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

// The parameters as an LV2 host sees them: control ports whose values the host owns, the
// plug-in following the host's changes and handing its own back through its UI's writes.
// The ports are driven here as a host drives them: values in the port buffers, then a block.

namespace
{
using Quorvex::Lv2ControlPorts;
using Quorvex::TheDrovaneProcessor;

class Lv2Ports : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        processor = QeltaTest::makeAsClientOf<TheDrovaneProcessor> (juce::AudioProcessor::wrapperType_LV2);
    }

    static void TearDownTestSuite() { processor.reset(); }

    void SetUp() override
    {
        for (auto* parameter : Lv2ControlPorts::parametersWithPorts (*processor))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

        ports = std::make_unique<Lv2ControlPorts> (*processor);
        first = Lv2ControlPorts::firstPortIndex (*processor);

        // The host's buffers, at the defaults the description gives.
        buffers.clear();

        for (auto* parameter : Lv2ControlPorts::parametersWithPorts (*processor))
            buffers.push_back (parameter->convertFrom0to1 (parameter->getDefaultValue()));

        for (int k = 0; k < (int) buffers.size(); ++k)
            ASSERT_TRUE (ports->connect (first + k, &buffers[(size_t) k]));
    }

    static juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        for (auto* p : Lv2ControlPorts::parametersWithPorts (*processor))
            if (p->getParameterID() == id)
                return *p;

        throw std::runtime_error ("no parameter " + id.toStdString());
    }

    int portOf (const juce::String& id) const { return first + Lv2ControlPorts::parametersWithPorts (*processor).indexOf (&parameter (id)); }
    float& buffer (const juce::String& id) { return buffers[(size_t) (portOf (id) - first)]; }

    static float plain (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); }

    /** What one idle call of the UI writes. */
    std::vector<std::pair<int, float>> uiWrites()
    {
        std::vector<std::pair<int, float>> writes;
        ports->reportPluginChanges ([&] (int port, float value) { writes.emplace_back (port, value); });
        return writes;
    }

    static inline std::unique_ptr<TheDrovaneProcessor> processor;
    std::unique_ptr<Lv2ControlPorts> ports;
    std::vector<float> buffers;
    int first = 0;
};

//==============================================================================
TEST_F (Lv2Ports, EveryParameterButTheBypassIsAPortBehindTheClientsOwn)
{
    // Stereo in and out, then the client's atom in, atom out, latency, free-wheeling, enabled.
    EXPECT_EQ (first, 9);

    const auto withPorts = Lv2ControlPorts::parametersWithPorts (*processor);
    EXPECT_EQ (ports->getNumPorts(), withPorts.size());
    EXPECT_EQ (withPorts.size(), processor->getParameters().size() - 1);

    for (int k = 0; k < withPorts.size(); ++k)
    {
        EXPECT_NE (withPorts[k]->getParameterID(), "bypass");
        EXPECT_EQ (Lv2ControlPorts::symbolFor (*withPorts[k]), withPorts[k]->getParameterID());
        EXPECT_EQ (withPorts[k], processor->getParameters()[k + 1]) << "in the processor's order";
    }

    // Only the control ports are taken; the client's own are left to it.
    float spare = 0.0f;
    EXPECT_FALSE (ports->connect (first - 1, &spare));
    EXPECT_FALSE (ports->connect (first + ports->getNumPorts(), &spare));
}

TEST_F (Lv2Ports, AHostsChangeReachesItsParameterAndAnUnchangedPortOverridesNothing)
{
    auto& volume = parameter ("MacroParameter_00");
    auto& style = parameter ("MacroParameter_01");

    // The host's ports at their defaults: a block changes nothing.
    ports->applyHostChanges();
    EXPECT_EQ (plain (volume), 0.0f);

    // The host moves two ports (values in the parameters' own units, as the description gives).
    buffer ("MacroParameter_00") = -6.0f;
    buffer ("MacroParameter_01") = 2.0f;
    ports->applyHostChanges();
    EXPECT_NEAR (plain (volume), -6.0f, 1.0e-4f);
    EXPECT_EQ (style.getCurrentValueAsText(), "Tape");

    // The editor moves Volume; the host's port keeps its value block after block.
    volume.setValueNotifyingHost (volume.convertTo0to1 (3.0f));

    for (int block = 0; block < 4; ++block)
        ports->applyHostChanges();

    EXPECT_NEAR (plain (volume), 3.0f, 1.0e-4f);

    // A value outside the range is held to it; one that is no number is ignored.
    buffer ("MacroParameter_00") = 100.0f;
    ports->applyHostChanges();
    EXPECT_NEAR (plain (volume), 24.0f, 1.0e-4f);
    buffer ("MacroParameter_00") = std::numeric_limits<float>::quiet_NaN();
    ports->applyHostChanges();
    EXPECT_NEAR (plain (volume), 24.0f, 1.0e-4f);
}

TEST_F (Lv2Ports, ThePluginsOwnChangesGoBackToTheHostOnceAndItsEchoMovesNothing)
{
    auto& volume = parameter ("MacroParameter_00");
    auto& reverb = parameter ("MacroParameter_03");

    // Nothing to tell while the host's ports hold what the parameters hold.
    EXPECT_TRUE (uiWrites().empty());

    // The editor (or a state the plug-in loaded) moves two parameters: one write each.
    volume.setValueNotifyingHost (volume.convertTo0to1 (-6.0f));
    reverb.setValueNotifyingHost (reverb.convertTo0to1 (25.0f));
    auto writes = uiWrites();
    ASSERT_EQ (writes.size(), 2u);
    EXPECT_EQ (writes[0].first, portOf ("MacroParameter_00"));
    EXPECT_NEAR (writes[0].second, -6.0f, 1.0e-4f);
    EXPECT_EQ (writes[1].first, portOf ("MacroParameter_03"));
    EXPECT_NEAR (writes[1].second, 25.0f, 1.0e-4f);

    // Until the host shows them, nothing is written again.
    EXPECT_TRUE (uiWrites().empty());

    // The editor moves Volume on before the host's echo of -6 arrives: the echo is no change
    // of the host's, so the parameter keeps the editor's value, and the next idle writes it.
    volume.setValueNotifyingHost (volume.convertTo0to1 (-9.0f));
    buffer ("MacroParameter_00") = writes[0].second;
    buffer ("MacroParameter_03") = writes[1].second;
    ports->applyHostChanges();
    EXPECT_NEAR (plain (volume), -9.0f, 1.0e-4f);
    EXPECT_NEAR (plain (reverb), 25.0f, 1.0e-4f);

    writes = uiWrites();
    ASSERT_EQ (writes.size(), 1u);
    EXPECT_EQ (writes[0].first, portOf ("MacroParameter_00"));
    EXPECT_NEAR (writes[0].second, -9.0f, 1.0e-4f);

    // A host's own change after the echo is the host's again.
    buffer ("MacroParameter_00") = writes[0].second;
    ports->applyHostChanges();
    buffer ("MacroParameter_00") = -12.0f;
    ports->applyHostChanges();
    EXPECT_NEAR (plain (volume), -12.0f, 1.0e-4f);
    EXPECT_TRUE (uiWrites().empty());
}

TEST_F (Lv2Ports, AWriteTheHostNeverShowsIsMadeAgainAfterAWhile)
{
    auto& volume = parameter ("MacroParameter_00");
    volume.setValueNotifyingHost (volume.convertTo0to1 (-6.0f));
    ASSERT_EQ (uiWrites().size(), 1u);

    int idles = 1;
    std::vector<std::pair<int, float>> writes;

    while (writes.empty() && idles < 10 * Lv2ControlPorts::echoPatience)
    {
        writes = uiWrites();
        ++idles;
    }

    EXPECT_EQ (idles, Lv2ControlPorts::echoPatience + 1);
    ASSERT_EQ (writes.size(), 1u);
    EXPECT_NEAR (writes[0].second, -6.0f, 1.0e-4f);
}

TEST_F (Lv2Ports, ABlockWithoutAChangeIsRealtimeSafe)
{
    ports->applyHostChanges();
    QeltaTest::expectRealtimeSafe ([&] { ports->applyHostChanges(); });
}

} // namespace
