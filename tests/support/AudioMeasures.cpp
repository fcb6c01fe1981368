/*
 * Turns audio buffers and plain sample vectors into numbers a test can compare: loudness, peaks,
 * clicks, spectra, harmonic and inharmonic content, decay time, and the level and phase of a tone.
 * The functions leave their input unchanged and carry no signal state from one call to the next;
 * only fixed tables are built once and kept. Recursive filters all run through one small biquad
 * type, starting from silence for each channel or signal. Most levels pass through two decibel
 * helpers that bottom out at -300, so silence gives a finite number and not minus infinity.
 */
#include "support/AudioMeasures.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace QeltaTest::Measure
{

// The formula itself reaches -300 at 1e-30, so there is no jump at the floor. Zero, negative and
// NaN powers fail the comparison and give -300 too.
double powerDb (double power) noexcept
{
    return power > 1.0e-30 ? 10.0 * std::log10 (power) : -300.0;
}

// The same floor in terms of amplitude, since 1e-15 squared is 1e-30. An amplitude of 0.5 gives
// -6.02 dB, as powerDb does for its square, 0.25.
double amplitudeDb (double amplitude) noexcept
{
    return amplitude > 1.0e-15 ? 20.0 * std::log10 (amplitude) : -300.0;
}

//==============================================================================
namespace
{
    /** One biquad in direct form I, in double precision. */
    struct Biquad
    {
        // The recursion has no a0, so whoever fills these in divides a1 and a2 by it first.
        // Callers list just the five coefficients, which leaves the memory below at zero, meaning
        // silence before the first sample.
        double b0, b1, b2, a1, a2;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process (double x) noexcept
        {
            const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The older value moves first: x2 must take x1 before x1 is overwritten, and likewise
            // for y.
            x2 = x1; x1 = x;
            y2 = y1; y1 = y;
            return y;
        }
    };

    /** The two stages of the K-weighting filter at any rate (the analogue prototypes of
        BS.1770's 48 kHz coefficients, bilinear-transformed). */
    std::pair<Biquad, Biquad> kWeighting (double sampleRate)
    {
        const auto pi = juce::MathConstants<double>::pi;

        // Stage 1: the head's high shelf, +4 dB above about 1.7 kHz.
        const auto f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        // The tangent pre-warps the corner, so it lands on f0 at any rate although the bilinear
        // transform squeezes the frequency axis.
        auto k = std::tan (pi * f0 / sampleRate);
        // The shelf's gain as a plain factor, about 1.585. At 0 Hz the coefficients of numerator
        // and denominator both sum to 4 k * k / a0, so low frequencies pass unchanged.
        const auto vh = std::pow (10.0, gainDb / 20.0);
        const auto vb = std::pow (vh, 0.4996667741545416);
        auto a0 = 1.0 + k / q + k * k;
        Biquad shelf { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                       2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };

        // Stage 2: the RLB high pass at about 38 Hz.
        const auto f1 = 38.13547087602444, q1 = 0.5003270373238773;
        k = std::tan (pi * f1 / sampleRate);
        a0 = 1.0 + k / q1 + k * k;
        // The numerator stays 1, -2, 1, not divided by a0, as in the standard's own coefficients;
        // scaling it would shift every loudness reading.
        Biquad highPass { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q1 + k * k) / a0 };

        return { shelf, highPass };
    }
}

double integratedLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto numSamples = audio.getNumSamples();
    // Blocks of 400 ms start every 100 ms: at 48 kHz, 19200 samples with a hop of 4800. Audio
    // shorter than one block reads -300.
    const auto blockLength = (int) std::lround (0.4 * sampleRate);
    const auto hop = (int) std::lround (0.1 * sampleRate);

    if (numSamples < blockLength || audio.getNumChannels() == 0)
        return -300.0;

    // Squared K-weighted samples, summed over channels, as a running sum.
    std::vector<double> cumulative ((size_t) numSamples + 1, 0.0);

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // New filters for each channel, or the end of one channel would ring into the start of the
        // next.
        auto [shelf, highPass] = kWeighting (sampleRate);
        const auto* x = audio.getReadPointer (c);
        double sum = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto z = highPass.process (shelf.process ((double) x[i]));
            sum += z * z;
            // `sum` restarts for each channel and is added on top, so entry i + 1 ends as the
            // energy of samples 0 to i over all channels. A block's energy is then a single
            // subtraction.
            cumulative[(size_t) i + 1] += sum;
        }
    }

    std::vector<double> blockPowers;

    // A block has to fit entirely; samples after the last whole block are left out.
    for (int start = 0; start + blockLength <= numSamples; start += hop)
        blockPowers.push_back ((cumulative[(size_t) (start + blockLength)] - cumulative[(size_t) start]) / blockLength);

    const auto loudnessOf = [] (double power) { return -0.691 + powerDb (power); };

    // Averages powers, not decibels: blocks of power 1 and 0.01 average 0.505, about 3 dB under
    // the louder one, where averaging their levels would give 10 dB under.
    const auto gatedMean = [&] (double gateLufs)
    {
        double sum = 0.0;
        int count = 0;

        for (const auto p : blockPowers)
            if (loudnessOf (p) > gateLufs)
            {
                sum += p;
                ++count;
            }

        return count > 0 ? sum / count : 0.0;
    };

    const auto absoluteGated = gatedMean (-70.0);

    if (absoluteGated <= 0.0)
        return -300.0;

    // The second gate sits 10 below the loudness of what passed the first. For -20 it is -30; for
    // -65 it would be -75, so the -70 limit stays in force.
    const auto relativeGate = loudnessOf (absoluteGated) - 10.0;
    return loudnessOf (gatedMean (juce::jmax (-70.0, relativeGate)));
}

