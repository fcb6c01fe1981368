// The voice corpus the sound figures are measured on: an item is made by outside tools
// (espeak-ng, flite, festival, fluidsynth, sox), so what matters is that it comes out the same
// on every machine and every time, and that a take made to carry something (an offset, as
// from a poor interface) carries it.

#include "support/AudioMeasures.h"
#include "support/SoundCorpus.h"
#include "support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
namespace Measure = QeltaTest::Measure;

struct Folder
{
    juce::File file = QeltaTest::createUniqueTemporaryFolder ("qelta-corpus-test");
    ~Folder() { file.deleteRecursively(); }
};

juce::AudioBuffer<float> make (const char* name, const juce::File& folder)
{
    const auto* item = QeltaTest::findCorpusItem (name);
    EXPECT_NE (item, nullptr) << name;

    juce::String error;
    auto audio = item != nullptr ? QeltaTest::loadCorpusItem (*item, folder, error) : juce::AudioBuffer<float> {};
    EXPECT_GT (audio.getNumSamples(), 0) << name << ": " << error;
    return audio;
}

/** Made twice, in two folders, an item comes out sample for sample the same: the noise under
    the kit's hits and under the noisy room's voice (sox's noise came from a new seed each
    time), and a flite voice. The take made to carry DC carries it: an offset of 1 % of full
    scale under a voice peaking at -6 dBFS, with the little the engine's voice carries of its
    own. */
TEST (SoundCorpus, AnItemComesOutTheSameEveryTimeItIsMade)
{
    const Folder first, second;

    for (const auto* name : { "kit", "noisy-es-f2", "dc-flite-rms" })
    {
        SCOPED_TRACE (name);
        const auto a = make (name, first.file), b = make (name, second.file);
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        ASSERT_GT (a.getNumSamples(), (int) QeltaTest::corpusSampleRate);
        EXPECT_GT (a.getRMSLevel (0, 0, a.getNumSamples()), 1.0e-3f);
        EXPECT_EQ (Measure::difference (a, b).largest, 0.0);
    }

    const auto offset = Measure::dcOffset (make ("dc-flite-rms", first.file));
    EXPECT_GT (offset, 0.009);
    EXPECT_LT (offset, 0.016);
}

/** The voices made from others: the recorded voice pitched down a fifth and up a fourth keeps
    its length and moves its spectrum by the interval (the power-weighted mean frequency up to
    4 kHz, within a tenth), made the same every time; a sung line played from two soundfonts
    is two voices, not one. */
TEST (SoundCorpus, PitchedAndSampledVoicesAreWhatTheyAreMadeAs)
{
    const Folder first, second;
    const auto rate = QeltaTest::corpusSampleRate;
    const auto centroid = [rate] (const juce::AudioBuffer<float>& audio)
    { return Measure::powerSpectrum (audio, rate).centroid (60.0, 4000.0); };

    const auto recorded = make ("recorded-alsa-f", first.file);
    ASSERT_GT (recorded.getNumSamples(), (int) rate);

    for (const auto& [name, interval] : { std::pair { "recorded-alsa-f-down", -7.0 }, std::pair { "recorded-alsa-f-up", 5.0 } })
    {
        SCOPED_TRACE (name);
        const auto pitched = make (name, first.file);
        ASSERT_GT (pitched.getNumSamples(), 0);
        EXPECT_NEAR (pitched.getNumSamples(), recorded.getNumSamples(), 0.01 * rate);
        EXPECT_NEAR (centroid (pitched) / centroid (recorded), std::pow (2.0, interval / 12.0), 0.1);
        EXPECT_EQ (Measure::difference (pitched, make (name, second.file)).largest, 0.0);
    }

    const auto timgm = make ("sung-ooh-timgm", first.file), fluid = make ("sung-ooh-fluid", first.file);
    ASSERT_EQ (timgm.getNumSamples(), fluid.getNumSamples());
    ASSERT_GT (timgm.getRMSLevel (0, 0, timgm.getNumSamples()), 1.0e-3f);
    EXPECT_EQ (Measure::difference (timgm, make ("sung-ooh-timgm", second.file)).largest, 0.0);
    // At one loudness the two sources' samples part by far more than a rounding would.
    EXPECT_GT (Measure::difference (QeltaTest::atLoudness (timgm, -23.0), QeltaTest::atLoudness (fluid, -23.0)).largest, 0.05);
}
} // namespace
