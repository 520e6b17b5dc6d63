// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/DiagnosticModes.h"

#include "app/AppPaths.h"
#include "app/XmlFile.h"
#include "diagnostics/PluginSelfTest.h"
#include "diagnostics/RackRehearsal.h"
#include "ui/IconButton.h"
#include "ui/Theme.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
namespace
{
    // The theme the user last chose, read without opening the settings
    // through the store (which may set a damaged file aside): this mode
    // touches no settings. Anything unreadable leaves the first theme.
    void selectStoredTheme()
    {
        XmlFile::Problem problem {};
        // The problem value is filled but never checked; only a null result stops the reading.
        const auto xml = XmlFile::read (AppPaths::settingsFile(), 1 << 20, problem);
        if (xml == nullptr)
            return;
        juce::PropertySet stored;
        // Each VALUE child's name and val attributes go into a PropertySet, so readStoredThemeId
        // reads them as it reads stored settings.
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            stored.setValue (value->getStringAttribute ("name"), value->getStringAttribute ("val"));
        const auto id = readStoredThemeId (stored);
        // An id that matches no theme leaves the current theme as it is.
        for (size_t i = 0; i < themeTable().size(); ++i)
            if (themeTable()[i].id == id)
                setCurrentThemeIndex ((int) i);
    }
} // namespace

juce::Image iconSheetImage()
{
    constexpr int columns = 5, cellWidth = 120, cellHeight = 112, iconSize = 56;
    // Rows round up: with 23 icons, (23 + 4) / 5 gives 5 rows.
    const int rows = (Icon::count + columns - 1) / columns;
    const auto& t = currentTheme();

    // The extra 36 pixels hold the title strip above the grid.
    juce::Image image (juce::Image::ARGB, columns * cellWidth, rows * cellHeight + 36, true);
    juce::Graphics g (image);
    // The panel colour is forced opaque, so the sheet has no transparent background.
    g.fillAll (juce::Colour (t.panel).withAlpha (1.0f));
    g.setColour (juce::Colour (t.ink));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("Iconos de Brenvik (" + t.displayName + ")", 12, 6, image.getWidth() - 24, 24, juce::Justification::centredLeft);

    // Icons are numbered from 1; icon 7 has index 6, so column 1 and row 1, at x 120 and y 36 +
    // 112 = 148 before the 6-pixel inset.
    for (int n = 1; n <= Icon::count; ++n)
    {
        const auto cell = juce::Rectangle<int> (((n - 1) % columns) * cellWidth, 36 + ((n - 1) / columns) * cellHeight,
                                                cellWidth, cellHeight).reduced (6);
        g.setColour (juce::Colour (t.raisedFill));
        g.fillRoundedRectangle (cell.toFloat(), 6.0f);
        g.setColour (juce::Colour (t.hairline));
        g.drawRoundedRectangle (cell.toFloat().reduced (0.5f), 6.0f, 1.0f);
        // The 56-pixel icon is lifted 10 pixels above centre to leave room for its number in the
        // bottom 22 pixels of the cell.
        paintIcon (g, n, cell.withSizeKeepingCentre (iconSize, iconSize).translated (0, -10).toFloat(), juce::Colour (t.ink));
        g.setColour (juce::Colour (t.ink));
        g.setFont (juce::Font (14.0f));
        g.drawText (juce::String (n), cell.withTop (cell.getBottom() - 22), juce::Justification::centred);
    }
    return image;
}

int runIconSheet (const juce::StringArray& args)
{
    // The sheet is drawn in the theme the user last chose, when it can be read.
    selectStoredTheme();

    // args[1] is the output path, resolved against the working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    const auto image = iconSheetImage();

    // Written beside and moved in, so a failure leaves an older sheet whole.
    juce::TemporaryFile temp (file);
    {
        // The stream closes at the end of this scope, before the temporary file is moved over the
        // target.
        juce::FileOutputStream out (temp.getFile());
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::fprintf (stderr, "--icon-sheet: no se pudo escribir %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    // A failed move reports the same message as a failed write and returns 1.
    if (! temp.overwriteTargetFileWithTemporary())
    {
        std::fprintf (stderr, "--icon-sheet: no se pudo escribir %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    // On success the icon count and the full path are printed and 0 is returned.
    std::printf ("%d iconos en %s\n", Icon::count, file.getFullPathName().toRawUTF8());
    return 0;
}
int runSelfTest (const juce::StringArray& args)
{
    // args[1] goes through as it is, while args[2] becomes a file under the working directory.
    return runPluginSelfTest (args[1], juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));
}

void startSelfTestRack (const juce::StringArray& args, std::function<void (int)> done)
{
    // The callback is moved on to the rack rehearsal, which receives it as an int callback.
    startRackRehearsal (args, std::move (done));
}
} // namespace brenvik
