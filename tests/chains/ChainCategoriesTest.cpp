// SPDX-License-Identifier: GPL-3.0-or-later
// "categorias.xml", chain categories and the ten effect types.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChainTestHelpers.h"
#include "chains/ChainCategories.h"
#include "chains/ChainLibrary.h"

using namespace brenvik;
using ::testing::ElementsAre;

namespace
{
// Each test gets a fresh scratch folder; the library is held by pointer so that reopen() can
// replace it with one that knows only what is on disk.
struct ChainCategoriesTest : ::testing::Test
{
    test::ScratchFolder scratch;
    std::unique_ptr<ChainLibrary> library = std::make_unique<ChainLibrary> (scratch.chains());

    // The file where the library keeps categories and colours, beside the chain files.
    juce::File categoriesFile() const { return scratch.chains().getChildFile ("categorias.xml"); }

    // The new instance starts with no memory of the old one, so any check after reopen() sees only
    // what was saved to the file.
    void reopen() { library = std::make_unique<ChainLibrary> (scratch.chains()); }

    // An empty category leaves the category attribute off altogether, which the rename test uses
    // to check that such chains stay untouched.
    void storeWithCategory (const juce::String& name, const juce::String& category)
    {
        auto chain = test::makeChain ({ test::fakePlugin ("Echo") });
        if (category.isNotEmpty())
            chain->setAttribute ("category", category);
        ASSERT_TRUE (library->storeChain (name, *chain));
    }

    // Gives each name as a std::string together with its colour, in library order, so ElementsAre
    // can compare both at once.
    std::vector<std::pair<std::string, juce::uint32>> categories() const
    {
        std::vector<std::pair<std::string, juce::uint32>> result;
        for (auto& c : library->getCategories())
            result.emplace_back (c.name.toStdString(), c.colour);
        return result;
    }
};

// Default colours of the ten effect types, in the same order as effectTypeNames().
const juce::uint32 defaultColours[] = { 0xffef5350, 0xff26a69a, 0xff5c6bc0, 0xff4fc3f7, 0xffab47bc,
                                        0xffffa726, 0xffec407a, 0xff9ccc65, 0xff90a4ae, 0xff37474f };
} // namespace

TEST_F (ChainCategoriesTest, CategoriesAndColoursRoundTripThroughTheFile)
{
    {
        // Gone before the library it listens to is reopened.
        test::ChangeCounter changes { *library };
        // The name is trimmed, so "  Voces " is stored and read back as "Voces".
        EXPECT_TRUE (library->addCategory ("  Voces ", 0xff4a90d9));
        // A colour whose top byte is zero is kept as given; the file check below shows how such a
        // colour is written.
        EXPECT_TRUE (library->addCategory ("Guitarras", 0x0000ff12));
        library->setEffectTypeColour ("Reverb", 0xff123456);
        library->setEffectTypeColour ("Delay", 0xff000001);
        library->setColourByEffectType (false);
        EXPECT_EQ (changes.take(), 1) << "messages coalesce until delivered";
    }

    auto xml = juce::parseXML (categoriesFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CATEGORIES");
    // A false colourByEffectType is written as "0".
    EXPECT_EQ (xml->getStringAttribute ("colourByEffectType"), "0");
    // Child 1 is the second category, whose colour 0x0000ff12 is written as "ff12".
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("colour"), "ff12") << "lower-case hex, no leading zeros";
    // Categories come first in the file and effect-type overrides after them, so of the two
    // overrides Delay lands at child index 2.
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("name"), "Delay") << "overrides sorted by name";

    reopen();
    EXPECT_THAT (categories(), ElementsAre (std::pair<std::string, juce::uint32> { "Voces", 0xff4a90d9 },
                                            std::pair<std::string, juce::uint32> { "Guitarras", 0x0000ff12 }));
    EXPECT_EQ (library->effectTypeColour ("Reverb"), 0xff123456u);
    EXPECT_EQ (library->effectTypeColour ("Delay"), 0xff000001u);
    // Pitch was never overridden, so it keeps its default, the seventh entry of defaultColours.
    EXPECT_EQ (library->effectTypeColour ("Pitch"), 0xffec407au);
    EXPECT_FALSE (library->getColourByEffectType());
}

TEST_F (ChainCategoriesTest, MissingOrDamagedFileGivesTheDefaults)
{
    // Four contents: empty (no file is written), unterminated XML, binary bytes, and a document
    // type declaration with an entity that refers to itself.
    for (auto* content : { "", "<CATEGORIES colourByEffectType=\"0\"", "garbage \x01\x02", "<!DOCTYPE x [<!ENTITY a \"&a;\">]><CATEGORIES/>" })
    {
        SCOPED_TRACE (content);
        // The empty case writes nothing, so on the first pass the file is simply missing; later
        // passes overwrite it.
        if (*content != 0)
        {
            ASSERT_TRUE (categoriesFile().replaceWithText (content));
        }
        reopen();
        // Whatever the content, the defaults hold: no categories, colouring by effect type
        // switched on, and each type's default colour.
        EXPECT_TRUE (library->getCategories().empty());
        EXPECT_TRUE (library->getColourByEffectType());
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (library->effectTypeColour (ChainLibrary::effectTypeNames()[i]), defaultColours[i]);
    }
}

