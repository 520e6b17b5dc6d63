// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/PluginReport.h"

namespace brenvik
{
namespace
{
    bool isAbsolutePath (const juce::String& path)
    {
        // Treats a leading slash or backslash, or a second character ':' as in "C:", as an
        // absolute path. Anything else gets no disk check in pluginReport.
        return path.startsWithChar ('/') || path.startsWithChar ('\\') || (path.length() > 1 && path[1] == ':');
    }

    // Where a VST3 bundle keeps its 64-bit binary on this platform.
    juce::String binaryFolderName()
    {
       #if JUCE_WINDOWS
        return "x86_64-win";
       #else
        return "x86_64-linux";
       #endif
    }

    // The name pattern that is searched for in the bundle's binary folder: "*.vst3" on Windows and
    // "*.so" otherwise.
    juce::String binaryPattern()
    {
       #if JUCE_WINDOWS
        return "*.vst3";
       #else
        return "*.so";
       #endif
    }

    juce::String bundleBinary (const juce::File& bundle)
    {
        // Looks only in Contents/<platform folder>, with no recursion and no following of
        // symlinks. A missing folder or an empty one both lead to the not-found text.
        auto folder = bundle.getChildFile ("Contents").getChildFile (binaryFolderName());
        auto binaries = folder.findChildFiles (juce::File::findFiles, false, binaryPattern(),
                                               juce::File::FollowSymlinks::no);
        if (binaries.isEmpty())
            return "NO ENCONTRADO (puede ser solo de 32 bits o estar incompleto)";

        // When several files match, only the first one the search returns is described, by its
        // name and size.
        const auto& first = binaries.getReference (0);
        return first.getFileName() + " (" + juce::File::descriptionOfSizeInBytes (first.getSize()) + ")";
    }
} // namespace

juce::String pluginReport (const juce::PluginDescription& d)
{
    juce::String text;
    // The id is cast to unsigned 32 bits before it is widened, so a negative id prints as eight
    // hex digits and not as a sign-extended value. For example, -1 gives "ffffffff".
    text << "'" << d.name << "' de " << d.manufacturerName
         << " [" << d.pluginFormatName << (d.isInstrument ? ", instrumento" : ", efecto")
         << ", version " << d.version
         << ", id " << juce::String::toHexString ((juce::int64) (juce::uint32) d.uniqueId) << "]";

    text << "\n      archivo: " << d.fileOrIdentifier;

    // Only identifiers that look like absolute paths are checked on disk. Others stay a two-line
    // report.
    if (isAbsolutePath (d.fileOrIdentifier))
    {
        const juce::File file (d.fileOrIdentifier);
        // Existence is tested first. An existing directory is then taken as a VST3 bundle, and any
        // other file is reported by its size.
        if (! file.exists())
            text << "\n      -> EL ARCHIVO NO EXISTE (se movio o se desinstalo)";
        else if (file.isDirectory())
            text << "\n      -> carpeta VST3; binario de 64 bits: " << bundleBinary (file);
        else
            text << "\n      -> archivo de " << juce::File::descriptionOfSizeInBytes (file.getSize());
    }

    return text;
}
} // namespace brenvik
