// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SettingsStore.h"
#include "app/AppPaths.h"
#include "app/EventLog.h"
#include "app/XmlFile.h"

namespace brenvik
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = AppPaths::appName;
    options.filenameSuffix = ".settings";
    options.folderName = AppPaths::appName;
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

namespace
{
    // True when the file holds something that is not a settings document,
    // or one the framework's reader would choke on: nested deeper than its
    // parser's stack allows, or with so many keys that its key list, which
    // searches every key for each one it adds, would take hours.
    // An element after a text node, at any depth: the framework's single-line
    // writer, which it uses on every XML value when it loads the file,
    // writes a null line break there when the attributes are long, and
    // crashes. The program never writes text mixed with elements.
    bool hasElementAfterText (const juce::XmlElement& element)
    {
        bool sawText = false;
        for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement())
                sawText = true;
            else if (sawText || hasElementAfterText (*child))
                return true;
        }
        return false;
    }

    bool isDamaged (const juce::File& file)
    {
        if (! file.existsAsFile() || file.getSize() == 0)
            return false;

        XmlFile::Problem problem;
        auto xml = XmlFile::read (file, maxSettingsFileBytes, problem);
        if (xml == nullptr || ! xml->hasTagName ("PROPERTIES") || xml->getNumChildElements() > maxSettingsValues)
            return true;

        // The framework reads the file again as UTF-8 without checking it,
        // and its parser walks broken sequences past the end of the text.
        // The program only ever writes UTF-8.
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes) || ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
            return true;

        // The framework parses every value that looks like XML when it saves
        // (it writes XML values as elements, never as such text): one nested
        // too deeply would crash each start at its first save.
        for (auto* value : xml->getChildIterator())
        {
            if (const auto text = value->getStringAttribute ("val"); text.trimStart().startsWithChar ('<')
                                                                      && XmlFile::parse (text, problem) == nullptr)
                return true;
            if (hasElementAfterText (*value))
                return true;
        }
        return false;
    }
} // namespace

std::unique_ptr<juce::XmlElement> readXmlValue (const juce::PropertySet& settings, const juce::String& key)
{
    XmlFile::Problem problem;
    return XmlFile::parse (settings.getValue (key), problem);
}

std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file)
{
    if (isDamaged (file))
    {
        auto aside = file.getSiblingFile (file.getFileName() + ".danado");
        aside.deleteFile();
        if (file.copyFileTo (aside))
        {
            logLine ("Archivo de ajustes danado; se guardo una copia en " + aside.getFullPathName()
                     + " y se usan los valores por defecto");
            // Keeps the framework from reading the damaged bytes as its binary format.
            file.deleteFile();
        }
    }

    return std::make_unique<juce::PropertiesFile> (file, settingsOptions());
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    return openSettings (AppPaths::settingsFile());
}

const juce::StringArray& legacyFolderNames()
{
    static const juce::StringArray names { "Moranthe", "Kestrova", "Velkaris", "Strandel" };
    return names;
}

namespace
{
    // Copies what is missing from `source` into `target`; never replaces a file.
    bool copyMissing (const juce::File& source, const juce::File& target)
    {
        if (! target.createDirectory())
            return false;

        bool ok = true;
        for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*",
                                                                juce::File::findFilesAndDirectories))
        {
            const auto& item = entry.getFile();
            auto destination = target.getChildFile (item.getFileName());

            if (entry.isDirectory())
            {
                // A linked folder could point back at its parent.
                if (item.isSymbolicLink())
                    continue;

                ok = copyMissing (item, destination) && ok;
            }
            else if (! destination.exists())
                ok = item.copyFileTo (destination) && ok;
        }
        return ok;
    }
} // namespace

void migrateLegacySettings (const juce::File& userDataRoot)
{
    const juce::String suffix = ".settings";
    auto targetFolder = userDataRoot.getChildFile (AppPaths::appName);
    auto targetFile = targetFolder.getChildFile (juce::String (AppPaths::appName) + suffix);

    for (const auto& legacy : legacyFolderNames())
    {
        if (targetFile.existsAsFile())
            return;

        auto legacyFolder = userDataRoot.getChildFile (legacy);
        if (! legacyFolder.isDirectory())
            continue;

        if (copyMissing (legacyFolder, targetFolder))
        {
            auto copied = targetFolder.getChildFile (legacy + suffix);
            if (copied.existsAsFile() && ! targetFile.exists())
                copied.moveFileTo (targetFile);
        }
    }
}

void migrateLegacySettings()
{
    migrateLegacySettings (AppPaths::userDataRoot());
}
} // namespace brenvik
