// SPDX-License-Identifier: GPL-3.0-or-later
// "categorias.xml" in the chain folder, as the chain library reads it when it opens.
#include "FuzzSupport.h"

#include "chains/ChainLibrary.h"

// Each run writes the input as the categories file and then opens a new library, so the reader
// parses it once per run and nothing is carried over from earlier inputs.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace brenvik;
    fuzz::initialiseFramework();

    static const auto folder = fuzz::privateFolder().getChildFile ("Cadenas");
    folder.createDirectory();
    // The file must exist before the library is constructed at the next line.
    fuzz::writeFile (folder.getChildFile (ChainLibrary::categoriesFileName), data, size);

    ChainLibrary library (folder);
    for (auto& category : library.getCategories())
        (void) library.categoryColour (category.name);
    for (auto& type : ChainLibrary::effectTypeNames())
        (void) library.effectTypeColour (type);

    // What was read is what the next save writes back.
    CategorySettings read;
    for (auto& category : library.getCategories())
        read.categories.push_back (category);
    // Only colours that differ from the default go into the map, so a type left at its default is
    // missing from both sides of the comparison below.
    for (auto& type : ChainLibrary::effectTypeNames())
        if (library.effectTypeColour (type) != defaultEffectTypeColour (type))
            read.effectTypeColours[type] = library.effectTypeColour (type);
    read.colourByEffectType = library.getColourByEffectType();

    // A round trip through toXml and fromXml must give back the same settings. Any difference
    // aborts, which the fuzzer reports as a crash with this input.
    const auto again = CategorySettings::fromXml (read.toXml().get());
    if (! (again.categories == read.categories) || again.effectTypeColours != read.effectTypeColours
        || again.colourByEffectType != read.colourByEffectType)
        std::abort();
    return 0;
}
