// SPDX-License-Identifier: GPL-3.0-or-later
#include "chains/ChainLibrary.h"

#include "app/ThreadChecks.h"
#include "app/AppPaths.h"
#include "app/StoredValues.h"
#include "app/XmlFile.h"

namespace brenvik
{
namespace
{
    // Leaves room in a file name of 255 bytes for the extension.
    constexpr int maxStemBytes = 200;
    // Bounds on what a hostile "cableStyles" value can make us build.
    constexpr int maxStyledCables = 4096;

    juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }

    // getChildFile would take a name starting with "~" for a home folder.
    juce::File fileIn (const juce::File& folder, const juce::String& fileName)
    {
        // The path is joined by hand, so fileName must be a single path component. Callers pass
        // only legalised stems, or names already checked to contain no '/' or '\\'.
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    }

    // The file-name part of a chain name; empty when nothing usable is left.
    juce::String stemOf (const juce::String& name)
    {
        // Legalising can remove characters and expose blanks, hence the second trim. The loop then
        // drops one character at a time until the UTF-8 form fits maxStemBytes. A multibyte
        // character therefore removes several bytes at once, and trimEnd keeps the cut from ending
        // on a blank.
        auto stem = juce::File::createLegalFileName (name.trim()).trim();
        while (stem.getNumBytesAsUTF8() > (size_t) maxStemBytes)
            stem = stem.dropLastCharacters (1).trimEnd();
        // "." and ".." are no names, and dots alone give only hidden files.
        if (stem.containsOnly ("."))
            return {};
        return stem;
    }

    juce::String problemText (XmlFile::Problem problem, const juce::String& name)
    {
        switch (problem)
        {
            // Problem::none maps to the empty string, which every caller reads as "no problem".
            case XmlFile::Problem::none:       break;
            case XmlFile::Problem::missing:    return "No existe la cadena " + quoted (name) + ".";
            case XmlFile::Problem::unreadable: return "No se pudo abrir el archivo de la cadena " + quoted (name) + ".";
            case XmlFile::Problem::tooLarge:   return "El archivo de la cadena " + quoted (name) + " es demasiado grande; no se leyo.";
            case XmlFile::Problem::notXml:     return "El archivo de la cadena " + quoted (name) + " esta danado y no se puede leer.";
        }
        return {};
    }

    std::unique_ptr<juce::XmlElement> readChainFile (const juce::File& file, const juce::String& name, juce::String& problem)
    {
        XmlFile::Problem p = XmlFile::Problem::none;
        auto root = XmlFile::read (file, ChainLibrary::maxChainFileBytes, p);
        problem = problemText (p, name);
        // A well-formed XML file whose root is not FXCHAIN is treated like a damaged one: the
        // element is discarded and the caller gets nullptr along with a message.
        if (root != nullptr && root->getTagName() != "FXCHAIN")
        {
            problem = "El archivo de la cadena " + quoted (name) + " no es una cadena de efectos.";
            root.reset();
        }
        return root;
    }
} // namespace

ChainLibrary::ChainLibrary (const juce::File& chainFolder)
    : folder (chainFolder)
{
    // The folder is created before anything is read or listed. The result is not needed, because a
    // folder that could not be made just yields no files.
    folder.createDirectory();

    // A missing or unreadable file gives the defaults, silently.
    XmlFile::Problem problem = XmlFile::Problem::none;
    auto root = XmlFile::read (folder.getChildFile (categoriesFileName), maxCategoriesFileBytes, problem);
    settings = CategorySettings::fromXml (root.get());
}

ChainLibrary::~ChainLibrary() = default;

juce::File ChainLibrary::defaultFolder()
{
    return AppPaths::appFolder().getChildFile (folderName);
}

//==============================================================================
std::vector<std::pair<juce::String, juce::File>> ChainLibrary::listChainFiles() const
{
    std::vector<std::pair<juce::String, juce::File>> found;
    const juce::String extension (fileExtension);

    // Hidden files too: a chain whose name starts with a dot is still a chain.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto fileName = file.getFileName();
        // Case-sensitive, as the file system is: "x.QMRCHAIN" is another file.
        if (! fileName.endsWith (extension))
            continue;
        // The name is the file name minus the extension. A file named only the extension gives an
        // empty name and is skipped, as is any entry XmlFile::isRegularFile rejects.
        const auto name = fileName.dropLastCharacters (extension.length());
        if (name.isEmpty() || ! XmlFile::isRegularFile (file))
            continue;
        found.emplace_back (name, file);
    }

    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b)
    {
        // The natural, case-insensitive compare puts "Cadena 2" before "Cadena 10". The exact
        // compare breaks ties, so names that differ only in case still get a fixed order.
        const int natural = a.first.compareNatural (b.first, false);
        return natural != 0 ? natural < 0 : a.first.compare (b.first) < 0;
    });
    return found;
}

