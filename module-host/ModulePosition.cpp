/*
 * Turns a play head's position into the flat record that modules receive with each block. The
 * rack's own play head already carries such a record, which is copied whole; another play head is
 * asked for its position, which is then copied value by value, each with a flag that says it was
 * reported. A separate helper shifts a position forward for a part of a block that starts later
 * than the block itself.
 */
#include "module-host/ModulePosition.h"

#include <typeinfo>

namespace Quorvex::FxRack
{

int32_t getModuleFrameRateCode (const juce::AudioPlayHead::FrameRate& frameRate) noexcept
{
    using Code = CppModuleTimeInfo::FrameRateCode;

    switch (frameRate.getBaseRate())
    {
        case 24: return frameRate.isPullDown() ? Code::fps23976 : Code::fps24;
        case 25: return Code::fps25;
        // Both adjustments can apply: 29.97 drop frame is base 30, pulled down and drop, so 4 - 1
        // + 2 = 5, while 30 drop gives 6.
        case 30: return Code::fps30 - (frameRate.isPullDown() ? 1 : 0) + (frameRate.isDrop() ? 2 : 0);
        case 60: return frameRate.isDrop() ? Code::fps60Drop : Code::fps60;
        default: return Code::fpsUnknown;
    }
}

void fillHostPosition (CppModuleTimeInfo& info, juce::AudioPlayHead* playHead) noexcept
{
    if (playHead == nullptr)
    {
        info = CppModuleTimeInfo();
        return;
    }

    // The rack's own play head holds the block's record already made.
    if (typeid (*playHead) == typeid (ModulePositionHead))
    {
        // The exact type match makes this static cast valid, and since ModulePositionHead is final
        // there is no derived type for it to miss.
        info = static_cast<const ModulePositionHead*> (playHead)->getModuleTimeInfo();
        return;
    }

    fillHostPosition (info, playHead->getPosition());
}

void fillHostPosition (CppModuleTimeInfo& info,
                       const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    // Reset first, so a record reused from block to block keeps nothing the host has stopped
    // reporting.
    info = CppModuleTimeInfo();

    if (! position.hasValue())
        return;

    using Flags = CppModuleTimeInfo::Flags;
    // Set even if every optional value below is absent, which tells a position without details
    // from no position at all.
    info.flags = Flags::hasPositionFlag;

    if (const auto samples = position->getTimeInSamples())
    {
        info.timeInSamples = *samples;
        info.flags |= Flags::hasTimeInSamplesFlag;
    }

    if (const auto seconds = position->getTimeInSeconds())
    {
        info.timeInSeconds = *seconds;
        info.flags |= Flags::hasTimeInSecondsFlag;
    }

    // The flag is what separates a reported tempo of 120 from the default 120 left when the host
    // gives none; the other optional values work the same way.
    if (const auto bpm = position->getBpm())
    {
        info.bpm = *bpm;
        info.flags |= Flags::hasBpmFlag;
    }

    if (const auto signature = position->getTimeSignature())
    {
        info.timeSignatureNumerator = signature->numerator;
        info.timeSignatureDenominator = signature->denominator;
        info.flags |= Flags::hasTimeSignatureFlag;
    }

    if (const auto loop = position->getLoopPoints())
    {
        info.loopStartPpq = loop->ppqStart;
        info.loopEndPpq = loop->ppqEnd;
        info.flags |= Flags::hasLoopPointsFlag;
    }

    if (const auto bars = position->getBarCount())
    {
        info.barCount = *bars;
        info.flags |= Flags::hasBarCountFlag;
    }

    if (const auto lastBarStart = position->getPpqPositionOfLastBarStart())
    {
        info.ppqPositionOfLastBarStart = *lastBarStart;
        info.flags |= Flags::hasLastBarStartFlag;
    }

    if (const auto frameRate = position->getFrameRate())
    {
        info.frameRateType = getModuleFrameRateCode (*frameRate);
        // The parts are kept beside the code: 23.976 fps has base 24, pull-down 1 and an effective
        // rate of 24 / 1.001.
        info.frameRateBase = frameRate->getBaseRate();
        info.isDropFrame = frameRate->isDrop() ? 1 : 0;
        info.isPullDown = frameRate->isPullDown() ? 1 : 0;
        info.effectiveFrameRate = frameRate->getEffectiveRate();
        info.flags |= Flags::hasFrameRateFlag;
    }

    if (const auto ppq = position->getPpqPosition())
    {
        info.ppqPosition = *ppq;
        info.flags |= Flags::hasPpqPositionFlag;
    }

    if (const auto origin = position->getEditOriginTime())
    {
        info.editOriginTime = *origin;
        info.flags |= Flags::hasEditOriginTimeFlag;
    }

    if (const auto hostTime = position->getHostTimeNs())
    {
        info.hostTimeNs = *hostTime;
        info.flags |= Flags::hasHostTimeFlag;
    }

    // These three have no flags of their own; hasPositionFlag alone says they were reported.
    info.isPlaying = position->getIsPlaying() ? 1 : 0;
    info.isRecording = position->getIsRecording() ? 1 : 0;
    info.isLooping = position->getIsLooping() ? 1 : 0;
}

juce::Optional<juce::AudioPlayHead::PositionInfo>
positionMovedOn (juce::Optional<juce::AudioPlayHead::PositionInfo> position, int numSamples, double sampleRate) noexcept
{
    // Written as a negated comparison so that a sample rate that is not a number is turned away
    // too, before the division below.
    if (! position.hasValue() || ! position->getIsPlaying() || numSamples == 0 || ! (sampleRate > 0.0))
        return position;

    if (const auto samples = position->getTimeInSamples())
        position->setTimeInSamples (*samples + numSamples);

    const auto seconds = (double) numSamples / sampleRate;

    if (const auto time = position->getTimeInSeconds())
        position->setTimeInSeconds (*time + seconds);

    const auto bpm = position->getBpm();
    const auto ppq = position->getPpqPosition();

    // Quarter notes are seconds times beats per minute over 60: 24000 samples at 48000 Hz are 0.5
    // s, which at 120 bpm moves the position on by 1. A tempo or position that is not finite
    // leaves the ppq position as it was.
    if (bpm.hasValue() && ppq.hasValue() && std::isfinite (*bpm) && std::isfinite (*ppq))
        position->setPpqPosition (*ppq + seconds * *bpm / 60.0);

    return position;
}

} // namespace Quorvex::FxRack
