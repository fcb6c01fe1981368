#include "support/SoundCorpus.h"
#include "support/AudioMeasures.h"
#include "support/DrumTrain.h"
#include "support/SyntheticVoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <tuple>

namespace QeltaTest
{

namespace
{
    using Kind = CorpusItem::Kind;

    /** The General MIDI soundfonts the instruments and sampled voices are played from, and the
        Debian packages that install them. */
    const char* const fluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    const char* const timgm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";

    const char* packageOf (const char* soundfont)
    {
        return juce::String (soundfont) == timgm6mb ? "timgm6mb-soundfont" : "fluid-soundfont-gm";
    }

    juce::AudioBuffer<float> sungPhrase (double sampleRate) { return makeSungPhrase (sampleRate, 3.6, -20.0); }

    juce::AudioBuffer<float> drumTrain (double sampleRate) { return makeDrumTrain (sampleRate, 4.0, -20.0); }

    /** An item with its fields named (the ones it does not name keep their defaults). */
    CorpusItem voice (const char* name, Kind kind, bool tuning, std::vector<CorpusItem::Utterance> utterances)
    {
        CorpusItem item { name, kind, tuning, std::move (utterances) };
        return item;
    }

    CorpusItem generated (const char* name, Kind kind, bool tuning, const char* synth)
    {
        CorpusItem item { name, kind, tuning, {} };
        item.synth = synth;
        return item;
    }

    CorpusItem sungVowel (const char* name, bool tuning, CorpusItem::Vowel vowel)
    {
        CorpusItem item { name, Kind::sung, tuning, {} };
        item.vowel = vowel;
        return item;
    }

    /** A checking item spoken by flite or festival, its sox effects after. */
    CorpusItem spoken (const char* name, Kind kind, std::vector<CorpusItem::Line> lines, const char* effects = "")
    {
        CorpusItem item { name, kind, false, {} };
        item.lines = std::move (lines);
        item.effects = effects;
        return item;
    }

    /** A checking item played by a sampled instrument, in stereo, cut to a length and faded
        out over its last half second. */
    CorpusItem instrument (const char* name, CorpusItem::Score score, const char* effects)
    {
        CorpusItem item { name, Kind::instrument, false, {} };
        item.score = std::move (score);
        item.effects = effects;
        item.channels = 2;
        return item;
    }