juce::StringArray ChainLibrary::getChainNames() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    juce::StringArray names;
    for (auto& [name, file] : listChainFiles())
        names.add (name);
    return names;
}

juce::File ChainLibrary::normalisedChainFile (const juce::String& name) const
{
    // An empty juce::File means the name yields no usable stem. The callers here take that as "no
    // such chain" or "cannot be written".
    const auto stem = stemOf (name);
    return stem.isEmpty() ? juce::File() : fileIn (folder, stem + fileExtension);
}

juce::File ChainLibrary::getChainFile (const juce::String& name) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // A listed name whose file this program would not have named so (blanks
    // around it, say) still reaches that file. It never leaves the folder.
    if (name.isNotEmpty() && ! name.containsAnyOf ("/\\"))
    {
        // The parent check keeps the exact match inside the folder even if the joined path
        // resolves elsewhere. Otherwise the lookup falls back to the legalised name.
        const auto exact = fileIn (folder, name + fileExtension);
        if (exact.getParentDirectory() == folder && XmlFile::isRegularFile (exact))
            return exact;
    }
    return normalisedChainFile (name);
}

bool ChainLibrary::chainExists (const juce::String& name) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto file = normalisedChainFile (name);
    // Only the legalised file is checked here. A chain that getChainFile reaches through its
    // exact, unlegalised file name does not count as existing here.
    return file != juce::File() && file.existsAsFile();
}

juce::String ChainLibrary::checkChainName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "Escribe un nombre para la cadena.";
    // This covers names that legalise to nothing or to dots only, such as "...", which stemOf
    // turns into an empty stem.
    if (stemOf (name).isEmpty())
        return "El nombre " + quoted (name.trim()) + " no sirve para una cadena: escribe al menos una letra o un numero.";
    return {};
}

std::unique_ptr<juce::XmlElement> ChainLibrary::loadChain (const juce::String& name) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    juce::String problem;
    return loadChain (name, problem);
}

std::unique_ptr<juce::XmlElement> ChainLibrary::loadChain (const juce::String& name, juce::String& problem) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto file = getChainFile (name);
    // getChainFile returns an empty File only when the name has no stem. A name that has a stem
    // but no file gets its message from readChainFile as "missing".
    if (file == juce::File())
    {
        problem = "No existe la cadena " + quoted (name) + ".";
        return nullptr;
    }
    return readChainFile (file, name, problem);
}

bool ChainLibrary::writeChain (const juce::XmlElement& chain, const juce::File& file)
{
    // The folder is created again on every write, in case it was removed while the program ran.
    if (file == juce::File())
        return false;
    folder.createDirectory();
    return XmlFile::write (chain, file);
}

bool ChainLibrary::storeChain (const juce::String& name, const juce::XmlElement& chain)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (checkChainName (name).isNotEmpty() || chain.getTagName() != "FXCHAIN")
        return false;

    // The caller's element is left untouched. The copy carries the trimmed name and goes to the
    // legalised file, so the stored name and the file name can differ, as with "a/b" and its
    // legalised stem.
    juce::XmlElement copy (chain);
    copy.setAttribute ("name", name.trim());
    if (! writeChain (copy, normalisedChainFile (name)))
        return false;

    // Listeners are notified only after the file was written.
    sendChangeMessage();
    return true;
}

bool ChainLibrary::removeChain (const juce::String& name)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto file = getChainFile (name);
    // The regular-file check keeps a directory or other entry at that path from being deleted.
    if (file == juce::File() || ! XmlFile::isRegularFile (file) || ! file.deleteFile())
        return false;

    sendChangeMessage();
    return true;
}

