// SPDX-License-Identifier: GPL-3.0-or-later
// The chain library on disk: names, listing, damaged and foreign files, and
// the operations that must never lose a chain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chains/ChainLibrary.h"
#include "ChainTestHelpers.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace brenvik;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
// Each test gets a fresh scratch folder and a library over its chains subfolder; the helpers build
// and store chains, write files directly and list the folder.
struct ChainLibraryTest : ::testing::Test
{
    test::ScratchFolder scratch;
    ChainLibrary library { scratch.chains() };

    // Builds a chain element with one fake plugin per name, in the order given.
    std::unique_ptr<juce::XmlElement> chainOf (std::initializer_list<const char*> names)
    {
        std::vector<juce::PluginDescription> effects;
        for (auto* n : names)
            effects.push_back (test::fakePlugin (n));
        return test::makeChain (effects);
    }

    // Stores the chain and fails the test, naming the chain, if the library refuses it.
    void store (const juce::String& name, std::initializer_list<const char*> effects = { "Echo" })
    {
        ASSERT_TRUE (library.storeChain (name, *chainOf (effects))) << name;
    }

    // Writes a file without going through the library; for empty text it creates a zero-byte file
    // with create().
    void writeRaw (const juce::String& fileName, const juce::String& text)
    {
        const auto file = scratch.chains().getChildFile (fileName);
        ASSERT_TRUE (text.isEmpty() ? file.create().wasOk() : file.replaceWithText (text));
    }

    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        // Lists files and folders alike, sorted with case taken into account, so tests see the
        // exact names on disk, including entries the library does not list.
        for (const auto& entry : juce::RangedDirectoryIterator (scratch.chains(), false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (ChainLibraryTest, NameWithBlanksAndSlashIsStoredUnderItsTrimmedLegalName)
{
    // take() returns the number of change messages since the last call; the later checks show it
    // starts again from zero.
    test::ChangeCounter changes { library };
    auto chain = chainOf ({ "Echo", "Comp" });
    // Blanks are trimmed and the slash dropped, so "  Voz/Lead  " is stored in the file
    // "VozLead.qmrchain".
    ASSERT_TRUE (library.storeChain ("  Voz/Lead  ", *chain));
    EXPECT_EQ (changes.take(), 1);

    EXPECT_THAT (test::strings (filesInFolder()), ElementsAre ("VozLead.qmrchain"));
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("VozLead"));
    EXPECT_FALSE (chain->hasAttribute ("name")) << "the caller's element is not touched";

    auto loaded = library.loadChain ("VozLead");
    ASSERT_NE (loaded, nullptr);
    // The stored name keeps the slash of the name as typed, while the listing shows the name taken
    // from the file.
    EXPECT_EQ (loaded->getStringAttribute ("name"), "Voz/Lead");
    // The stored file carries version 2 and starts with an XML declaration.
    EXPECT_EQ (loaded->getIntAttribute ("version"), 2);
    EXPECT_THAT (test::strings (test::pluginNamesOf (*loaded)), ElementsAre ("Echo", "Comp"));
    EXPECT_TRUE (scratch.chains().getChildFile ("VozLead.qmrchain").loadFileAsString().startsWith ("<?xml"));
    // chainExists cleans the name the same way storing does, so " Voz/Lead" finds the file
    // "VozLead".
    EXPECT_TRUE (library.chainExists (" Voz/Lead"));
}

// Names made only of characters a file name cannot hold would become the
// hidden, nameless file ".qmrchain"; names must never leave the folder.
TEST_F (ChainLibraryTest, NamesWithoutUsableCharactersAreRefusedWithAMessage)
{
    struct Case { const char* name; const char* message; };
    // A blank name gets a request for a name; a name with no letter or digit gets a message
    // quoting it trimmed, so " ?*: " appears as "?*:". Only dots also counts as having none.
    const Case cases[] = {
        { "   ", "Escribe un nombre para la cadena." },
        { "///", "El nombre \"///\" no sirve para una cadena: escribe al menos una letra o un numero." },
        { " ?*: ", "El nombre \"?*:\" no sirve para una cadena: escribe al menos una letra o un numero." },
        { "\"#@,;:<>*^|?\\/", "El nombre \"\"#@,;:<>*^|?\\/\" no sirve para una cadena: escribe al menos una letra o un numero." },
        { "..", "El nombre \"..\" no sirve para una cadena: escribe al menos una letra o un numero." },
        { "/.", "El nombre \"/.\" no sirve para una cadena: escribe al menos una letra o un numero." },
    };

    test::ChangeCounter changes { library };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ChainLibrary::checkChainName (c.name), c.message);
        EXPECT_FALSE (library.storeChain (c.name, *chainOf ({ "Echo" })));
        EXPECT_FALSE (library.chainExists (c.name));
        // Each refused store must not create a file that would make "Voz" look taken.
        EXPECT_EQ (library.suggestFreeName ("Voz"), "Voz");
    }
    EXPECT_TRUE (filesInFolder().isEmpty());
    // Refused names send no change message.
    EXPECT_EQ (changes.take(), 0);
}

