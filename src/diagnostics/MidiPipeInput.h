// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace brenvik
{
// A MIDI input read from a named pipe of raw MIDI bytes, as from a raw MIDI
// device node: for machines without a MIDI sequencer (no /dev/snd), where the
// framework's MIDI inputs open nothing. A thread of its own reads the bytes,
// parses them (running status, real-time bytes, system exclusive skipped)
// and hands each message with its arrival time to the same callbacks, in the
// same order, that the device manager calls for a device's input.
// Off unless the environment variable BRENVIK_MIDI_PIPE names the pipe.
class MidiPipeInput : private juce::Thread
{
public:
    static constexpr const char* environmentVariable = "BRENVIK_MIDI_PIPE";

    // The callbacks must outlive this object.
    MidiPipeInput (const juce::File& pipe, std::vector<juce::MidiInputCallback*> callbacks);
    ~MidiPipeInput() override;

    // False when the pipe could not be opened.
    bool isOpen() const noexcept { return fd >= 0; }

    // Turns a byte stream into whole messages; keeps what a split message
    // has so far between calls.
    class Parser
    {
    public:
        template <typename Emit>
        void feed (const juce::uint8* bytes, size_t count, Emit&& emit)
        {
            for (size_t i = 0; i < count; ++i)
            {
                const auto b = bytes[i];
                if (b >= 0xf8)
                {
                    emit (juce::MidiMessage (b));
                    continue;
                }
                if (b == 0xf0) { inSysEx = true; status = 0; continue; }
                if (b == 0xf7) { inSysEx = false; continue; }
                if (b & 0x80)
                {
                    inSysEx = false;
                    status = b;
                    filled = 0;
                    needed = dataBytesFor (b);
                    if (needed == 0)
                    {
                        emit (juce::MidiMessage (b));
                        status = 0;
                    }
                    continue;
                }
                if (inSysEx || status == 0)
                    continue;
                data[filled++] = b;
                if (filled == needed)
                {
                    emit (needed == 1 ? juce::MidiMessage (status, data[0]) : juce::MidiMessage (status, data[0], data[1]));
                    filled = 0;
                    // Running status holds for channel messages only.
                    if (status >= 0xf0)
                        status = 0;
                }
            }
        }

    private:
        static int dataBytesFor (juce::uint8 statusByte) noexcept
        {
            switch (statusByte & 0xf0)
            {
                case 0xc0: case 0xd0: return 1;
                case 0xf0: return statusByte == 0xf2 ? 2 : (statusByte == 0xf1 || statusByte == 0xf3 ? 1 : 0);
                default: return 2;
            }
        }

        juce::uint8 status = 0, data[2] {};
        int filled = 0, needed = 0;
        bool inSysEx = false;
    };

    // The one named by the environment (nullptr when unset or not a pipe).
    static std::unique_ptr<MidiPipeInput> fromEnvironment (std::vector<juce::MidiInputCallback*> callbacks);

private:
    void run() override;

    std::vector<juce::MidiInputCallback*> callbacks;
    int fd = -1;
};
} // namespace brenvik