double meanPower (const juce::AudioBuffer<float>& audio, const std::vector<std::pair<int, int>>& stretches)
{
    double sum = 0.0;
    juce::int64 count = 0;

    for (const auto& [start, end] : stretches)
    {
        // Stretches are half-open and clamped to the buffer. `to` cannot fall below `from`, so a
        // reversed or outside stretch adds nothing, while overlapping ones count their shared
        // samples twice.
        const auto from = juce::jlimit (0, audio.getNumSamples(), start), to = juce::jlimit (from, audio.getNumSamples(), end);

        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = from; i < to; ++i)
                sum += (double) audio.getSample (c, i) * audio.getSample (c, i);

        count += (juce::int64) (to - from) * audio.getNumChannels();
    }

    return count > 0 ? sum / (double) count : 0.0;
}

float samplePeak (const juce::AudioBuffer<float>& audio)
{
    // Stored samples alone count here; a crest between two of them needs truePeak.
    float peak = 0.0f;

    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = juce::jmax (peak, audio.getMagnitude (c, 0, audio.getNumSamples()));

    return peak;
}

double truePeak (const juce::AudioBuffer<float>& audio)
{
    // The taps reach from 63 samples before the current one to 64 after it. With one peak kept per
    // 32 samples, the largest sample in that reach is found from at most five entries.
    constexpr int factor = 8, taps = 128, half = taps / 2, span = 32;

    // The seven in-between points of an 8x interpolator: the sinc of the base rate's band
    // at offsets of an eighth of a sample, under a Kaiser window (beta 10), each point's
    // taps summing to 1. `gain` bounds what any point reads against the largest sample it
    // is made from, so stretches far under the peak found so far can be passed over.
    struct Interpolator
    {
        // Row 0 stays zero and unused, because point 0 is the sample itself.
        std::array<std::array<double, taps>, factor> h {};
        double gain = 1.0;
    };

    // Built on first use and kept, since the taps do not depend on the audio or its rate.
    static const auto interpolator = [] {
        const auto pi = juce::MathConstants<double>::pi;
        const auto beta = 10.0, i0Beta = std::cyl_bessel_i (0.0, beta);
        Interpolator result;

        for (int p = 1; p < factor; ++p)
        {
            auto& h = result.h[(size_t) p];
            double sum = 0.0, magnitudes = 0.0;

            for (int k = 0; k < taps; ++k)
            {
                // Tap k weighs sample n + k - half + 1 for the point p / factor after
                // sample n; t is their distance in base samples (never 0).
                const auto t = (double) p / factor - (double) (k - half + 1);
                // For p = 7 and k = 0, t is 0.875 + 63; for p = 1 and k = 127 it is 0.125 - 64. So
                // r stays strictly between -1 and 1 and the square root below is of a positive
                // number.
                const auto r = t / half;
                const auto window = std::cyl_bessel_i (0.0, beta * std::sqrt (1.0 - r * r)) / i0Beta;
                h[(size_t) k] = std::sin (pi * t) / (pi * t) * window;
                sum += h[(size_t) k];
            }

            for (auto& tap : h)
            {
                // The cut-off sinc does not sum to exactly 1 by itself; without the division a
                // constant signal would ripple from point to point.
                tap /= sum;
                magnitudes += std::abs (tap);
            }

            // The sum of magnitudes is the worst case, in which each sample has the sign of its
            // tap. The largest over the seven points gives one bound for them all.
            result.gain = std::max (result.gain, magnitudes);
        }

        return result;
    }();

    double peak = 0.0;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* x = audio.getReadPointer (c);
        const auto n = audio.getNumSamples();
        // Samples beyond either end read as silence, so audio that starts or stops abruptly can
        // peak above its samples there.
        const auto at = [&] (int i) { return i >= 0 && i < n ? (double) x[i] : 0.0; };

        // The largest magnitude of each run of `span` samples.
        std::vector<double> runPeaks ((size_t) (n / span + 1), 0.0);

        for (int i = 0; i < n; ++i)
            runPeaks[(size_t) (i / span)] = std::max (runPeaks[(size_t) (i / span)], std::abs ((double) x[i]));

        const auto largestNear = [&] (int i) {
            // Whole runs are searched, so the answer may be too large but not too small, which the
            // skip in the loop below relies on.
            const auto first = std::max (0, i - half + 1) / span, last = std::min (n - 1, i + half) / span;
            double largest = 0.0;

            for (int r = first; r <= last; ++r)
                largest = std::max (largest, runPeaks[(size_t) r]);

            return largest;
        };

        // The over-sampled signal as a stream: each point that stands above both of its
        // neighbours is a crest, read at the top of the parabola through the three.
        double before = 0.0, last = 0.0;
        int inStream = 0;

        const auto take = [&] (double y) {
            peak = std::max (peak, std::abs (y));

            // A parabola needs two earlier points from an unbroken stretch.
            if (inStream >= 2 && last != 0.0)
            {
                // Flipping by the sign lets a trough be treated as a crest. For a = 0.8, b = 1 and
                // d = 0.9 the curvature is -0.3 and the top is 1 + 0.01 / 2.4, about 1.004.
                const auto sign = last > 0.0 ? 1.0 : -1.0;
                const auto a = sign * before, b = sign * last, d = sign * y;
                const auto curvature = a - 2.0 * b + d;

                if (b >= a && b >= d && curvature < 0.0)
                    peak = std::max (peak, b - (a - d) * (a - d) / (8.0 * curvature));
            }

            before = last;
            last = y;
            ++inStream;
        };

        for (int i = 0; i < n; ++i)
        {
            // None of the eight points from here can beat the peak. Skipping them leaves a hole in
            // the stream, so the count restarts and no parabola joins points from both sides of
            // it.
            if (interpolator.gain * largestNear (i) < peak)
            {
                inStream = 0;
                continue;
            }

            // The sample goes first and its in-between points follow, so take() receives them in
            // time order, as its crest test needs.
            take ((double) x[i]);

            for (int p = 1; p < factor; ++p)
            {
                const auto& h = interpolator.h[(size_t) p];
                double y = 0.0;

                if (i - half + 1 >= 0 && i + half < n)
                {
                    const auto* window = x + (i - half + 1);

                    for (int k = 0; k < taps; ++k)
                        y += h[(size_t) k] * (double) window[k];
                }
                else
                {
                    for (int k = 0; k < taps; ++k)
                        y += h[(size_t) k] * at (i + k - half + 1);
                }

                take (y);
            }
        }
    }

    return peak;
}

