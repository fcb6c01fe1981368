#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/*  Measurements on rendered audio, as an engineer takes them on a mix: loudness (ITU-R
    BS.1770 integrated, gated), the power spectrum and its bands, harmonic distortion of a
    sine, peaks and crest factor. Pure functions of the samples: deterministic, no
    dependence on the machine.
*/
namespace QeltaTest::Measure
{
    /** Decibels of a power ratio, and of an amplitude ratio; -300 for nothing. */
    double powerDb (double power) noexcept;
    double amplitudeDb (double amplitude) noexcept;

    /** Integrated loudness in LUFS (BS.1770-4: K-weighting, 400 ms blocks every 100 ms,
        absolute gate -70 LUFS, relative gate -10 LU), channels summed with weight 1.
        -300 when every block is gated away. */
    double integratedLoudness (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** The mean power over all channels of the stretches [start, end) (in samples). */
    double meanPower (const juce::AudioBuffer<float>& audio, const std::vector<std::pair<int, int>>& stretches);

    /** The largest absolute sample over all channels. */
    float samplePeak (const juce::AudioBuffer<float>& audio);

    /** The true peak: the largest magnitude of the band-limited signal the samples stand
        for, over all channels, as an amplitude (1 = 0 dBTP). Stricter than the four times
        over-sampled reading of BS.1770-4 (annex 2), which can read a transient's peak a few
        tenths of a dB low: the signal is over-sampled eight times by a Kaiser-windowed sinc
        of 128 taps per phase (flat to 0.47 of the rate), and each crest of the over-sampled
        signal is refined by the parabola through it and its neighbours, so a peak anywhere
        between the samples is read to within a hundredth of a dB. */
    double truePeak (const juce::AudioBuffer<float>& audio);

    /** The mean of all samples over all channels (a DC offset; 1 = full scale). */
    double dcOffset (const juce::AudioBuffer<float>& audio);

    /** The share of the power below 10 Hz (DC included) in the whole power, in dB; -300
        for silence. Read from a power spectrum with bins under 1 Hz where the audio is long
        enough. */
    double subsonicShareDb (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** The largest difference between neighbouring samples of any channel in [start, end)
        (in samples; the first difference is the one into `start`). A click is a step far
        larger than the signal's own: a sine of amplitude a and frequency f steps by at most
        2 a sin (pi f / rate). */
    double largestStep (const juce::AudioBuffer<float>& audio, int start, int end);

    /** The largest step measured against the signal's own around it: for each sample (of
        any channel, in [start, end)) whose step is at least `floor`, the step over the
        largest step within `windowSeconds` before and after it, the two steps beside it left
        out. A smooth signal, however it rises or falls, reads about 1; a click, a step in an
        otherwise smooth signal, reads as many times larger than its neighbours as it is. */
    struct RelativeStep
    {
        double ratio = 0.0;
        int at = 0;
    };

    RelativeStep largestRelativeStep (const juce::AudioBuffer<float>& audio, double sampleRate, double windowSeconds,
                                      double floor, int start, int end);

    /** Where a click shows on a low tone: the signal high-passed at `fromHz` (4th-order
        Butterworth, run from the first sample), cut into windows of `windowSeconds` from
        `start` to `end`; the level of the loudest window (mean power over the channels)
        in dBFS, and when it starts (samples). */
    struct Burst
    {
        double levelDb = -300.0;
        int at = 0;
    };

    Burst highBandBurst (const juce::AudioBuffer<float>& audio, double sampleRate, double fromHz,
                         double windowSeconds, int start, int end);

    /** Peak over RMS, in dB, over all channels and the whole buffer. */
    double crestFactorDb (const juce::AudioBuffer<float>& audio);

    /** How a render differs from a reference as long, channel by channel: the largest
        difference of a sample (1e300 for one that is not finite), the first sample at which
        a channel differs (-1 for none), and the energy of the difference against the
        reference's, in dB (-300 for none). */
    struct Difference
    {
        double largest = 0.0;
        int first = -1;
        double relativeDb = -300.0;
    };

    Difference difference (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other);

    /** An averaged power spectrum (Welch: Hann windows of 2^order samples, half overlapping,
        channels averaged). Bin k holds the mean power at k * rate / size. */
    struct Spectrum
    {
        std::vector<double> power;
        double binHz = 0.0;

        /** The power between two frequencies (bins whose centres lie in [low, high)). */
        double band (double lowHz, double highHz) const;
        double bandDb (double lowHz, double highHz) const { return powerDb (band (lowHz, highHz)); }

        /** The power-weighted mean frequency between two frequencies. */
        double centroid (double lowHz = 20.0, double highHz = 20000.0) const;
    };

    Spectrum powerSpectrum (const juce::AudioBuffer<float>& audio, double sampleRate, int order = 13);

    /** The octave bands an engineer reads (centres 63 Hz to 16 kHz). */
    const std::vector<double>& octaveBandCentres();

    /** Levels of the harmonics of a steady sine in one channel, read with a Blackman-Harris
        window at exactly k * fundamental (k = 1 up to below 20 kHz and Nyquist). */
    struct Harmonics
    {
        std::vector<double> amplitude;   // [0] unused, [1] the fundamental, [k] harmonic k

        /** Total harmonic distortion: the harmonics' RMS sum over the fundamental (a ratio). */
        double thd() const;

        /** The second and third harmonics' RMS sum over the fundamental (a ratio). */
        double lowOrder() const;
    };

    Harmonics harmonics (const juce::AudioBuffer<float>& audio, int channel, int start, int numSamples,
                         double sampleRate, double fundamentalHz);

    /** What a steady sine carries besides its own harmonics: distortion products that
        folded back over half the rate (aliases), hum, noise. Read from one channel with a
        Kaiser window (beta 20: side lobes far under -150 dB) over the largest power of two
        of samples from `start` on, in double precision.
        - `inharmonicDbc`: the power between `lowHz` and `highHz`, leaving out
          `exclusionHz` around the fundamental and each of its harmonics, over the
          fundamental's power (dB);
        - `strongestDbc`, `strongestHz`: the strongest single component of that power. */
    struct Residue
    {
        double inharmonicDbc = -300.0, strongestDbc = -300.0, strongestHz = 0.0;
    };

    Residue inharmonicResidue (const juce::AudioBuffer<float>& audio, int channel, int start, int numSamples,
                               double sampleRate, double fundamentalHz, double lowHz = 20.0, double highHz = 16000.0,
                               double exclusionHz = 30.0);

    /** The residue of the channel that carries the most (the first one on a tie). */
    Residue worstInharmonicResidue (const juce::AudioBuffer<float>& audio, int start, int numSamples, double sampleRate,
                                    double fundamentalHz);

    /** Which harmonic of a sine a line is the alias of: the lowest k from 2 to `highest`
        whose harmonic lies above half the rate and folds back (once or more) to within
        `toleranceHz` of `lineHz`; 0 for none. */
    int foldedHarmonic (double lineHz, double fundamentalHz, double sampleRate, int highest = 64,
                        double toleranceHz = 3.0);

    //==============================================================================
    // Time constants of a render in double precision (one channel, or the power of several
    // summed sample by sample): how long a decay rings, where an impulse comes out, how a
    // sine's amplitude and phase move.

    /** The signal through an octave band around `centreHz`: second-order Butterworth high-
        passes at centre / sqrt 2 and low-passes at centre x sqrt 2, two of each (a fourth-
        order band), run from the first sample; a low-pass whose corner would lie above 0.45
        of the rate is left out. */
    std::vector<double> octaveBand (const std::vector<double>& signal, double sampleRate, double centreHz);

    /** The reverberation time T60 from T30, in seconds: Schroeder's backward integral of the
        power from `start` on, the least-squares line through its fall from 5 to 35 dB under
        its start, taken on to 60 dB. Not a number when the curve falls less than 35 dB. */
    double reverberationTime (const std::vector<double>& power, double sampleRate, int start = 0);

    /** The first moment of |x| over the `halfWidth` samples either side of its largest
        magnitude in [start, end): where an impulse that came out spread over neighbouring
        samples (a fractional delay) lies, in samples. */
    double impulsePosition (const std::vector<double>& x, int start, int end, int halfWidth = 3);

    /** Where a curve first goes from one side of `level` to the other after `start`, in
        samples, linearly interpolated between the samples; -1 when it never does. */
    double crossing (const std::vector<double>& curve, double level, int start, bool falling);

    /** A sine of `frequencyHz` (give or take a slow modulation) as its amplitude and phase,
        sample by sample: the signal times cos and -sin of the frequency, each through a
        fourth-order Butterworth low-pass at `smoothingHz` (run from the first sample), and
        the phase unwrapped from sample to sample. */
    struct Demodulated
    {
        std::vector<double> amplitude, phase;
    };

    Demodulated demodulate (const std::vector<double>& x, double sampleRate, double frequencyHz,
                            double smoothingHz = 100.0);

    /** How a periodic curve moves over [start, end): its period (the mean spacing of its
        rises through the middle of its range, each after a fall to under a quarter of the
        range below the middle), in samples, 0 for fewer than two rises; and its lowest and
        highest values. */
    struct Swing
    {
        double period = 0.0, lowest = 0.0, highest = 0.0;
    };

    Swing swingOf (const std::vector<double>& curve, int start, int end);
}