TEST_F (ChainCategoriesTest, LoadingReadsWhatTheFileSays)
{
    // The root tag is not CATEGORIES, yet its children are read, as the expectations below show.
    ASSERT_TRUE (categoriesFile().replaceWithText (
        "<OTRO colourByEffectType=\"  yes\">"
        "<CATEGORY name=\"Voces\" colour=\"zz12x4\"/>"
        "<CATEGORY name=\"Voces\" colour=\"ff00ff00\"/>"
        "<CATEGORY name=\"Sin color\"/>"
        "<EFFECTTYPE name=\"Reverb\" colour=\"ff111111\"/>"
        "<EFFECTTYPE name=\"Reverb\" colour=\"ff222222\"/>"
        "<EFFECTTYPE name=\"Inventado\" colour=\"ff333333\"/>"
        "</OTRO>"));
    reopen();

    // "zz12x4" reads as 0x124 because the characters that are not hex digits are skipped; a
    // repeated name is kept as a second entry; a missing colour gives 0.
    EXPECT_THAT (categories(), ElementsAre (std::pair<std::string, juce::uint32> { "Voces", 0x124 },
                                            std::pair<std::string, juce::uint32> { "Voces", 0xff00ff00 },
                                            std::pair<std::string, juce::uint32> { "Sin color", 0 }));
    EXPECT_EQ (library->categoryColour ("Voces"), 0x124u) << "the first of that name";
    EXPECT_EQ (library->effectTypeColour ("Reverb"), 0xff222222u) << "the later element wins";
    EXPECT_EQ (library->effectTypeColour ("Inventado"), 0xff37474fu) << "unknown types take the colour of Otros";
    // The value "  yes", with leading blanks, still reads as true.
    EXPECT_TRUE (library->getColourByEffectType());
}

TEST_F (ChainCategoriesTest, AddRefusesEmptyAndExistingNames)
{
    EXPECT_TRUE (library->addCategory ("Voces", 0xff4a90d9));
    // The name is trimmed before the duplicate check, so " Voces " clashes with "Voces".
    EXPECT_FALSE (library->addCategory (" Voces ", 0xff00ff00));
    // Trimmed, this name is empty, so it is refused.
    EXPECT_FALSE (library->addCategory ("   ", 0xff00ff00));
    EXPECT_TRUE (library->addCategory ("voces", 0xff00ff00)) << "names compare exactly";
    EXPECT_EQ (library->categoryColour ("Voces"), 0xff4a90d9u);
    // An unknown category gives colour 0, the same as a category stored without a colour.
    EXPECT_EQ (library->categoryColour ("Nada"), 0u);
}

TEST_F (ChainCategoriesTest, RenamingACategoryRetagsItsChainsAndNothingElse)
{
    library->addCategory ("Voces", 0xff4a90d9);
    library->addCategory ("Guitarras", 0xff5cb85c);
    storeWithCategory ("A", "Voces");
    storeWithCategory ("B", "Guitarras");
    storeWithCategory ("C", "");
    storeWithCategory ("D", "voces");
    // A damaged file tagged with the category; the checks below compare its bytes to show that a
    // rename leaves it alone.
    ASSERT_TRUE (scratch.chains().getChildFile ("Rota.qmrchain").replaceWithText ("<FXCHAIN category=\"Voces\""));
    const auto untouched = scratch.chains().getChildFile ("Rota.qmrchain").loadFileAsString();

    // Ignored: empty, the same name, an existing name.
    for (auto* ignored : { "  ", "Voces", "Guitarras" })
        library->renameCategory ("Voces", ignored);
    // None of the three ignored renames changed chain A's category.
    EXPECT_EQ (library->getChainCategory ("A"), "Voces");

    // The new name is trimmed, and only chains tagged exactly "Voces" are retagged; D's "voces"
    // differs in case and stays.
    library->renameCategory ("Voces", " Coros ");
    EXPECT_THAT (categories(), ElementsAre (std::pair<std::string, juce::uint32> { "Coros", 0xff4a90d9 },
                                            std::pair<std::string, juce::uint32> { "Guitarras", 0xff5cb85c }));
    EXPECT_EQ (library->getChainCategory ("A"), "Coros");
    // Retagging rewrites A's file but keeps its stored name.
    EXPECT_EQ (library->loadChain ("A")->getStringAttribute ("name"), "A");
    EXPECT_EQ (library->getChainCategory ("B"), "Guitarras");
    EXPECT_FALSE (library->loadChain ("C")->hasAttribute ("category"));
    EXPECT_EQ (library->getChainCategory ("D"), "voces");
    EXPECT_EQ (scratch.chains().getChildFile ("Rota.qmrchain").loadFileAsString(), untouched);
    // The damaged file is still listed after the rename.
    EXPECT_THAT (test::strings (library->getChainNames()), ElementsAre ("A", "B", "C", "D", "Rota"));

    reopen();
    EXPECT_EQ (library->categoryColour ("Coros"), 0xff4a90d9u);
}