double dcOffset (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;
    // Computed as a double, so samples times channels cannot overflow an int.
    const auto count = (double) audio.getNumSamples() * audio.getNumChannels();

    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += audio.getSample (c, i);

    return count > 0 ? sum / count : 0.0;
}

double subsonicShareDb (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    int order = 16;

    // Picks the longest frame that fits, from 65536 samples down to 256. At 48 kHz the longest has
    // 0.73 Hz per bin and 14 bins under 10 Hz; the shortest has only the 0 Hz bin there. Still
    // shorter audio yields no frame, a zero total and -300.
    while (order > 8 && (1 << order) > audio.getNumSamples())
        --order;

    const auto spectrum = powerSpectrum (audio, sampleRate, order);
    const auto total = spectrum.band (0.0, sampleRate);
    return total > 0.0 ? powerDb (spectrum.band (0.0, 10.0) / total) : -300.0;
}

double largestStep (const juce::AudioBuffer<float>& audio, int start, int end)
{
    // At least 1, because each step looks back at sample i - 1. The inner jmax keeps the limits in
    // order for an empty buffer.
    const auto from = juce::jlimit (1, juce::jmax (1, audio.getNumSamples()), start);
    const auto to = juce::jlimit (from, juce::jmax (from, audio.getNumSamples()), end);
    double largest = 0.0;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* x = audio.getReadPointer (c);

        for (int i = from; i < to; ++i)
            largest = juce::jmax (largest, std::abs ((double) x[i] - (double) x[i - 1]));
    }

    return largest;
}

// Rates a step by how far it exceeds the largest step around it, so a click in quiet material
// scores high while an equal step among others like it scores about 1.
RelativeStep largestRelativeStep (const juce::AudioBuffer<float>& audio, double sampleRate, double windowSeconds,
                                  double floor, int start, int end)
{
    const auto length = audio.getNumSamples();
    const auto from = juce::jlimit (1, juce::jmax (1, length), start), to = juce::jlimit (from, juce::jmax (from, length), end);
    // At least 3, because steps within 2 samples are left out below and a smaller window would
    // leave nothing to compare with.
    const auto window = juce::jmax (3, (int) std::lround (windowSeconds * sampleRate));
    RelativeStep largest;
    std::vector<double> steps ((size_t) length, 0.0);

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* x = audio.getReadPointer (c);

        for (int i = 1; i < length; ++i)
            steps[(size_t) i] = std::abs ((double) x[i] - (double) x[i - 1]);

        for (int i = from; i < to; ++i)
        {
            // In near silence the divisor can shrink to 1e-30, and without this floor a
            // meaningless step would win.
            if (steps[(size_t) i] < floor)
                continue;

            double around = 0.0;

            // A one-sample click makes two equal steps, up and down. Leaving out two neighbours on
            // each side keeps the click from being its own surroundings. The search may reach
            // beyond start and end.
            for (int j = juce::jmax (1, i - window); j <= juce::jmin (length - 1, i + window); ++j)
                if (std::abs (j - i) > 2)
                    around = juce::jmax (around, steps[(size_t) j]);

            if (const auto ratio = steps[(size_t) i] / juce::jmax (around, 1.0e-30); ratio > largest.ratio)
                largest = { ratio, i };
        }
    }

    return largest;
}