TEST_F (ChainLibraryTest, PathLikeNamesStayInsideTheFolder)
{
    // Each name is stored in the chains folder with its separators dropped: "/etc/cadena" becomes
    // "etccadena" and "..\\..\\c" becomes "....c", while dots and "~" are kept.
    for (auto* name : { "../fuera", "/etc/cadena", "a/../../b", "..\\..\\c", "~/d", "./e" })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (library.storeChain (name, *chainOf ({ "Echo" })));
        EXPECT_EQ (library.getChainFile (name).getParentDirectory(), scratch.chains());
        ASSERT_NE (library.loadChain (name), nullptr);
        // Loading by the same path-like name reaches the same file, whose stored name is the one
        // given.
        EXPECT_EQ (library.loadChain (name)->getStringAttribute ("name"), juce::String (name));
    }
    EXPECT_THAT (test::strings (filesInFolder()), ElementsAre ("....c.qmrchain", "..fuera.qmrchain", ".e.qmrchain", "a....b.qmrchain",
                                               "etccadena.qmrchain", "~d.qmrchain"));
    EXPECT_EQ (test::snapshot (scratch.root).size(), 6u) << "nothing written beside the folder";
}

TEST_F (ChainLibraryTest, ListingIsNaturalIgnoringCase)
{
    for (auto* name : { "Voz 10", "voz 2", "Bajo", "arpa", "Voz 1" })
        store (name);
    // The order ignores case and compares runs of digits as numbers, so "voz 2" comes before "Voz
    // 10".
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("arpa", "Bajo", "Voz 1", "voz 2", "Voz 10"));
}

// The file system compares names with their case: two chains may differ only in it.
TEST_F (ChainLibraryTest, NamesDifferingOnlyInCaseAreDifferentChains)
{
    store ("Voz", { "Echo" });
    store ("voz", { "Comp" });

    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("Voz", "voz"));
    // A name that differs only in case finds no chain.
    EXPECT_FALSE (library.chainExists ("VOZ"));
    EXPECT_EQ (library.loadChain ("VOZ"), nullptr);
    EXPECT_THAT (test::strings (test::pluginNamesOf (*library.loadChain ("voz"))), ElementsAre ("Comp"));
    // "VOZ" counts as free although "Voz" and "voz" exist.
    EXPECT_EQ (library.suggestFreeName ("VOZ"), "VOZ");

    EXPECT_FALSE (library.removeChain ("VOZ"));
    // No file is named "VOZ", so the rename succeeds (an empty message) and moves "Voz" there,
    // leaving "voz" as it was.
    EXPECT_EQ (library.renameChain ("Voz", "VOZ"), "");
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("VOZ", "voz"));
    EXPECT_THAT (test::strings (test::pluginNamesOf (*library.loadChain ("VOZ"))), ElementsAre ("Echo"));
    EXPECT_THAT (test::strings (test::pluginNamesOf (*library.loadChain ("voz"))), ElementsAre ("Comp"));
}

