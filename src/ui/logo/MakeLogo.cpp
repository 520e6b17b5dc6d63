// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: renders the logo to a PNG and writes it as a C++ header.
// Usage: brenvik_make_logo OUTPUT_HEADER [OUTPUT_PNG]
#include "LogoArt.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_HEADER [OUTPUT_PNG]\n", argv[0]);
        return 2;
    }

    const auto image = brenvik::renderLogo (480);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png))
        return 1;

    juce::String text;
    text << "// Generated at build time by brenvik_make_logo; do not edit.\n"
         << "#pragma once\n\n#include <cstddef>\n\nnamespace brenvik::logo\n{\n"
         << "inline constexpr std::size_t pngSize = " << (int) png.getDataSize() << ";\n"
         << "inline constexpr unsigned char png[] = {\n";
    const auto* bytes = static_cast<const unsigned char*> (png.getData());
    for (size_t i = 0; i < png.getDataSize(); ++i)
    {
        text << (int) bytes[i] << ',';
        if (i % 24 == 23)
            text << '\n';
    }
    text << "\n};\n} // namespace brenvik::logo\n";

    const juce::File header (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    header.getParentDirectory().createDirectory();
    if (! header.replaceWithText (text))
        return 1;

    if (argc > 2)
    {
        const juce::File pngFile (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[2])));
        if (! pngFile.replaceWithData (png.getData(), png.getDataSize()))
            return 1;
    }
    return 0;
}