Burst highBandBurst (const juce::AudioBuffer<float>& audio, double sampleRate, double fromHz,
                     double windowSeconds, int start, int end)
{
    const auto length = audio.getNumSamples();
    const auto from = juce::jlimit (0, length, start), to = juce::jlimit (from, length, end);
    const auto window = juce::jmax (1, (int) std::lround (windowSeconds * sampleRate));

    // Two sections with the Butterworth Qs of the 4th order, bilinear-transformed.
    const auto k = std::tan (juce::MathConstants<double>::pi * fromHz / sampleRate);
    std::vector<double> power ((size_t) (to - from), 0.0);

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        std::vector<Biquad> sections;

        for (const auto q : { 0.5411961001461970, 1.3065629648763766 })
        {
            const auto a0 = 1.0 + k / q + k * k;
            // This numerator gives no gain at 0 Hz and exactly 1 at half the sample rate, so
            // content well above fromHz keeps its level.
            sections.push_back ({ 1.0 / a0, -2.0 / a0, 1.0 / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 });
        }

        const auto* x = audio.getReadPointer (c);

        // Filtering starts at sample 0, not at `from`, so the filter's memory there holds the real
        // past and not a false jump from silence.
        for (int i = 0; i < to; ++i)
        {
            auto y = (double) x[i];

            for (auto& section : sections)
                y = section.process (y);

            if (i >= from)
                power[(size_t) (i - from)] += y * y / audio.getNumChannels();
        }
    }

    Burst loudest;

    // Windows do not overlap, and a rest shorter than one window is not read. The strict
    // comparison keeps the earliest of equally loud windows; from + w is its position in the whole
    // buffer.
    for (int w = 0; w + window <= (int) power.size(); w += window)
    {
        double sum = 0.0;

        for (int i = w; i < w + window; ++i)
            sum += power[(size_t) i];

        if (const auto level = powerDb (sum / window); level > loudest.levelDb)
            loudest = { level, from + w };
    }

    return loudest;
}

double crestFactorDb (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;
    const auto count = (double) audio.getNumSamples() * audio.getNumChannels();

    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (c, i) * audio.getSample (c, i);

    // The largest sample of any channel against the mean power of all channels together. A
    // full-scale sine gives 0 - (-3.01) = 3.01 dB, and silence gives -300 - (-300) = 0.
    return count > 0 ? amplitudeDb (samplePeak (audio)) - powerDb (sum / count) : 0.0;
}

Difference difference (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other)
{
    Difference result;
    // The tiny starting energy avoids a division by zero when the reference is silent.
    double differenceEnergy = 0.0, energy = 1.0e-30;

    for (int channel = 0; channel < reference.getNumChannels(); ++channel)
    {
        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            const auto r = (double) reference.getSample (channel, i);
            // `other` is read at each position of the reference, so it needs at least as many
            // channels and samples; what it has beyond that is not compared.
            const auto d = (double) other.getSample (channel, i) - r;
            energy += r * r;
            differenceEnergy += d * d;

            if (d != 0.0) // a NaN too
            {
                // std::max would drop a NaN given as its second argument, so NaN and infinity are
                // turned into 1e300 first.
                result.largest = std::max (result.largest, std::isfinite (d) ? std::abs (d) : 1.0e300);
                // Negative means no difference so far. Channels are read one after another, so the
                // smaller index is kept, not the first one met.
                result.first = result.first < 0 ? i : std::min (result.first, i);
            }
        }
    }

    result.relativeDb = 10.0 * std::log10 (differenceEnergy / energy + 1.0e-30);
    return result;
}

//==============================================================================
double Spectrum::band (double lowHz, double highHz) const
{
    double sum = 0.0;

    for (size_t k = 0; k < power.size(); ++k)
    {
        const auto f = (double) k * binHz;

        // The lower edge belongs to the band and the upper does not, so adjoining bands count each
        // bin once.
        if (f >= lowHz && f < highHz)
            sum += power[k];
    }

    return sum;
}

// The mean frequency, each bin weighted by its power: equal power at 100 and 300 Hz gives 200. A
// band without power gives 0.
double Spectrum::centroid (double lowHz, double highHz) const
{
    double weighted = 0.0, total = 0.0;

    for (size_t k = 0; k < power.size(); ++k)
    {
        const auto f = (double) k * binHz;

        if (f >= lowHz && f < highHz)
        {
            weighted += f * power[k];
            total += power[k];
        }
    }

    return total > 0.0 ? weighted / total : 0.0;
}