TEST_F (ChainLibraryTest, DamagedAndForeignFilesAreReportedKeptAndDoNotHideTheOthers)
{
    store ("Buena");

    struct Case { const char* file; juce::String content; const char* listedAs; const char* problem; };
    // Well-formed but nested 100000 levels deep; it must be reported as damaged rather than read.
    const auto deep = juce::String::repeatedString ("<FXCHAIN>", 100000) + juce::String::repeatedString ("</FXCHAIN>", 100000);
    // Rows for damaged, empty, cut-off, foreign-root, deeply nested, self-referencing-entity and
    // external-reference files, which are listed with a problem; a wrong or upper-case extension
    // and a bare ".qmrchain" are not listed.
    const Case cases[] = {
        { "Rota.qmrchain", "<FXCHAIN version=\"2\"><EFFECT", "Rota", "El archivo de la cadena \"Rota\" esta danado y no se puede leer." },
        { "Vacia.qmrchain", "", "Vacia", "El archivo de la cadena \"Vacia\" esta danado y no se puede leer." },
        { "Cortada.qmrchain", "<?xml version=\"1.0\"?>\n<FXCHAIN version=\"2\"", "Cortada",
          "El archivo de la cadena \"Cortada\" esta danado y no se puede leer." },
        { "Ajena.qmrchain", "<SESSION version=\"3\"/>", "Ajena", "El archivo de la cadena \"Ajena\" no es una cadena de efectos." },
        { "Profunda.qmrchain", deep, "Profunda", "El archivo de la cadena \"Profunda\" esta danado y no se puede leer." },
        { "Dtd.qmrchain", "<!DOCTYPE FXCHAIN [<!ENTITY a \"&a;&a;\">]><FXCHAIN name=\"&a;\"/>", "Dtd",
          "El archivo de la cadena \"Dtd\" esta danado y no se puede leer." },
        { "Externa.qmrchain", "<!DOCTYPE FXCHAIN SYSTEM \"../Buena.qmrchain\"><FXCHAIN name=\"&x;\"/>", "Externa",
          "El archivo de la cadena \"Externa\" esta danado y no se puede leer." },
        { "notas.txt", "<FXCHAIN/>", nullptr, nullptr },
        { "Mayus.QMRCHAIN", "<FXCHAIN/>", nullptr, nullptr },
        { ".qmrchain", "<FXCHAIN/>", nullptr, nullptr },
    };
    for (auto& c : cases)
        writeRaw (c.file, c.content);

    // Bigger than the library reads, without filling the disk.
    {
        // Moving the position past the limit makes the file larger than maxChainFileBytes while
        // writing only a few bytes.
        juce::FileOutputStream big (scratch.chains().getChildFile ("Grande.qmrchain"));
        ASSERT_TRUE (big.openedOk());
        big.writeText ("<FXCHAIN>", false, false, nullptr);
        ASSERT_TRUE (big.setPosition (ChainLibrary::maxChainFileBytes));
        big.writeText ("</FXCHAIN>", false, false, nullptr);
    }
    // Neither a folder nor a pipe named like a chain is a chain; reading a pipe would block.
    ASSERT_TRUE (scratch.chains().getChildFile ("Carpeta.qmrchain").createDirectory());
    // The message expected for this pipe is the one for a file that could not be opened.
    ASSERT_EQ (::mkfifo (scratch.chains().getChildFile ("Tubo.qmrchain").getFullPathName().toRawUTF8(), 0600), 0);

    const auto before = test::snapshot (scratch.chains());

    // Every file with the chain extension and a usable name is listed, damaged ones and "Grande"
    // included; the folder, the pipe and the three other names are not.
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("Ajena", "Buena", "Cortada", "Dtd", "Externa", "Grande", "Profunda", "Rota", "Vacia"));
    EXPECT_NE (library.loadChain ("Buena"), nullptr);

    juce::StringArray expectedProblems;
    for (auto& c : cases)
    {
        if (c.listedAs == nullptr)
            continue;
        SCOPED_TRACE (c.file);
        juce::String problem;
        // The two-argument loadChain returns null and puts the reason in problem.
        EXPECT_EQ (library.loadChain (c.listedAs, problem), nullptr);
        EXPECT_EQ (problem, c.problem);
        expectedProblems.add (c.problem);
    }
    juce::String problem;
    EXPECT_EQ (library.loadChain ("Grande", problem), nullptr);
    EXPECT_EQ (problem, "El archivo de la cadena \"Grande\" es demasiado grande; no se leyo.");
    EXPECT_EQ (library.loadChain ("Tubo", problem), nullptr);
    EXPECT_EQ (problem, "No se pudo abrir el archivo de la cadena \"Tubo\".");

    const auto reported = library.findUnreadableChains();
    // The report holds one more problem than the table's listed rows; only the table's problems
    // are checked by text below.
    EXPECT_EQ (reported.size(), expectedProblems.size() + 1);
    for (auto& p : expectedProblems)
        EXPECT_TRUE (reported.contains (p)) << p;

    // Listing, loading and scanning leave every file as it was.
    EXPECT_EQ (test::snapshot (scratch.chains()), before) << "reading changes nothing";
}