    std::vector<CorpusItem> makeItems()
    {
        std::vector<CorpusItem> items;

        //======================================================================
        // Tuning items: the rack's levels are set on these.
        auto phrase = voice ("phrase", Kind::phrase, true, {});
        phrase.generate = sungPhrase;
        items.push_back (phrase);

        items.push_back (voice ("speech-m3", Kind::speech, true,
                                { { "en+m3", 50, 165, "Every singer hears the room before the song begins, and then forgets it." } }));
        items.push_back (voice ("sung-m3", Kind::sung, true,
                                { { "en+m3", 25, 80, "[[l'A::::::]]" }, { "en+m3", 45, 80, "[[n'o::::::]]" },
                                  { "en+m3", 35, 80, "[[m'i::::::]]" }, { "en+m3", 60, 80, "[[j'u::::::]]" } }));
        items.push_back (generated ("pink", Kind::noise, true, "synth 4 pinknoise"));

        // A low voice singing "oo" on A2 with a slow vibrato: its fundamental lies under a
        // small speaker's band.
        items.push_back (sungVowel ("sung-a2", true, { "A2", 5.0, { 300.0, 870.0, 2240.0 }, 5.0, 20.0 }));

        // A line shouted without a pause, its level held up (a dense line).
        auto shout = voice ("shout-m3", Kind::shouted, true,
                            { { "en+m3", 70, 230, "Get out of the water now, all of you, the tide is coming in fast, run, run!" } });
        shout.effects = "equalizer 2500 1.2q 5 compand 0.005,0.1 6:-70,-70,-50,-25,-25,-12,0,-8 0 -90 0.005";
        items.push_back (shout);

        items.push_back (voice ("sibilant-m1", Kind::sibilant, true,
                                { { "en+m1", 45, 150, "Simon's sister sells silver stars, and she says so softly to the sailors." } }));

        // Two bars of a drum kit, a hit every quarter of a second: kick, hi-hat, snare, hi-hat,
        // kick, kick, snare, hi-hat.
        auto kit = voice ("kit", Kind::drums, true, {});
        const auto* kick = "synth 0.25 sine 120:45 fade q 0.002 0.25 0.22 vol 0.9";
        const auto* hat = "synth 0.25 whitenoise highpass 7000 fade q 0.001 0.25 0.2 vol 0.25";
        const auto* snare = "synth 0.25 whitenoise lowpass 7000 highpass 300 synth 0.25 sine mix 190 fade q 0.001 0.25 0.23 vol 0.5";
        kit.hits = { kick, hat, snare, hat, kick, kick, snare, hat };
        kit.effects = "repeat 1";
        items.push_back (kit);

        //======================================================================
        // Checking items: never tuned on, only measured.
        items.push_back (voice ("speech-f3", Kind::speech, false,
                                { { "en+f3", 55, 160, "She walked across the old bridge and waited for the evening train to come." } }));
        items.push_back (voice ("speech-us", Kind::speech, false,
                                { { "en-us", 40, 140, "Turn the music down a little, I can barely hear myself think in here." } }));
        items.push_back (voice ("speech-f5", Kind::speech, false,
                                { { "en+f5", 70, 175, "Yellow lights were dancing on the water, long after the boats came home." } }));
        items.push_back (voice ("sibilant-f2", Kind::sibilant, false,
                                { { "en+f2", 60, 155, "Sixty sisters sat in silence, sewing silky scarves for Sunday's service." } }));
        items.push_back (voice ("sibilant-m7", Kind::sibilant, false,
                                { { "en+m7", 45, 150, "Sam says the fast ships sail past six stone walls, hissing through the spray." } }));
        items.push_back (voice ("sung-f4", Kind::sung, false,
                                { { "en+f4", 60, 80, "[[l'A::::::]]" }, { "en+f4", 85, 80, "[[s'e::::::]]" },
                                  { "en+f4", 70, 80, "[[m'o::::::]]" }, { "en+f4", 95, 80, "[[h'A::::::]]" } }));
        items.push_back (generated ("sine-220", Kind::sine, false, "synth 3 sine 220"));
        items.push_back (generated ("sine-1k", Kind::sine, false, "synth 3 sine 1000"));
        items.push_back (generated ("sine-3k", Kind::sine, false, "synth 3 sine 3000"));

        // Other languages, in the variants a voice can take.
        items.push_back (voice ("speech-de-m2", Kind::speech, false,
                                { { "de+m2", 45, 155, "Der alte Fischer zog sein Netz langsam aus dem kalten Wasser und lachte leise." } }));
        items.push_back (voice ("speech-fr-f3", Kind::speech, false,
                                { { "fr+f3", 60, 160, "Elle a chanté toute la nuit sous la pluie, sans jamais perdre sa voix." } }));
        items.push_back (voice ("speech-es-klatt", Kind::speech, false,
                                { { "es+klatt", 50, 165, "Mañana temprano saldremos hacia la montaña para ver salir el sol." } }));
        items.push_back (voice ("speech-it-croak", Kind::speech, false,
                                { { "it+croak", 40, 150, "Il vecchio treno correva lento tra le colline verdi della Toscana." } }));
        items.push_back (voice ("whisper-nl", Kind::speech, false,
                                { { "nl+whisper", 50, 150, "Zachtjes fluisterde ze het geheim in zijn oor, zodat niemand het hoorde." } }));
        items.push_back (voice ("sibilant-pl", Kind::sibilant, false,
                                { { "pl+f3", 55, 150, "W Szczebrzeszynie chrząszcz brzmi w trzcinie, a szosa sucha i szeroka." } }));

        // The ends of the range of pitch.
        items.push_back (voice ("low-de-m3", Kind::speech, false,
                                { { "de+m3", 0, 140, "Tief unten im Tal rauscht der Fluss durch die dunkle, stille Nacht." } }));
        items.push_back (voice ("high-fr-f5", Kind::speech, false,
                                { { "fr+f5", 99, 170, "Regarde les oiseaux qui volent au-dessus de la mer ce matin!" } }));

        // A dense shouted line.
        auto shouted = voice ("shout-ptbr-m3", Kind::shouted, false,
                              { { "pt-br+m3", 70, 230, "Corre, corre, todo mundo para fora agora, a ponte vai cair, depressa, depressa!" } });
        shouted.effects = "equalizer 2500 1.2q 5 compand 0.005,0.1 6:-70,-70,-50,-25,-25,-12,0,-8 0 -90 0.005";
        items.push_back (shouted);

        // Speech in a noisy room: the room's noise about 35 dB under the voice, mains hum at
        // 50 Hz and its odd harmonics.
        auto noisy = voice ("noisy-es-f2", Kind::speech, false,
                            { { "es+f2", 55, 160, "Perdona, no te oigo bien, aquí hay mucho ruido y la máquina no para." } });
        noisy.beds = { "synth 0 pinknoise highpass 60 lowpass 6000 vol 0.012", "synth 0 sine 50 vol 0.01",
                       "synth 0 sine 150 vol 0.005", "synth 0 sine 250 vol 0.002" };
        items.push_back (noisy);

        // Sung vowels: a low voice on D3, a soprano on G5 with a wide vibrato.
        items.push_back (sungVowel ("sung-d3", false, { "D3", 4.0, { 730.0, 1090.0, 2440.0 }, 0.0, 0.0 }));
        items.push_back (sungVowel ("soprano-g5", false, { "G5", 4.0, { 950.0, 1400.0, 2900.0 }, 5.5, 40.0 }));

        // A voice recorded in stereo: a pair of microphones a little apart, in a room.
        auto stereo = voice ("stereo-ptbr-f2", Kind::speech, false,
                             { { "pt-br+f2", 55, 155, "O vento frio da tarde trouxe o cheiro do mar até a nossa janela." } });
        stereo.effects = "remix 1 1v0.8 delay 0 0.0006 reverb 30 50 60 100 8";
        stereo.channels = 2;
        items.push_back (stereo);

        // A drum train (support/DrumTrain.h): hits that start within a sample, made in code
        // as the phrase is. Not a voice, so it plays in every figure but the compressor's.
        auto train = voice ("drum-train", Kind::drums, false, {});
        train.generate = drumTrain;
        items.push_back (train);

        // Voices of two other speech engines (flite 2.2 and festival 2.5), unlike espeak-ng's
        // in their source and their timbre: men and women, a higher woman's voice, a child.
        using Engine = CorpusItem::Line::Engine;
        items.push_back (spoken ("speech-flite-awb", Kind::speech,
                                 { { Engine::flite, "awb", "Such a lovely morning: the sun is shining, the streets are still, and the sea sits silver and calm." } }));
        items.push_back (spoken ("speech-flite-rms", Kind::speech,
                                 { { Engine::flite, "rms", "We drove south through the desert all night, and just before sunrise the first city lights showed." } }));

        // A woman's voice raised to about 265 Hz (the speaker's own is about 165 Hz).
        items.push_back (spoken ("high-flite-slt", Kind::speech,
                                 { { Engine::flite, "slt", "Listen, sweetheart, the stars are shining so brightly this evening, let's stay outside a little longer!",
                                     { "int_f0_target_mean=280" } } }));
        items.push_back (spoken ("sibilant-festival-slt", Kind::sibilant,
                                 { { Engine::festival, "voice_cmu_us_slt_arctic_hts",
                                     "She sells sea shells on the sea shore, and the shells she sells are surely seashells." } }));
        items.push_back (spoken ("speech-festival-kal", Kind::speech,
                                 { { Engine::festival, "voice_kal_diphone", "The bus was late again, so I walked the last three miles home through the rain." } }));
        items.push_back (spoken ("speech-festival-it", Kind::speech,
                                 { { Engine::festival, "voice_lp_diphone", "Il sole tramontava lentamente dietro le colline, e il cielo diventava rosso e viola." } }));
        items.push_back (spoken ("child-festival-cz", Kind::speech,
                                 { { Engine::festival, "voice_czech_krb", "Sedm malych sykorek sedi na strese a zpivaji si pisnicku o slunci." } }));

        // Voices added after the rack was last set, none of them heard while it was: festival's
        // ked diphones, Czech, Finnish, Catalan and Italian voices (men and women), the
        // FreeTTS engine (Java; its kevin16 diphones) and a woman's voice recorded by a
        // microphone (alsa-utils' channel announcements, 16-bit at 48 kHz).
        items.push_back (spoken ("speech-festival-ked", Kind::speech,
                                 { { Engine::festival, "voice_ked_diphone", "Nobody answered the phone, so she left a message and went back to her book." } }));
        items.push_back (spoken ("speech-festival-cz-m", Kind::speech,
                                 { { Engine::festival, "voice_czech_machac", "Vcera vecer jsme sli pesky pres most a divali se na svetla nad rekou." } }));
        items.push_back (spoken ("speech-festival-cz-f", Kind::speech,
                                 { { Engine::festival, "voice_czech_dita", "Zitra rano pojedeme vlakem na hory, tak si nezapomen teple obleceni." } }));
        items.push_back (spoken ("speech-festival-fi-f", Kind::speech,
                                 { { Engine::festival, "voice_suo_fi_lj_diphone", "Aamulla satoi lunta, mutta iltapaivalla aurinko paistoi taas kirkkaasti." } }));
        items.push_back (spoken ("speech-festival-fi-m", Kind::speech,
                                 { { Engine::festival, "voice_hy_fi_mv_diphone", "Vanha kalastaja souti hitaasti rantaan ja veti veneen kuivalle maalle." } }));
        items.push_back (spoken ("sibilant-festival-ca", Kind::sibilant,
                                 { { Engine::festival, "voice_upc_ca_ona_hts", "Sis sastres sords cusen sis sacs de sal, i la senyora somriu en silenci." } }));
        items.push_back (spoken ("speech-festival-it-m", Kind::speech,
                                 { { Engine::festival, "voice_pc_diphone", "Domani mattina partiremo presto per arrivare al mare prima di mezzogiorno." } }));
        items.push_back (spoken ("speech-freetts-kevin", Kind::speech,
                                 { { Engine::freetts, "kevin16", "The last train leaves at midnight, so we still have time for one more song." } }));
        items.push_back (spoken ("sibilant-freetts-kevin", Kind::sibilant,
                                 { { Engine::freetts, "kevin16", "Sixty six silver snakes slid silently past the sleeping sisters, hissing softly." } }));
        const auto recordedVoice = [] (const char* name, const char* effects)
        {
            CorpusItem recorded { name, Kind::speech, false, {} };
            recorded.recordings = { "/usr/share/sounds/alsa/Front_Left.wav", "/usr/share/sounds/alsa/Front_Center.wav",
                                    "/usr/share/sounds/alsa/Front_Right.wav", "/usr/share/sounds/alsa/Side_Right.wav",
                                    "/usr/share/sounds/alsa/Rear_Right.wav", "/usr/share/sounds/alsa/Rear_Center.wav",
                                    "/usr/share/sounds/alsa/Rear_Left.wav", "/usr/share/sounds/alsa/Side_Left.wav" };
            recorded.effects = effects;
            return recorded;
        };
        items.push_back (recordedVoice ("recorded-alsa-f", ""));

        // Takes that carry a DC offset, as from a poor interface: the voice's peak at -6 and
        // -3 dBFS and an offset of +1 % and -3 % of full scale (34 and 27.5 dB under the peak).
        items.push_back (spoken ("dc-flite-rms", Kind::speech,
                                 { { Engine::flite, "rms", "Check one, two, this is the second take, and the cable is still humming a little." } },
                                 "gain -n -6 dcshift 0.01"));
        items.push_back (spoken ("dc-festival-slt", Kind::speech,
                                 { { Engine::festival, "voice_cmu_us_slt_arctic_hts", "Can you hear me now? I moved the microphone closer, so this should sound better." } },
                                 "gain -n -3 dcshift -0.03"));

        // Sampled instruments (the FluidR3 General MIDI soundfont, played by fluidsynth): a
        // piano, a plucked nylon guitar, a bowed cello, a flute and a trumpet.
        items.push_back (instrument ("piano", { 0, 100.0, { { 48, 0, 2, 70 }, { 52, 0, 2, 64 }, { 55, 0, 2, 64 }, { 45, 2, 2, 70 }, { 48, 2, 2, 64 }, { 52, 2, 2, 64 },
                                                           { 41, 4, 2, 70 }, { 45, 4, 2, 64 }, { 48, 4, 2, 64 }, { 43, 6, 2, 72 }, { 47, 6, 2, 66 }, { 50, 6, 2, 66 },
                                                           { 76, 0, 1, 96 }, { 74, 1, 0.5, 84 }, { 72, 1.5, 0.5, 80 }, { 74, 2, 1, 88 }, { 76, 3, 1, 92 },
                                                           { 77, 4, 1, 100 }, { 79, 5, 1, 104 }, { 76, 6, 2, 90 } } },
                                     "trim 0 6 fade 0 -0 0.5"));
        items.push_back (instrument ("guitar-nylon", { 24, 112.0, { { 45, 0, 1.5, 90 }, { 52, 0.5, 1.5, 80 }, { 57, 1, 1.5, 84 }, { 60, 1.5, 1.5, 86 },
                                                                   { 64, 2, 1.5, 92 }, { 60, 2.5, 1.5, 82 }, { 57, 3, 1.5, 80 }, { 52, 3.5, 1.5, 78 },
                                                                   { 41, 4, 1.5, 90 }, { 48, 4.5, 1.5, 80 }, { 53, 5, 1.5, 84 }, { 57, 5.5, 1.5, 86 },
                                                                   { 60, 6, 1.5, 92 }, { 57, 6.5, 1.5, 82 }, { 53, 7, 1.5, 80 }, { 48, 7.5, 2.5, 78 } } },
                                     "trim 0 5.5 fade 0 -0 0.5"));
        items.push_back (instrument ("cello", { 42, 72.0, { { 43, 0, 2, 90 }, { 50, 2, 1, 84 }, { 47, 3, 1, 80 }, { 48, 4, 2, 96 } } }, "trim 0 5.8 fade 0 -0 0.5"));
        items.push_back (instrument ("flute", { 73, 100.0, { { 81, 0, 0.5, 90 }, { 83, 0.5, 0.5, 84 }, { 85, 1, 0.5, 88 }, { 88, 1.5, 1.5, 100 },
                                                            { 86, 3, 0.5, 90 }, { 85, 3.5, 0.5, 86 }, { 83, 4, 0.5, 84 }, { 81, 4.5, 1.5, 92 } } },
                                     "trim 0 4.4 fade 0 -0 0.5"));
        items.push_back (instrument ("trumpet", { 56, 120.0, { { 72, 0, 0.5, 110 }, { 76, 0.5, 0.5, 100 }, { 79, 1, 0.5, 104 }, { 84, 1.5, 1.5, 116 },
                                                              { 79, 3, 0.25, 100 }, { 84, 3.25, 1.75, 112 }, { 81, 5, 0.5, 100 }, { 79, 5.5, 0.5, 96 },
                                                              { 76, 6, 0.5, 96 }, { 72, 6.5, 1.5, 104 } } },
                                     "trim 0 4.6 fade 0 -0 0.5"));

        // Voices unlike any above, added after the rack was last set: the recorded voice
        // pitched down a fifth (to a low voice, about 130 Hz) and an octave (about 95 Hz) and up
        // a fourth (sox's pitch, its length kept), and sung lines of sampled voices from two sources, the TimGM6mb
        // soundfont (its choir's "aah" and its "ooh") and FluidR3 (the same "ooh" line), mono
        // as a vocal track is.
        items.push_back (recordedVoice ("recorded-alsa-f-down", "pitch -700"));
        items.push_back (recordedVoice ("recorded-alsa-f-octave-down", "pitch -1200"));
        items.push_back (recordedVoice ("recorded-alsa-f-up", "pitch 500"));

        const CorpusItem::Score aahLine { 52, 84.0, { { 64, 0, 1, 80 }, { 67, 1, 1, 88 }, { 69, 2, 1.5, 96 }, { 67, 3.5, 0.5, 84 },
                                                      { 65, 4, 1, 82 }, { 64, 5, 1, 78 }, { 62, 6, 2, 86 } }, timgm6mb };
        const CorpusItem::Score oohLine { 53, 90.0, { { 50, 0, 1.5, 84 }, { 53, 1.5, 0.5, 80 }, { 55, 2, 1, 90 }, { 57, 3, 2, 100 },
                                                      { 55, 5, 1, 86 }, { 53, 6, 1, 82 }, { 50, 7, 2, 88 } }, timgm6mb };
        auto fluidOohLine = oohLine;
        fluidOohLine.soundfont = fluidR3;

        for (const auto& [name, score, effects] : { std::tuple { "sung-aah-timgm", aahLine, "trim 0 6 fade 0 -0 0.5" },
                                                    std::tuple { "sung-ooh-timgm", oohLine, "trim 0 6.2 fade 0 -0 0.5" },
                                                    std::tuple { "sung-ooh-fluid", fluidOohLine, "trim 0 6.2 fade 0 -0 0.5" } })
        {
            auto sung = instrument (name, score, effects);
            sung.kind = Kind::sung;
            sung.channels = 1;
            items.push_back (sung);
        }

        return items;
    }