// Averages half-overlapping windowed frames over time and channels. The bins are scaled to sum to
// about the signal's mean square, 0.5 for a full-scale sine. Audio shorter than one frame leaves
// them all at zero.
Spectrum powerSpectrum (const juce::AudioBuffer<float>& audio, double sampleRate, int order)
{
    const auto size = 1 << order;
    const auto hop = size / 2;
    juce::dsp::FFT fft (order);
    // The frame is twice the FFT's length because JUCE's real-only transform works in place and
    // writes real and imaginary parts in pairs.
    std::vector<float> window ((size_t) size), frame ((size_t) size * 2);

    double windowPower = 0.0;

    for (int i = 0; i < size; ++i)
    {
        // Divided by size, not size - 1, so that windows half a frame apart add up to 1.
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
        windowPower += (double) window[(size_t) i] * window[(size_t) i];
    }

    Spectrum result;
    result.binHz = sampleRate / size;
    result.power.assign ((size_t) size / 2 + 1, 0.0);
    int numFrames = 0;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        for (int start = 0; start + size <= audio.getNumSamples(); start += hop)
        {
            // The previous transform left its output in the frame, so it is cleared before new
            // samples go in.
            std::fill (frame.begin(), frame.end(), 0.0f);

            for (int i = 0; i < size; ++i)
                frame[(size_t) i] = audio.getSample (c, start + i) * window[(size_t) i];

            fft.performRealOnlyForwardTransform (frame.data(), true);

            for (int k = 0; k <= size / 2; ++k)
            {
                const auto re = (double) frame[(size_t) (2 * k)], im = (double) frame[(size_t) (2 * k + 1)];
                // One-sided: every bin but DC and Nyquist carries its mirror's power too.
                const auto scale = (k == 0 || k == size / 2) ? 1.0 : 2.0;
                result.power[(size_t) k] += scale * (re * re + im * im) / (windowPower * size);
            }

            ++numFrames;
        }
    }

    if (numFrames > 0)
        for (auto& p : result.power)
            p /= numFrames;

    return result;
}

const std::vector<double>& octaveBandCentres()
{
    static const std::vector<double> centres { 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0 };
    return centres;
}

//==============================================================================
double Harmonics::thd() const
{
    // The index is the harmonic's number: entry 1 is the fundamental, so the sum starts at 2. The
    // result is a plain ratio: amplitudes 1, 0.03 and 0.04 give 0.05. Without a fundamental it is
    // 0.
    double sum = 0.0;

    for (size_t k = 2; k < amplitude.size(); ++k)
        sum += amplitude[k] * amplitude[k];

    return amplitude.size() > 1 && amplitude[1] > 0.0 ? std::sqrt (sum) / amplitude[1] : 0.0;
}

double Harmonics::lowOrder() const
{
    double sum = 0.0;

    // Stops before 4, so only the second and third harmonics count.
    for (size_t k = 2; k < juce::jmin ((size_t) 4, amplitude.size()); ++k)
        sum += amplitude[k] * amplitude[k];

    return amplitude.size() > 1 && amplitude[1] > 0.0 ? std::sqrt (sum) / amplitude[1] : 0.0;
}

// Correlates with a sine and cosine at each harmonic's exact frequency, so the fundamental need
// not fall on an FFT bin. The stretch is not clamped: start + numSamples must lie within the
// buffer, and numSamples must be at least 2, as the window divides by numSamples - 1.
Harmonics harmonics (const juce::AudioBuffer<float>& audio, int channel, int start, int numSamples,
                     double sampleRate, double fundamentalHz)
{
    const auto pi = juce::MathConstants<double>::pi;
    const auto* x = audio.getReadPointer (channel, start);

    // Four-term Blackman-Harris: side lobes under -92 dB, so the fundamental does not
    // leak into the harmonics' readings.
    std::vector<double> window ((size_t) numSamples);
    double windowSum = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = 2.0 * pi * i / (numSamples - 1);
        window[(size_t) i] = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        windowSum += window[(size_t) i];
    }

    Harmonics result;
    // A placeholder for index 0, so that harmonic k sits at index k.
    result.amplitude.push_back (0.0);

    // A 1 kHz tone at 48 kHz gives harmonics 1 to 19; the twentieth is not below 20 kHz.
    for (int k = 1; k * fundamentalHz < juce::jmin (20000.0, 0.5 * sampleRate); ++k)
    {
        const auto omega = 2.0 * pi * k * fundamentalHz / sampleRate;
        double re = 0.0, im = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = window[(size_t) i] * x[i];
            re += v * std::cos (omega * i);
            im -= v * std::sin (omega * i);
        }

        // Half of a sine goes to the negative frequency and the window scales the rest by
        // windowSum; this undoes both, so a sine of amplitude A reads A.
        result.amplitude.push_back (2.0 * std::sqrt (re * re + im * im) / windowSum);
    }

    return result;
}

