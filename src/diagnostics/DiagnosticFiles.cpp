// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/DiagnosticFiles.h"

namespace brenvik
{
bool writeFileSafely (const juce::File& target, const void* data, size_t size)
{
    // The parent folder must exist before the temporary file beside the target can be opened.
    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;
    juce::TemporaryFile temp (target);
    {
        // The stream is closed at the end of this scope, before the temporary file replaces the
        // target; an early return lets the TemporaryFile delete its file.
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (data, size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

bool writeTextSafely (const juce::File& target, const juce::String& text)
{
    return writeFileSafely (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool writePngSafely (const juce::File& target, const juce::Image& image)
{
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat png;
    // The image is encoded into memory first, so a failed encoding writes no file at all.
    return png.writeImageToStream (image, bytes) && writeFileSafely (target, bytes.getData(), bytes.getDataSize());
}
} // namespace brenvik