juce::String ChainLibrary::renameChain (const juce::String& oldName, const juce::String& newName)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto source = getChainFile (oldName);
    // The source must exist before the new name is checked. As a result, a missing chain is
    // reported even when the new name is also invalid.
    if (source == juce::File() || ! XmlFile::isRegularFile (source))
        return "No existe la cadena " + quoted (oldName) + ".";
    if (auto problem = checkChainName (newName); problem.isNotEmpty())
        return problem;

    const auto target = normalisedChainFile (newName);
    // The file system decides whether two names are one file (case, legalising).
    const bool sameFile = target == source;
    // Renaming "Bajo" to " Bajo " yields the same file, so the existence check is skipped and only
    // the name attribute is rewritten. exists() also refuses a target that is a directory.
    if (! sameFile && target.exists())
        return "Ya existe una cadena llamada " + quoted (newName.trim()) + ".";

    juce::String problem;
    // For a readable chain, the stored name attribute follows the new name. The new file is
    // written before the old one is deleted.
    if (auto chain = readChainFile (source, oldName, problem))
    {
        chain->setAttribute ("name", newName.trim());
        // The new file first: a failure leaves the old one untouched.
        if (! writeChain (*chain, target))
            return "No se pudo guardar la cadena.";
        // If the old file cannot be deleted, a change message still goes out, because the new file
        // now exists and the list has changed.
        if (! sameFile && ! source.deleteFile())
        {
            sendChangeMessage();
            return "La cadena se guardo como " + quoted (newName.trim()) + ", pero no se pudo borrar " + quoted (oldName) + ".";
        }
    }
    else
    {
        // A file that cannot be read keeps its content: it moves as it is.
        if (sameFile)
            return problem;
        // An unreadable file is moved byte for byte, so its name attribute, if any, keeps the old
        // name. When source and target are the same file there is nothing to move, so only the
        // read problem is reported.
        if (! source.moveFileTo (target))
            return "No se pudo cambiar el nombre de la cadena " + quoted (oldName) + ".";
    }

    sendChangeMessage();
    return {};
}

juce::String ChainLibrary::duplicateChain (const juce::String& name, juce::String* copyName)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    juce::String problem;
    auto chain = loadChain (name, problem);
    if (chain == nullptr)
        return problem;

    // The copy takes the name "<name> copia", or "<name> copia 2" and onward when that is taken.
    // The copy is written through storeChain, which sends the change message.
    const auto copy = suggestFreeName (name.trim() + " copia");
    if (! storeChain (copy, *chain))
        return "No se pudo guardar la cadena.";
    // copyName may be null when the caller does not need the new name.
    if (copyName != nullptr)
        *copyName = copy;
    return {};
}

juce::String ChainLibrary::getChainCategory (const juce::String& name) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto chain = loadChain (name);
    // An empty string covers three cases alike: a missing chain, an unreadable chain and a chain
    // without a category.
    return chain != nullptr ? chain->getStringAttribute ("category") : juce::String();
}

juce::String ChainLibrary::setChainCategory (const juce::String& name, const juce::String& category)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    juce::String problem;
    auto chain = loadChain (name, problem);
    if (chain == nullptr)
        return problem;

    // A blank category removes the attribute instead of storing an empty one, which matches how
    // retagChains treats "no category".
    if (category.trim().isEmpty())
        chain->removeAttribute ("category");
    else
        chain->setAttribute ("category", category.trim());

    // The chain is written back to the file getChainFile found, so a chain reached by its exact
    // file name stays in that file.
    if (! writeChain (*chain, getChainFile (name)))
        return "No se pudo guardar la cadena.";
    sendChangeMessage();
    return {};
}

juce::StringArray ChainLibrary::findUnreadableChains() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    juce::StringArray problems;
    for (auto& [name, file] : listChainFiles())
    {
        juce::String problem;
        // Each listed file that fails to read or is not an FXCHAIN adds one message. Files that
        // read fine add nothing.
        if (readChainFile (file, name, problem) == nullptr)
            problems.add (problem);
    }
    return problems;
}