//==============================================================================
namespace
{
    /** An in-place radix-2 FFT of a power-of-two length, in double precision. */
    void transform (std::vector<std::complex<double>>& data)
    {
        const auto n = data.size();

        // j counts with its bits reversed: for n = 8 it runs 4, 2, 6, 1, 5, 3, 7. Without the test
        // i < j, the second visit to a pair would undo its swap.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (data[i], data[j]);
        }

        for (size_t length = 2; length <= n; length <<= 1)
        {
            const auto halfLength = length / 2;
            std::vector<std::complex<double>> twiddles (halfLength);

            for (size_t k = 0; k < halfLength; ++k)
                twiddles[k] = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * (double) k / (double) length);

            for (size_t i = 0; i < n; i += length)
                for (size_t k = 0; k < halfLength; ++k)
                {
                    // Both values are read before either place is overwritten, which is what lets
                    // the transform work in place.
                    const auto u = data[i + k], v = data[i + k + halfLength] * twiddles[k];
                    data[i + k] = u + v;
                    data[i + k + halfLength] = u - v;
                }
        }
    }
}

Residue inharmonicResidue (const juce::AudioBuffer<float>& audio, int channel, int start, int numSamples,
                           double sampleRate, double fundamentalHz, double lowHz, double highHz, double exclusionHz)
{
    Residue result;
    const auto from = juce::jlimit (0, audio.getNumSamples(), start);
    const auto available = juce::jmin (numSamples, audio.getNumSamples() - from);
    size_t size = 1;

    // transform() needs a power of two: 5000 available samples give 4096, and the last 904 are not
    // read.
    while ((int) size * 2 <= available)
        size *= 2;

    if (size < 256 || fundamentalHz <= 0.0 || channel < 0 || channel >= audio.getNumChannels())
        return result;

    const auto beta = 20.0, i0Beta = std::cyl_bessel_i (0.0, beta);
    const auto* x = audio.getReadPointer (channel, from);
    std::vector<std::complex<double>> data (size);

    for (size_t i = 0; i < size; ++i)
    {
        // r runs from -1 to 1. Rounding at the ends could make 1 - r * r slightly negative, hence
        // the std::max below.
        const auto r = 2.0 * (double) i / (double) (size - 1) - 1.0;
        data[i] = (double) x[i] * std::cyl_bessel_i (0.0, beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
    }

    transform (data);

    const auto binHz = sampleRate / (double) size;
    const auto nearHarmonic = [&] (double f) {
        const auto k = std::round (f / fundamentalHz);
        // Without k >= 1, frequencies near 0 Hz would pass as harmonic 0. exclusionHz should cover
        // the window's main lobe, or the skirts of true harmonics count as residue: at 48 kHz with
        // 4096 samples, 6.4 bins are about 75 Hz.
        return k >= 1.0 && std::abs (f - k * fundamentalHz) <= exclusionHz;
    };

    std::vector<double> residue (size / 2 + 1, 0.0);
    double carrier = 0.0, inharmonic = 0.0;

    for (size_t k = 0; k <= size / 2; ++k)
    {
        const auto f = (double) k * binHz;
        const auto power = std::norm (data[k]);

        // Tested before the band limits, so the carrier counts even when the fundamental lies
        // outside lowHz to highHz.
        if (std::abs (f - fundamentalHz) <= exclusionHz)
            carrier += power;
        else if (f >= lowHz && f < highHz && ! nearHarmonic (f))
            residue[k] = power;

        inharmonic += residue[k];
    }

    if (carrier <= 0.0)
        return result;

    // A component spreads over the window's main lobe: about 6.4 bins either side.
    constexpr size_t lobe = 7;
    const auto strongest = (size_t) std::distance (residue.begin(), std::max_element (residue.begin(), residue.end()));
    double component = 0.0;

    // One bin alone would read a tone too low. Excluded bins are zero in `residue`, so a nearby
    // harmonic adds nothing. The conditional keeps the unsigned subtraction from wrapping below
    // bin 7.
    for (auto k = strongest > lobe ? strongest - lobe : 0; k <= std::min (strongest + lobe, size / 2); ++k)
        component += residue[k];

    result.inharmonicDbc = powerDb (inharmonic / carrier);
    result.strongestDbc = powerDb (component / carrier);
    result.strongestHz = (double) strongest * binHz;
    return result;
}

Residue worstInharmonicResidue (const juce::AudioBuffer<float>& audio, int start, int numSamples, double sampleRate,
                                double fundamentalHz)
{
    Residue worst;

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto residue = inharmonicResidue (audio, c, start, numSamples, sampleRate, fundamentalHz);

        // The first channel is taken unconditionally, so the result does not depend on the level a
        // default Residue holds.
        if (c == 0 || residue.inharmonicDbc > worst.inharmonicDbc)
            worst = residue;
    }

    return worst;
}