// Files named by hand, with blanks around or characters this program drops,
// are still listed, read, renamed and removed under the names listed.
TEST_F (ChainLibraryTest, FilesNamedOutsideTheProgramStayReachable)
{
    // These names have blanks at the ends and a semicolon, which storing would trim or drop; they
    // are listed exactly as on disk.
    writeRaw (" Borde .qmrchain", "<FXCHAIN version=\"2\"/>");
    writeRaw ("x;y.qmrchain", "<FXCHAIN version=\"2\"/>");
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre (" Borde ", "x;y"));

    EXPECT_NE (library.loadChain (" Borde "), nullptr);
    EXPECT_NE (library.loadChain ("x;y"), nullptr);
    // Renaming to the trimmed form moves the file to "Borde.qmrchain".
    EXPECT_EQ (library.renameChain (" Borde ", "Borde"), "");
    EXPECT_TRUE (library.removeChain ("x;y"));
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("Borde"));
    EXPECT_EQ (library.loadChain ("Borde")->getStringAttribute ("name"), "Borde");
}

TEST_F (ChainLibraryTest, RenameMovesTheChainAndNeverReplacesAnother)
{
    store ("A", { "Echo" });
    store ("C", { "Comp" });
    writeRaw ("Rota.qmrchain", "<FXCHAIN");
    test::ChangeCounter changes { library };

    // The new name is cleaned as when storing, giving "B1", and the file moves there.
    EXPECT_EQ (library.renameChain ("A", "  B/1 "), "");
    EXPECT_EQ (changes.take(), 1);
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("B1", "C", "Rota"));
    EXPECT_EQ (library.loadChain ("B1")->getStringAttribute ("name"), "B/1");
    EXPECT_THAT (test::strings (test::pluginNamesOf (*library.loadChain ("B1"))), ElementsAre ("Echo"));

    const auto before = test::snapshot (scratch.chains());
    struct Refusal { const char* from; const char* to; const char* message; };
    // Refusals: an existing chain, a damaged one that still holds its name, a name with no usable
    // character, and a source that does not exist.
    const Refusal refusals[] = {
        { "B1", "C", "Ya existe una cadena llamada \"C\"." },
        { "B1", "Rota", "Ya existe una cadena llamada \"Rota\"." },
        { "B1", "??", "El nombre \"??\" no sirve para una cadena: escribe al menos una letra o un numero." },
        { "Nada", "D", "No existe la cadena \"Nada\"." },
    };
    for (auto& r : refusals)
        EXPECT_EQ (library.renameChain (r.from, r.to), r.message) << r.from << " -> " << r.to;
    // The refused renames leave the folder as it was and send no message.
    EXPECT_EQ (test::snapshot (scratch.chains()), before);
    EXPECT_EQ (changes.take(), 0);

    // Another name for the same file only renames what is inside.
    EXPECT_EQ (library.renameChain ("B1", "B:1"), "");
    // "B:1" cleans to "B1", the chain's own file, so only the stored name changed.
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("B1", "C", "Rota"));
    EXPECT_EQ (library.loadChain ("B1")->getStringAttribute ("name"), "B:1");

    // A chain that cannot be read moves as it is.
    const auto damaged = scratch.chains().getChildFile ("Rota.qmrchain").loadFileAsString();
    // The damaged file cannot be parsed, and the rename moves its bytes unchanged.
    EXPECT_EQ (library.renameChain ("Rota", "Vieja"), "");
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("B1", "C", "Vieja"));
    EXPECT_EQ (scratch.chains().getChildFile ("Vieja.qmrchain").loadFileAsString(), damaged);
}