TEST_F (ChainCategoriesTest, RemovingACategoryKeepsItsChainsWithoutCategory)
{
    library->addCategory ("Voces", 0xff4a90d9);
    library->addCategory ("Bajos", 0xff8e5bd0);
    // This add repeats an existing name, so it is refused and there is only one "Voces" for the
    // removal.
    library->addCategory ("Voces", 0xff000000);
    storeWithCategory ("A", "Voces");
    storeWithCategory ("B", "Bajos");

    library->removeCategory ("Voces");
    EXPECT_THAT (categories(), ElementsAre (std::pair<std::string, juce::uint32> { "Bajos", 0xff8e5bd0 }));
    EXPECT_THAT (test::strings (library->getChainNames()), ElementsAre ("A", "B"));
    // Chain A stays in the library, and its category attribute is removed rather than set empty.
    EXPECT_FALSE (library->loadChain ("A")->hasAttribute ("category"));
    EXPECT_EQ (library->getChainCategory ("B"), "Bajos");
}

TEST_F (ChainCategoriesTest, ColoursOfCategoriesAndTypesChange)
{
    library->addCategory ("Voces", 0xff4a90d9);
    library->setCategoryColour ("Voces", 0xffef5350);
    // "Inventado" is not one of the ten types, so after reopening it does not have its own colour
    // and reads as whatever Otros has.
    library->setEffectTypeColour ("Otros", 0xff010203);
    library->setEffectTypeColour ("Inventado", 0xff040506);
    reopen();
    EXPECT_EQ (library->categoryColour ("Voces"), 0xffef5350u);
    EXPECT_EQ (library->effectTypeColour ("Otros"), 0xff010203u);
    EXPECT_EQ (library->effectTypeColour ("Inventado"), 0xff010203u) << "the colour of Otros, as it is now";
}

TEST (EffectTypeNames, TenTypesInMenuOrderWithTheirColours)
{
    EXPECT_THAT (test::strings (effectTypeNames()),
                 ElementsAre ("Dinamica", "EQ y filtros", "Reverb", "Delay", "Modulacion", "Distorsion", "Pitch", "Espacial", "Analisis", "Otros"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (defaultEffectTypeColour (effectTypeNames()[i]), defaultColours[i]);
    // Type names compare with case: "reverb" is unknown and gets the last default, the one for
    // Otros.
    EXPECT_EQ (defaultEffectTypeColour ("reverb"), 0xff37474fu);
}

TEST (EffectTypeOf, KeywordGroupsInTheirTestOrder)
{
    // Each row gives a plugin's category and name and the type effectTypeOf should pick for it.
    struct Case { const char* category; const char* name; const char* type; };
    // As the row comments show, the text matched is the category and name joined by a space and
    // lower-cased; an empty category leaves " comp", which matches nothing, while "Comp" and "X"
    // give "comp x", which does.
    const Case cases[] = {
        { "", "Echo Hall", "Reverb" },            // group 1 before group 2
        { "", "Comp", "Otros" },                  // " comp" with nothing after it
        { "Comp", "X", "Dinamica" },              // "comp x"
        { "", "Frequency Shifter", "EQ y filtros" }, // "eq" inside a word
        { "Fx|Delay", "Brenvik Test Echo", "Delay" },
        { "", "PLATE Verb", "Reverb" },
        { "Fx", "Bus Compressor", "Dinamica" },
        { "", "Noise Gate", "Dinamica" },
        { "", "Low Pass Filter", "EQ y filtros" },
        { "", "Tape Chorus", "Modulacion" },
        { "", "Amp Sim", "Distorsion" },
        { "", "Tuner", "Pitch" },
        { "", "Stereo Imager", "Espacial" },
        { "", "Spectrum Analyzer", "Analisis" },
        { "", "Oscilloscope", "Analisis" },
        { "Fx", "Nada", "Otros" },
    };
    // A failure names the category and plugin name of its row.
    for (auto& c : cases)
        EXPECT_EQ (effectTypeOf (test::fakePlugin (c.name, c.category)), c.type) << c.category << " / " << c.name;
}

TEST (EffectTypeOf, NewCategoriesWalkThePalette)
{
    // Each new category moves the index on by 5, wrapping at 16 and starting at 2: 12 + 5 = 17
    // gives 1, and 11 + 5 = 16 gives 0.
    const int expected[] = { 2, 7, 12, 1, 6, 11, 0, 5 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (paletteIndexForNewCategory (i), expected[i]);
}