    /** sox bend arguments for a vibrato: a triangle of that depth either side of the note,
        at that rate, for that long. */
    juce::StringArray vibratoBends (double rateHz, double cents, double seconds)
    {
        juce::StringArray bends { "bend", "-f", "50" };
        const auto half = juce::String (0.5 / rateHz, 4), quarter = juce::String (0.25 / rateHz, 4);
        bends.add ("0," + juce::String (cents, 1) + "," + quarter);

        for (int i = 0; i < (int) std::floor (seconds * 2.0 * rateHz) - 1; ++i)
            bends.add ("0," + juce::String ((i % 2 == 0 ? -2.0 : 2.0) * cents, 1) + "," + half);

        return bends;
    }

    bool run (const juce::StringArray& command, juce::String& error)
    {
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdErr))
        {
            error = "cannot run " + command[0] + " (is it installed? scripts/bootstrap installs it)";
            return false;
        }

        const auto output = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
        {
            error = command.joinIntoString (" ") + " failed: " + output.trim();
            return false;
        }

        return true;
    }

    /** sox's output options: 48 kHz, 32-bit float, in so many channels. */
    void addOutput (juce::StringArray& command, const juce::String& file, int channels)
    {
        command.addArray ({ "-r", "48000", "-c", juce::String (channels), "-b", "32", "-e", "floating-point", file });
    }


    /** FreeTTS's engine (the Debian package freetts), run by the system's Java. */
    const char* const freettsJar = "/usr/share/java/freetts.jar";

    /** Stands for the item's work folder in a festival expression, which names the file it
        writes inside a string of its own (`make` puts the folder in). */
    const char* const workFolder = "@WORK@";

    /** The command that speaks a line of flite or festival into a file of the work folder. */
    juce::StringArray speak (const CorpusItem::Line& line, const juce::String& file)
    {
        if (line.engine == CorpusItem::Line::Engine::freetts)
            return { "java", "-jar", freettsJar, "-voice", line.voice, "-dumpAudio", file, "-text", line.text };

        if (line.engine == CorpusItem::Line::Engine::flite)
        {
            juce::StringArray command { "flite", "-voice", line.voice };

            for (const auto* feature : line.settings)
                command.addArray ({ "--setf", feature });

            command.addArray ({ "-t", line.text, "-o", file });
            return command;
        }

        juce::StringArray command { "festival", "--batch", juce::String ("(") + line.voice + ")" };

        for (const auto* expression : line.settings)
            command.add (expression);

        command.add ("(utt.save.wave (utt.synth (Utterance Text \"" + juce::String (line.text) + "\")) \"" + workFolder + "/"
                     + file + "\" 'riff)");
        return command;
    }

    /** The commands that make an item, in order, with the names of the files they write
        relative to the item's work folder ("out.wav" is the item; an instrument's score is
        written as "score.mid" before they run). */
    juce::Array<juce::StringArray> recipe (const CorpusItem& item)
    {
        juce::Array<juce::StringArray> commands;

        // Every sox runs repeatable (-R): its noise from a fixed seed, so an item comes out
        // the same on every machine.
        juce::StringArray sox { "sox", "-V1", "-R" };
        const auto voiceFile = item.beds.empty() ? juce::String ("out.wav") : juce::String ("voice.wav");

        if (item.kind == Kind::noise || item.kind == Kind::sine)
        {
            sox.add ("-n");
            addOutput (sox, "out.wav", 1);
            sox.addTokens (item.synth, " ", "");
            sox.addArray ({ "fade", "0.02", "-0", "0.02" });
            commands.add (sox);
            return commands;
        }

        if (item.utterances.empty() && item.hits.empty() && item.lines.empty() && item.recordings.empty()
            && item.score.program < 0)
        {
            const auto& v = item.vowel;
            sox.add ("-n");
            addOutput (sox, voiceFile, 1);
            sox.addArray ({ "synth", juce::String (v.seconds), "sawtooth", v.note, "vol", "0.25" });

            if (v.vibratoHz > 0.0)
                sox.addArray (vibratoBends (v.vibratoHz, v.vibratoCents, v.seconds));

            sox.addArray ({ "lowpass", "-1", "900" });

            for (int f = 0; f < 3; ++f)
                sox.addArray ({ "equalizer", juce::String (v.formants[f]), juce::String (2 + f) + "q", juce::String (10 - 2 * f) });

            sox.addArray ({ "fade", "0.15", "-0", "0.4" });
            commands.add (sox);
        }
        else
        {
            // The pieces (hits, utterances, lines or the instrument's render), joined by sox
            // and made into the item by its effects.
            for (size_t i = 0; i < item.hits.size(); ++i)
            {
                const auto hit = "hit" + juce::String ((int) i) + ".wav";
                juce::StringArray make { "sox", "-V1", "-R", "-n" };
                addOutput (make, hit, 1);
                make.addTokens (item.hits[i], " ", "");
                commands.add (make);
                sox.add (hit);
            }

            for (size_t i = 0; i < item.utterances.size(); ++i)
            {
                const auto& u = item.utterances[i];
                const auto piece = "piece" + juce::String ((int) i) + ".wav";
                commands.add ({ "espeak-ng", "-v", u.voice, "-p", juce::String (u.pitch), "-s", juce::String (u.speed), "-w", piece, u.text });
                sox.add (piece);
            }

            for (size_t i = 0; i < item.lines.size(); ++i)
            {
                const auto piece = "line" + juce::String ((int) i) + ".wav";
                commands.add (speak (item.lines[i], piece));
                sox.add (piece);
            }

            // Recorded files, as a package installed them (an absolute path stays as it is).
            for (const auto* recording : item.recordings)
                sox.add (recording);

            if (item.score.program >= 0)
            {
                // No reverb, no chorus, floats out: the instrument's samples as the soundfont
                // holds them.
                commands.add ({ "fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-r", "48000", "-T", "wav", "-O",
                                "float", "-F", "played.wav", item.score.soundfont, "score.mid" });
                sox.add ("played.wav");
            }

            addOutput (sox, voiceFile, item.channels);
            sox.addTokens (item.effects, " ", "");
            sox.removeEmptyStrings();
            commands.add (sox);
        }

        if (! item.beds.empty())
        {
            juce::StringArray mix { "sox", "-V1", "-R", "-m", "-v", "1", "voice.wav" };

            for (size_t i = 0; i < item.beds.size(); ++i)
            {
                const auto bed = "bed" + juce::String ((int) i) + ".wav";
                juce::StringArray make { "sox", "-V1", "-R", "voice.wav" };
                addOutput (make, bed, item.channels);
                make.addTokens (item.beds[i], " ", "");
                commands.add (make);
                mix.addArray ({ "-v", "1", bed });
            }

            addOutput (mix, "out.wav", item.channels);
            commands.add (mix);
        }

        return commands;
    }

    /** The item's file: its name and a digest of how it is made, so that an item made
        another way is made again. */
    juce::File fileOf (const CorpusItem& item, const juce::File& folder)
    {
        juce::String text;

        for (const auto& command : recipe (item))
            text << command.joinIntoString ("\x1f") << "\n";

        if (item.score.program >= 0)
        {
            text << "score " << item.score.program << " " << item.score.beatsPerMinute << "\n";

            for (const auto& note : item.score.notes)
                text << note.key << " " << note.beat << " " << note.beats << " " << note.velocity << "\n";
        }

        const auto digest = juce::String::toHexString ((juce::int64) text.hashCode64()).paddedLeft ('0', 16);
        return folder.getChildFile (juce::String (item.name) + "." + digest + ".wav");
    }

    /** The instrument's phrase as a standard MIDI file: its program, tempo and notes on the
        first channel. */
    bool writeScore (const CorpusItem::Score& score, const juce::File& file)
    {
        constexpr int ticksPerBeat = 960;
        const auto ticks = [] (double beats) { return (double) std::lround (beats * ticksPerBeat); };

        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60.0e6 / score.beatsPerMinute)), 0.0);
        track.addEvent (juce::MidiMessage::programChange (1, score.program), 0.0);

        for (const auto& note : score.notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, note.key, (juce::uint8) note.velocity), ticks (note.beat));
            track.addEvent (juce::MidiMessage::noteOff (1, note.key), ticks (note.beat + note.beats));
        }

        track.sort();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (ticksPerBeat);
        midi.addTrack (track);

        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! midi.writeTo (out, 0))
            return false;

        out.flush();
        return out.getStatus().wasOk();
    }

    bool make (const CorpusItem& item, const juce::File& file, juce::String& error)
    {
        const auto work = file.getSiblingFile (file.getFileNameWithoutExtension() + ".parts");

        if (! work.createDirectory())
        {
            error = "cannot create " + work.getFullPathName();
            return false;
        }

        auto ok = true;

        if (item.score.program >= 0)
        {
            if (! juce::File (item.score.soundfont).existsAsFile())
                error = juce::String (item.score.soundfont) + " is missing (scripts/bootstrap installs "
                      + packageOf (item.score.soundfont) + ")";
            else if (! writeScore (item.score, work.getChildFile ("score.mid")))
                error = "cannot write " + work.getChildFile ("score.mid").getFullPathName();

            ok = error.isEmpty();
        }

        // A festival expression names its file inside a string of its own.
        const auto quotedWork = work.getFullPathName().replace ("\\", "\\\\").replace ("\"", "\\\"");

        for (auto command : recipe (item))
        {
            // The files of the recipe live in the work folder.
            for (auto& argument : command)
            {
                if (argument.endsWith (".wav") || argument.endsWith (".mid"))
                    argument = work.getChildFile (argument).getFullPathName();
                else if (argument.startsWith ("("))
                    argument = argument.replace (workFolder, quotedWork);
            }

            if (! (ok = ok && run (command, error)))
                break;
        }

        ok = ok && work.getChildFile ("out.wav").moveFileTo (file);
        work.deleteRecursively();
        return ok;
    }

    juce::AudioBuffer<float> read (const juce::File& file, int channels, juce::String& error)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr || reader->lengthInSamples <= 0 || std::abs (reader->sampleRate - corpusSampleRate) > 0.5)
        {
            error = "cannot read " + file.getFullPathName();
            return {};
        }

        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, channels > 1 && reader->numChannels > 1);

        if (channels == 1 || reader->numChannels < 2)
            audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());

        return audio;
    }
}