TEST_F (ChainLibraryTest, DuplicateStoresACopyUnderAFreeName)
{
    store ("Voz", { "Echo", "Comp" });
    writeRaw ("Rota.qmrchain", "<FXCHAIN");

    juce::String copy;
    // The first copy is named "Voz copia"; a number, starting at 2, is added once that name is
    // taken.
    EXPECT_EQ (library.duplicateChain ("Voz", &copy), "");
    EXPECT_EQ (copy, "Voz copia");
    EXPECT_EQ (library.duplicateChain ("Voz", &copy), "");
    EXPECT_EQ (copy, "Voz copia 2");
    EXPECT_EQ (library.loadChain ("Voz copia 2")->getStringAttribute ("name"), "Voz copia 2");
    EXPECT_THAT (test::strings (test::pluginNamesOf (*library.loadChain ("Voz copia 2"))), ElementsAre ("Echo", "Comp"));

    // For a damaged chain the load problem comes back as the message, and no copy is made.
    EXPECT_EQ (library.duplicateChain ("Rota", &copy), "El archivo de la cadena \"Rota\" esta danado y no se puede leer.");
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("Rota", "Voz", "Voz copia", "Voz copia 2"));
}

TEST_F (ChainLibraryTest, RemoveDeletesOnlyThatChain)
{
    store ("A");
    store ("B");
    writeRaw ("Rota.qmrchain", "<FXCHAIN");
    test::ChangeCounter changes { library };

    EXPECT_TRUE (library.removeChain ("A"));
    // Damaged chains can be removed too; the two removals produce a single change message.
    EXPECT_TRUE (library.removeChain ("Rota"));
    EXPECT_EQ (changes.take(), 1);
    EXPECT_FALSE (library.removeChain ("A"));
    // The path cleans to "..CadenasB", which does not exist, so nothing is removed.
    EXPECT_FALSE (library.removeChain ("../Cadenas/B"));
    EXPECT_EQ (changes.take(), 0);
    EXPECT_THAT (test::strings (library.getChainNames()), ElementsAre ("B"));
}

TEST_F (ChainLibraryTest, SuggestFreeNameCountsUpFromTwo)
{
    // A blank base name gives "Cadena".
    EXPECT_EQ (library.suggestFreeName ("  "), "Cadena");
    store ("Cadena");
    EXPECT_EQ (library.suggestFreeName (""), "Cadena 2");

    store ("Prueba voz");
    // The base name is trimmed before a number is added.
    EXPECT_EQ (library.suggestFreeName (" Prueba voz "), "Prueba voz 2");
    store ("Prueba voz 2");
    EXPECT_EQ (library.suggestFreeName ("Prueba voz"), "Prueba voz 3");

    // A name cut to the longest file name must still give a free, different file.
    const auto longName = juce::String::repeatedString ("x", 300);
    store (longName);
    // The suggestion must name a file that is both free and different from the cut-down long name.
    const auto suggestion = library.suggestFreeName (longName);
    EXPECT_FALSE (library.chainExists (suggestion));
    EXPECT_TRUE (library.storeChain (suggestion, *chainOf ({ "Echo" })));
    // Five chains: "Cadena", "Prueba voz", "Prueba voz 2", the long name and its suggestion.
    EXPECT_EQ (library.getChainNames().size(), 5);
}

TEST_F (ChainLibraryTest, DescribeCountsOnlyEffectsWithAPlugin)
{
    auto three = chainOf ({ "Echo", "Comp" });
    // The damaged effect at index 1 has no plugin and is not counted, so three effects are
    // described as two; one effect uses the singular, and an empty chain gives "vacia".
    test::addDamagedEffect (*three, 1);
    EXPECT_EQ (ChainLibrary::describeChain (*three), "2 efectos: Echo, Comp");
    EXPECT_EQ (ChainLibrary::describeChain (*chainOf ({ "Echo" })), "1 efecto: Echo");
    EXPECT_EQ (ChainLibrary::describeChain (juce::XmlElement ("FXCHAIN")), "vacia");
}

