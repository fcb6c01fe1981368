/*
 * Plays the plug-in processor offline: host macros are looked up by name among its parameters, and
 * whole signals are cut into blocks for processBlock. The constructor prepares the processor and
 * the destructor releases it. The message loop is pumped after preparing and after macro changes,
 * so that messages posted by them can be handled before the next render.
 */
#include "support/ProductRender.h"
#include "macros/MacroParameter.h"
#include "support/MessageLoop.h"

namespace QeltaTest
{

namespace
{
    Quorvex::MacroParameter* findMacro (Quorvex::TheDrovaneProcessor& processor, const juce::String& name)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* macro = dynamic_cast<Quorvex::MacroParameter*> (parameter))
                if (macro->getName (64) == name)
                    return macro;

        return nullptr;
    }
}

ProductRender::ProductRender (double rate, int block) : sampleRate (rate), blockSize (block)
{
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);
    pumpMessages (1);
}

void ProductRender::restart()
{
    processor.releaseResources();
    processor.prepareToPlay (sampleRate, blockSize);
    pumpMessages (1);
}

ProductRender::~ProductRender()
{
    processor.releaseResources();
}

bool ProductRender::set (const juce::String& name, double value)
{
    auto* macro = findMacro (processor, name);

    if (macro == nullptr)
        return false;

    // A discrete macro is aimed a quarter step above its item: with 8 steps, index 6 gives 6.25 /
    // 7 = 0.893, and index 7 is clamped from 1.036 to 1.
    const auto normalised = macro->isDiscrete() && macro->getNumSteps() >= 2
                              ? juce::jlimit (0.0f, 1.0f, ((float) value + 0.25f) / (float) (macro->getNumSteps() - 1))
                              : macro->getNormalisableRange().convertTo0to1 ((float) value);

    macro->beginChangeGesture();
    macro->setValueNotifyingHost (normalised);
    macro->endChangeGesture();
    pumpMessages (1);
    return true;
}

void ProductRender::resetToDefaults()
{
    for (auto* parameter : processor.getParameters())
        if (auto* macro = dynamic_cast<Quorvex::MacroParameter*> (parameter))
            macro->setValueNotifyingHost (macro->getDefaultValue());

    pumpMessages (1);
    // Has to follow the loop, which puts Space back to its own default.
    set ("Space", 0);
}

juce::AudioBuffer<float> ProductRender::render (const juce::AudioBuffer<float>& input, double tailSeconds)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // Whole blocks only: at 48000 Hz and 256 samples this is 24000 / 256 = 93 blocks.
    for (int i = 0; i < (int) (0.5 * sampleRate) / blockSize; ++i)
    {
        block.clear();
        processor.processBlock (block, midi);
    }

    const auto length = input.getNumSamples() + (int) std::lround (tailSeconds * sampleRate);
    const auto latency = processor.getLatencySamples();
    const auto total = length + latency;
    juce::AudioBuffer<float> output (2, length);

    for (int position = 0; position < total; position += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - position);
        block.setSize (2, n, false, false, true);
        block.clear();

        const auto available = juce::jlimit (0, n, input.getNumSamples() - position);

        for (int c = 0; c < 2 && available > 0; ++c)
            block.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), position, available);

        processor.processBlock (block, midi);

        // Drops the latency from the front: with latency 300 and blocks of 256, the first block is
        // skipped whole, the second loses 44 samples and its other 212 start at output sample 0.
        const auto skip = juce::jlimit (0, n, latency - position);

        for (int c = 0; c < 2 && skip < n; ++c)
            output.copyFrom (c, position + skip - latency, block, c, skip, n - skip);
    }

    return output;
}

} // namespace QeltaTest
