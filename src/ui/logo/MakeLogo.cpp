// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: renders the logo to a PNG and writes it as a C++ header.
// Usage: brenvik_make_logo OUTPUT_HEADER [OUTPUT_PNG]
//        brenvik_make_logo --icons FOLDER NAME
// The second form draws the desktop icons, each size drawn afresh rather
// than scaled down, into FOLDER/<size>x<size>/apps/NAME.png.
#include "LogoArt.h"

#include <cstdio>
#include <cstring>

namespace
{
int writeIcons (const juce::File& folder, const juce::String& name)
{
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256, 512 })
    {
        const auto file = folder.getChildFile (juce::String (size) + "x" + juce::String (size)).getChildFile ("apps").getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        juce::MemoryOutputStream png;
        if (! juce::PNGImageFormat().writeImageToStream (brenvik::renderLogo (size), png)
            || ! file.replaceWithData (png.getData(), png.getDataSize()))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], "--icons") == 0)
        return writeIcons (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[2])), juce::String (argv[3]));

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
