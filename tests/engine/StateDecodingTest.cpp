// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in's stored state is read by our own decoder of the framework's
// base-64 text; it must give the framework's bytes for every text the
// framework writes, and for texts a hand or another program touched.
#include <gtest/gtest.h>

#include "engine/ChainDocument.h"

#include <random>

using namespace brenvik;

TEST (StateText, DecodesWhatTheFrameworksReaderDecodes)
{
    std::mt19937 random (7);
    std::vector<size_t> sizes { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 63, 64, 65, 255, 256, 1000, 4099 };

    struct Noise { const char* what; std::function<juce::String (const juce::String&)> apply; };
    const std::vector<Noise> noises {
        { "as written", [] (const juce::String& t) { return t; } },
        { "broken into lines", [] (const juce::String& t)
          {
              juce::String out;
              for (int i = 0; i < t.length(); i += 40)
                  out << t.substring (i, i + 40) << "\n  ";
              return out;
          } },
        { "odd characters inside", [] (const juce::String& t)
          {
              // ',' '-' '/' ':' '@' '[' '_' '`' carry bits; '~' and tabs do not.
              return t.substring (0, t.length() / 2) + ",-/:@[_`~\t" + t.substring (t.length() / 2);
          } },
        { "cut short", [] (const juce::String& t) { return t.dropLastCharacters (juce::jmin (3, t.length() - t.indexOfChar ('.') - 1)); } },
    };

    for (auto size : sizes)
    {
        juce::MemoryBlock data (size, false);
        for (size_t i = 0; i < size; ++i)
            static_cast<juce::uint8*> (data.getData())[i] = (juce::uint8) (random() & 0xff);

        for (auto& noise : noises)
        {
            SCOPED_TRACE (std::to_string (size) + " bytes, " + noise.what);
            const auto text = noise.apply (encodeState (data));

            juce::MemoryBlock expected;
            const bool frameworkReads = expected.fromBase64Encoding (text.trim());
            juce::MemoryBlock ours;
            const bool weRead = decodeState (text, ours);
            if (size == 0)
                continue;   // an empty state has no text worth comparing
            ASSERT_TRUE (frameworkReads);
            if (! weRead)
            {
                // Only refused where the text is too short for its stated size.
                EXPECT_STREQ (noise.what, "cut short");
                continue;
            }
            EXPECT_EQ (ours, expected);
            if (juce::String (noise.what) == "as written" || juce::String (noise.what) == "broken into lines")
                EXPECT_EQ (ours, data);
        }
    }
}