int foldedHarmonic (double lineHz, double fundamentalHz, double sampleRate, int highest, double toleranceHz)
{
    if (fundamentalHz <= 0.0 || sampleRate <= 0.0)
        return 0;

    for (int k = 2; k <= highest; ++k)
    {
        const auto harmonic = k * fundamentalHz;

        // Harmonics up to half the rate have not folded. The loop runs upward, so the lowest
        // number wins when several fold onto the line.
        if (harmonic <= 0.5 * sampleRate)
            continue;

        // Folding mirrors the spectrum about every multiple of half the rate.
        const auto wrapped = std::fmod (harmonic, sampleRate);
        // For 5 kHz at 48 kHz, harmonic 5 at 25 kHz folds to 23 kHz, and harmonic 10 at 50 kHz
        // wraps to 2 kHz.
        const auto folded = wrapped > 0.5 * sampleRate ? sampleRate - wrapped : wrapped;

        if (std::abs (folded - lineHz) <= toleranceHz)
            return k;
    }

    return 0;
}

//==============================================================================
namespace
{
    /** A second-order Butterworth low-pass or high-pass (the cookbook design, Q 1 / sqrt 2
        unless given), or a fourth-order low-pass as two of them (Q 0.541 and 1.307). */
    Biquad butterworth (double frequencyHz, double sampleRate, bool highPass, double q = 0.7071067811865476)
    {
        const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
        const auto c = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        const auto b0 = (highPass ? 1.0 + c : 1.0 - c) / 2.0;
        // The low-pass has gain 1 at 0 Hz and the high-pass at half the rate.
        return { b0 / a0, (highPass ? -2.0 : 2.0) * b0 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    // Both arguments are copies, so the caller's signal stays as it was and the stages' memory
    // ends with the call.
    std::vector<double> filtered (std::vector<double> x, std::vector<Biquad> stages)
    {
        for (auto& v : x)
            for (auto& stage : stages)
                v = stage.process (v);

        return x;
    }

    std::vector<Biquad> fourthOrderLowPass (double frequencyHz, double sampleRate)
    {
        return { butterworth (frequencyHz, sampleRate, false, 0.5411961001461970),
                 butterworth (frequencyHz, sampleRate, false, 1.3065629648763766) };
    }
}

std::vector<double> octaveBand (const std::vector<double>& signal, double sampleRate, double centreHz)
{
    const auto low = centreHz / std::sqrt (2.0), high = centreHz * std::sqrt (2.0);
    // Two equal sections per edge lose 3 dB each, so the band's edges are 6 dB down. For 1000 Hz
    // they lie at 707 and 1414 Hz.
    std::vector<Biquad> stages { butterworth (low, sampleRate, true), butterworth (low, sampleRate, true) };

    // At 48 kHz the 16 kHz band would end at 22627 Hz, above the limit of 21600, so it stays open
    // at the top.
    if (high < 0.45 * sampleRate)
    {
        stages.push_back (butterworth (high, sampleRate, false));
        stages.push_back (butterworth (high, sampleRate, false));
    }

    return filtered (signal, stages);
}

// Sums the power from the end backwards, fits a line to the decay between -5 and -35 dB and
// extends it to 60 dB. `power` holds squared values, not samples. NaN means the time could not be
// measured.
double reverberationTime (const std::vector<double>& power, double sampleRate, int start)
{
    const auto n = (int) power.size() - std::max (start, 0);

    if (n < 2)
        return std::numeric_limits<double>::quiet_NaN();

    // The energy still to come at each sample, in dB under the whole.
    std::vector<double> decayDb ((size_t) n);
    double remaining = 0.0;

    for (int i = n - 1; i >= 0; --i)
    {
        remaining += power[(size_t) (start + i)];
        decayDb[(size_t) i] = remaining;
    }

    const auto whole = decayDb[0];

    // Written as a negation so that a NaN total is caught too.
    if (! (whole > 0.0))
        return std::numeric_limits<double>::quiet_NaN();

    for (auto& v : decayDb)
        v = v > 0.0 ? 10.0 * std::log10 (v / whole) : -1000.0;

    int from = -1, to = -1;

    for (int i = 0; i < n; ++i)
    {
        if (from < 0 && decayDb[(size_t) i] <= -5.0)
            from = i;

        if (decayDb[(size_t) i] <= -35.0)
        {
            to = i;
            break;
        }
    }

    // A lone impulse falls past both thresholds at the same sample, which leaves no slope to fit.
    if (from < 0 || to <= from)
        return std::numeric_limits<double>::quiet_NaN();

    // Least squares through (t, dB) over the stretch.
    double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0;
    const auto count = (double) (to - from + 1);

    for (int i = from; i <= to; ++i)
    {
        const auto t = (double) (i - from) / sampleRate, y = decayDb[(size_t) i];
        st += t;
        sy += y;
        stt += t * t;
        sty += t * y;
    }

    const auto slope = (count * sty - st * sy) / (count * stt - st * st);
    // A slope of -30 dB per second gives 2 seconds.
    return slope < 0.0 ? -60.0 / slope : std::numeric_limits<double>::quiet_NaN();
}

// Finds the largest magnitude, then the centre of gravity around it, so the result can lie between
// samples: 1 at index 10 and 0.5 at 11, with zeros beside them, give 15.5 / 1.5, about 10.33. An
// empty range gives -1.
double impulsePosition (const std::vector<double>& x, int start, int end, int halfWidth)
{
    start = std::max (start, 0);
    end = std::min (end, (int) x.size());

    if (end <= start)
        return -1.0;

    auto largest = start;

    for (int i = start; i < end; ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) largest]))
            largest = i;

    double weight = 0.0, moment = 0.0;

    // Bounded by the vector, not by start and end, so an impulse at the edge of the range still
    // counts both its sides.
    for (int i = std::max (0, largest - halfWidth); i <= std::min ((int) x.size() - 1, largest + halfWidth); ++i)
    {
        weight += std::abs (x[(size_t) i]);
        moment += std::abs (x[(size_t) i]) * (double) i;
    }

    return weight > 0.0 ? moment / weight : (double) largest;
}