const std::vector<CorpusItem>& corpusItems()
{
    static const auto items = makeItems();
    return items;
}

const CorpusItem* findCorpusItem (const juce::String& name)
{
    for (const auto& item : corpusItems())
        if (name == item.name)
            return &item;

    return nullptr;
}

const std::vector<double>& corpusLevels()
{
    static const std::vector<double> levels { -32.0, -23.0, -16.0, -10.0 };
    return levels;
}

juce::AudioBuffer<float> loadCorpusItem (const CorpusItem& item, const juce::File& folder, juce::String& error)
{
    if (item.generate != nullptr)
        return item.generate (corpusSampleRate);

    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return {};
    }

    const auto file = fileOf (item, folder);

    if (! file.existsAsFile())
    {
        // A name of its own, so that processes making the corpus at once do not meet.
        const auto partial = folder.getChildFile (juce::String (item.name) + "." + juce::Uuid().toString() + ".wav");

        if (! make (item, partial, error))
            return {};

        if (! partial.moveFileTo (file))
        {
            error = "cannot write " + file.getFullPathName();
            return {};
        }
    }

    return read (file, item.channels, error);
}

juce::AudioBuffer<float> atLoudness (const juce::AudioBuffer<float>& audio, double lufs)
{
    juce::AudioBuffer<float> result (audio);
    const auto loudness = Measure::integratedLoudness (audio, corpusSampleRate);

    if (loudness > -200.0)
        result.applyGain ((float) std::pow (10.0, (lufs - loudness) / 20.0));

    return result;
}

