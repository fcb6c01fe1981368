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
} // namespace