double crossing (const std::vector<double>& curve, double level, int start, bool falling)
{
    for (auto i = (size_t) std::max (start + 1, 1); i < curve.size(); ++i)
    {
        const auto a = curve[i - 1], b = curve[i];

        // The earlier point must lie strictly beyond the level, so a curve that starts on it has
        // not crossed. Falling from 2 at index 4 to 0 at index 5 through 0.5 gives 4 + 1.5 / 2 =
        // 4.75.
        if (falling ? (a > level && b <= level) : (a < level && b >= level))
            return (double) (i - 1) + (a == b ? 0.0 : (a - level) / (a - b));
    }

    return -1.0;
}

// The two products move the tone to 0 Hz and leave a copy at twice its frequency for the low-pass
// to remove, so smoothingHz must lie well below that. The filters start from silence, so the first
// readings are still settling.
Demodulated demodulate (const std::vector<double>& x, double sampleRate, double frequencyHz, double smoothingHz)
{
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    std::vector<double> inPhase (x.size()), quadrature (x.size());

    for (size_t n = 0; n < x.size(); ++n)
    {
        inPhase[n] = x[n] * std::cos (w * (double) n);
        quadrature[n] = -x[n] * std::sin (w * (double) n);
    }

    inPhase = filtered (std::move (inPhase), fourthOrderLowPass (smoothingHz, sampleRate));
    quadrature = filtered (std::move (quadrature), fourthOrderLowPass (smoothingHz, sampleRate));

    Demodulated result;
    result.amplitude.resize (x.size());
    result.phase.resize (x.size());
    double last = 0.0, turns = 0.0;

    for (size_t n = 0; n < x.size(); ++n)
    {
        // For A cos (w n + p) the smoothed products are A / 2 cos p and A / 2 sin p, hence the
        // factor 2 here and the argument order of atan2.
        result.amplitude[n] = 2.0 * std::hypot (inPhase[n], quadrature[n]);
        const auto angle = std::atan2 (quadrature[n], inPhase[n]);
        const auto twoPi = juce::MathConstants<double>::twoPi;

        // atan2 jumps by a full turn at pi. From 3.1 to -3.1, 2 pi is added and the phase runs on
        // to 3.18. This holds while the true phase moves by less than pi per sample.
        if (n > 0 && angle - last > juce::MathConstants<double>::pi)
            turns -= twoPi;
        else if (n > 0 && last - angle > juce::MathConstants<double>::pi)
            turns += twoPi;

        last = angle;
        result.phase[n] = angle + turns;
    }

    return result;
}

Swing swingOf (const std::vector<double>& curve, int start, int end)
{
    start = std::max (start, 0);
    end = std::min (end, (int) curve.size());
    Swing swing;

    if (end - start < 2)
        return swing;

    const auto [lo, hi] = std::minmax_element (curve.begin() + start, curve.begin() + end);
    swing.lowest = *lo;
    swing.highest = *hi;
    // For a curve from -1 to 1 the quarter is 0.5: it must drop below -0.5 before a rise through 0
    // counts, so jitter around the middle adds no crossings. A flat curve never arms.
    const auto middle = 0.5 * (swing.lowest + swing.highest), quarter = 0.25 * (swing.highest - swing.lowest);

    std::vector<double> rises;
    bool armed = false;

    for (int i = start + 1; i < end; ++i)
    {
        const auto a = curve[(size_t) i - 1], b = curve[(size_t) i];

        if (b < middle - quarter)
            armed = true;

        if (armed && a < middle && b >= middle)
        {
            rises.push_back ((double) (i - 1) + (middle - a) / (b - a));
            armed = false;
        }
    }

    // Rises at 100, 200 and 300 give (300 - 100) / 2 = 100, counted in curve entries. With fewer
    // than two rises the period keeps its default.
    if (rises.size() >= 2)
        swing.period = (rises.back() - rises.front()) / (double) (rises.size() - 1);

    return swing;
}

} // namespace QeltaTest::Measure