juce::AudioBuffer<float> loudThenSoft (const juce::AudioBuffer<float>& audio, double lufs, double gapDb,
                                       std::pair<std::pair<int, int>, std::pair<int, int>>& halves)
{
    const auto loud = atLoudness (audio, lufs + 0.5 * gapDb);
    const auto soft = atLoudness (audio, lufs - 0.5 * gapDb);
    const auto n = audio.getNumSamples(), pause = (int) (0.5 * corpusSampleRate);

    juce::AudioBuffer<float> result (2, 2 * n + pause);
    result.clear();

    for (int c = 0; c < 2; ++c)
    {
        result.copyFrom (c, 0, loud, c, 0, n);
        result.copyFrom (c, n + pause, soft, c, 0, n);
    }

    halves = { { 0, n }, { n + pause, 2 * n + pause } };
    return result;
}

juce::AudioBuffer<float> atPeak (const juce::AudioBuffer<float>& audio, double peakDb)
{
    juce::AudioBuffer<float> result (audio);
    const auto peak = Measure::samplePeak (audio);

    if (peak > 0.0f)
        result.applyGain ((float) (std::pow (10.0, peakDb / 20.0) / peak));

    return result;
}

juce::AudioBuffer<float> overdriven (const juce::AudioBuffer<float>& audio, double driveDb, double peakDb)
{
    auto driven = atPeak (audio, driveDb);

    for (int c = 0; c < driven.getNumChannels(); ++c)
    {
        auto* samples = driven.getWritePointer (c);

        for (int i = 0; i < driven.getNumSamples(); ++i)
            samples[i] = juce::jlimit (-1.0f, 1.0f, samples[i]);
    }

    return atPeak (driven, peakDb);
}

juce::AudioBuffer<float> loudAfterAPause (const juce::AudioBuffer<float>& soft, double pauseSeconds,
                                          const juce::AudioBuffer<float>& loud, double sampleRate,
                                          std::pair<int, int>& loudStretch)
{
    const auto start = soft.getNumSamples() + (int) std::lround (pauseSeconds * sampleRate);
    juce::AudioBuffer<float> result (2, start + loud.getNumSamples());
    result.clear();

    for (int c = 0; c < 2; ++c)
    {
        result.copyFrom (c, 0, soft, juce::jmin (c, soft.getNumChannels() - 1), 0, soft.getNumSamples());
        result.copyFrom (c, start, loud, juce::jmin (c, loud.getNumChannels() - 1), 0, loud.getNumSamples());
    }

    loudStretch = { start, result.getNumSamples() };
    return result;
}

} // namespace QeltaTest