juce::String ChainLibrary::suggestFreeName (const juce::String& base) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto name = base.trim();
    // A blank base becomes "Cadena", so there is always something to number.
    if (name.isEmpty())
        name = "Cadena";
    if (! chainExists (name))
        return name;

    // A file name cut short would make every numbered name the same file.
    while (name.length() > 1 && ! stemOf (name + " 9999999").endsWith ("9999999"))
        name = name.dropLastCharacters (1).trimEnd();

    // With n chain files, one of the first n + 1 numbers is free.
    const int limit = (int) listChainFiles().size() + 2;
    // With three chain files, the numbers 2 to 5 are tried. The " 9999999" test above guarantees
    // that each of these candidates maps to its own file rather than being cut back to one stem.
    for (int n = 2; n <= limit; ++n)
        if (const auto candidate = name + " " + juce::String (n); ! chainExists (candidate))
            return candidate;
    return name + " " + juce::String (limit + 1);
}

juce::String ChainLibrary::describeChain (const juce::XmlElement& chain)
{
    juce::StringArray names;
    // Only EFFECT elements with a PLUGIN child are counted. Two of them give "2 efectos: A, B".
    for (auto* effect : chain.getChildWithTagNameIterator ("EFFECT"))
        if (auto* plugin = effect->getChildByName ("PLUGIN"))
            names.add (plugin->getStringAttribute ("name"));

    if (names.isEmpty())
        return "vacia";
    return juce::String (names.size()) + (names.size() == 1 ? " efecto: " : " efectos: ") + names.joinIntoString (", ");
}

//==============================================================================
// Categories and effect types

juce::uint32 ChainLibrary::categoryColour (const juce::String& name) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& c : settings.categories)
        if (c.name == name)
            return c.colour;
    // A return of 0 doubles as "no such category", following the ChainCategory convention.
    // addCategory and renameCategory use this as their existence test.
    return 0;
}

bool ChainLibrary::addCategory (const juce::String& name, juce::uint32 colour)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto trimmed = name.trim();
    // A name already in the list is refused, and so is a blank one. Names are compared after
    // trimming.
    if (trimmed.isEmpty() || categoryColour (trimmed) != 0)
        return false;

    settings.categories.push_back ({ trimmed, colour });
    saveCategories();
    return true;
}

void ChainLibrary::renameCategory (const juce::String& oldName, const juce::String& newName)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto trimmed = newName.trim();
    // The rename does nothing when the new name is blank, unchanged or already used. This keeps
    // two categories from ending up with one name.
    if (trimmed.isEmpty() || trimmed == oldName || categoryColour (trimmed) != 0)
        return;

    for (auto& c : settings.categories)
        if (c.name == oldName)
            c.name = trimmed;
    // Chain files are retagged before the settings are saved. saveCategories then sends the single
    // change message for both.
    retagChains (oldName, trimmed);
    saveCategories();
}

void ChainLibrary::removeCategory (const juce::String& name)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto& list = settings.categories;
    // Every entry with that name is removed. Chains tagged with it lose their category attribute
    // instead of pointing at nothing.
    list.erase (std::remove_if (list.begin(), list.end(), [&] (auto& c) { return c.name == name; }), list.end());
    retagChains (name, {});
    saveCategories();
}

void ChainLibrary::setCategoryColour (const juce::String& name, juce::uint32 colour)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& c : settings.categories)
        if (c.name == name)
            c.colour = colour;
    // The settings are saved and listeners notified even when no category had that name.
    saveCategories();
}

juce::uint32 ChainLibrary::effectTypeColour (const juce::String& typeName) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto type = effectTypeNames().contains (typeName) ? typeName : juce::String ("Otros");
    // Any name outside the ten types is read as "Otros". A stored override wins over the built-in
    // colour.
    if (auto it = settings.effectTypeColours.find (type); it != settings.effectTypeColours.end())
        return it->second;
    return defaultEffectTypeColour (type);
}

void ChainLibrary::setEffectTypeColour (const juce::String& typeName, juce::uint32 colour)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! effectTypeNames().contains (typeName))
        return;
    // Only the ten type names get an override. Other names are ignored, which is also all that
    // fromXml keeps.
    settings.effectTypeColours[typeName] = colour;
    saveCategories();
}

void ChainLibrary::setColourByEffectType (bool on)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    settings.colourByEffectType = on;
    saveCategories();
}

void ChainLibrary::retagChains (const juce::String& oldName, const juce::String& newName)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& [name, file] : listChainFiles())
    {
        juce::String problem;
        auto chain = readChainFile (file, name, problem);
        // Chains without a category are never "in" one, whatever oldName is.
        if (chain == nullptr || ! chain->hasAttribute ("category") || chain->getStringAttribute ("category") != oldName)
            continue;

        // An empty newName removes the tag, as removeCategory needs. Chains that cannot be read
        // are left as they are, and retagging sends no change message itself.
        if (newName.isEmpty())
            chain->removeAttribute ("category");
        else
            chain->setAttribute ("category", newName);
        writeChain (*chain, file);
    }
}