TEST_F (ChainLibraryTest, CategoryOfAChainIsSetAndRemovedInItsFile)
{
    store ("Voz");
    EXPECT_EQ (library.getChainCategory ("Voz"), "");
    // The category is trimmed, an empty one removes the attribute, and a missing chain gets a
    // message.
    EXPECT_EQ (library.setChainCategory ("Voz", " Coros "), "");
    EXPECT_EQ (library.getChainCategory ("Voz"), "Coros");
    EXPECT_EQ (library.setChainCategory ("Voz", ""), "");
    EXPECT_FALSE (library.loadChain ("Voz")->hasAttribute ("category"));
    EXPECT_EQ (library.setChainCategory ("Nada", "Coros"), "No existe la cadena \"Nada\".");
}

// A write that fails half-way leaves the previous file as it was.
TEST_F (ChainLibraryTest, FailedWriteKeepsTheOldFile)
{
    store ("Voz", { "Echo" });
    const auto before = test::snapshot (scratch.chains());
    test::ChangeCounter changes { library };

    auto big = chainOf ({ "Echo" });
    big->setAttribute ("padding", juce::String::repeatedString ("p", 100000));

    // The file-size limit is lowered to 4096 bytes so that writing the chain of over 100000 bytes
    // fails part-way; ignoring SIGXFSZ makes the write fail with an error instead of ending the
    // process.
    rlimit old {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    // Only this store runs under the lower limit; the limit and signal handler are put back before
    // any expectation.
    const bool stored = library.storeChain ("Voz", *big);
    ::setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (stored);
    EXPECT_EQ (changes.take(), 0);
    EXPECT_EQ (test::snapshot (scratch.chains()), before) << "old file intact, no temporary left";
}

TEST_F (ChainLibraryTest, CableStylesSurviveEscapingAndFollowTheEffects)
{
    ChainCableStyles styles;
    // The label holds the characters the text form uses as separators, and one non-ASCII letter.
    styles[{ -1, 0 }].label = juce::String (juce::CharPointer_UTF8 ("Voz #1 | (seca) > a=b \xc3\xb1"));
    styles[{ -1, 0 }].colour = 0xff00a0b0;
    styles[{ 0, -2 }].points.add (juce::Point<int> { 10, 20 }, juce::Point<int> { -5, 7 });
    // A default style holds nothing and is left out of the text.
    styles[{ 1, -2 }] = {};  // nothing to keep

    const auto text = cableStylesToText (styles);
    // Entries are joined by "|", each written as "from>to=label#colour#points", with the label
    // percent-encoded as UTF-8, the colour in lower-case hex and the points as "x,y" pairs joined
    // by ";".
    EXPECT_EQ (text, "-1>0=Voz%20%231%20%7C%20(seca)%20%3E%20a%3Db%20%C3%B1#ff00a0b0#|0>-2=#0#10,20;-5,7");
    styles.erase ({ 1, -2 });
    const auto back = cableStylesFromText (text);
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back.at ({ -1, 0 }).label, styles.at ({ -1, 0 }).label);
    EXPECT_EQ (back.at ({ -1, 0 }).colour, 0xff00a0b0u);
    EXPECT_TRUE (back.at ({ 0, -2 }).points == styles.at ({ 0, -2 }).points);

    // Reading is lenient: a bad point is skipped and the two good ones kept, while entries whose
    // ends are bad or missing are dropped.
    EXPECT_EQ (cableStylesFromText ("0>1=#0#10,20;junk;30,40|x>1=a##|2>=b##").at ({ 0, 1 }).points.size(), 2);
    EXPECT_EQ (cableStylesFromText ("0>1=#0#10,20;junk;30,40|x>1=a##|2>=b##").size(), 1u);

    // A damaged effect drops out; styles move with the effects after it.
    auto chain = test::makeChain ({ test::fakePlugin ("Echo"), test::fakePlugin ("Comp") }, { { -1, 0 }, { 0, 2 }, { 2, -2 }, { 1, -2 } });
    test::addDamagedEffect (*chain, 1);
    chain->setAttribute ("cableStyles", "0>2=eco#ff0000#|2>-2=salida#0#|1>-2=rota#0#|-1>-2=suelto#0#");
    const auto content = readChainContent (*chain);
    const auto read = readChainCableStyles (*chain, content);
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read.at ({ 0, 1 }).label, "eco");
    EXPECT_EQ (read.at ({ 1, -2 }).label, "salida");
}