bool ChainLibrary::saveCategories()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    folder.createDirectory();
    // The change message goes out even if the write fails, so listeners still see the settings now
    // held in memory.
    const bool written = XmlFile::write (*settings.toXml(), folder.getChildFile (categoriesFileName));
    sendChangeMessage();
    return written;
}

//==============================================================================
// Cable styles

juce::String cableStylesToText (const ChainCableStyles& styles)
{
    juce::StringArray entries;
    for (auto& [key, style] : styles)
    {
        if (style.isEmpty())
            continue;

        // Each entry reads "from>to=label#colour#points", and entries are joined with "|". The
        // label is URL-escaped, so a '|', '#', '>' or '=' inside it cannot split the entry.
        entries.add (juce::String (key.first) + ">" + juce::String (key.second) + "="
                     + juce::URL::addEscapeChars (style.label, true, true) + "#"
                     + colourToText (style.colour) + "#"
                     + bendPointsToText (style.points));
    }
    return entries.joinIntoString ("|");
}

ChainCableStyles cableStylesFromText (const juce::String& text)
{
    ChainCableStyles styles;
    // One pass over the text, and a bound on the entries looked at (not only
    // on those kept): the same cable may be named any number of times.
    auto p = text.getCharPointer();
    // At most maxStyledCables pieces of the text are looked at, whether they are kept or not. The
    // text is walked once with a character pointer.
    for (int examined = 0; examined < maxStyledCables; ++examined)
    {
        const auto entryStart = p;
        while (! p.isEmpty() && *p != '|')
            ++p;
        const juce::String entry (entryStart, p);
        // Text ending in '|' leaves an empty last piece, which ends the loop. Empty or malformed
        // pieces in the middle fail the '=' test and are skipped.
        const bool last = p.isEmpty();
        if (! last)
            ++p;
        if (last && entry.isEmpty())
            break;

        const int arrow = entry.indexOfChar ('>');
        // The '=' is looked for only after the '>', so a piece such as "=1>2" is rejected.
        const int equals = arrow < 0 ? -1 : entry.indexOfChar (arrow + 1, '=');
        if (equals < 0)
            continue;
        const auto from = integerFromText (entry.substring (0, arrow));
        const auto to = integerFromText (entry.substring (arrow + 1, equals));
        if (! from.has_value() || ! to.has_value())
            continue;

        const auto fields = entry.substring (equals + 1);
        const int hash1 = fields.indexOfChar ('#');
        const int hash2 = hash1 < 0 ? -1 : fields.indexOfChar (hash1 + 1, '#');

        RackEngine::CableStyle style;
        // The fields may hold a label alone ("1>-2=Voz"), a label and a colour, or all three
        // parts. Only the parts present are read.
        style.label = juce::URL::removeEscapeChars (hash1 < 0 ? fields : fields.substring (0, hash1));
        if (hash1 >= 0)
            style.colour = colourFromText (hash2 < 0 ? fields.substring (hash1 + 1) : fields.substring (hash1 + 1, hash2));
        if (hash2 >= 0)
            style.points = bendPointsFromText (fields.substring (hash2 + 1));

        // If the same cable is named more than once, the last non-empty style wins. Styles that
        // come out empty are dropped.
        if (! style.isEmpty())
            styles[{ *from, *to }] = style;
    }
    return styles;
}

ChainCableStyles readChainCableStyles (const juce::XmlElement& chain, const ChainContent& content)
{
    ChainCableStyles result;
    for (auto& [key, style] : cableStylesFromText (chain.getStringAttribute ("cableStyles")))
    {
        // The stored ends are translated through the content. A style is kept only when both ends
        // translate and the resulting pair is one of content.links.
        auto from = content.translate (key.first);
        auto to = content.translate (key.second);
        if (! from.has_value() || ! to.has_value())
            continue;
        const std::pair<int, int> link { *from, *to };
        if (std::find (content.links.begin(), content.links.end(), link) != content.links.end())
            result[link] = style;
    }
    return result;
}
} // namespace brenvik
