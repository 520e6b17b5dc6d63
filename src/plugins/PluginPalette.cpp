// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/PluginPalette.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

namespace brenvik
{
namespace
{
// The palette copies the known list into `all` and rebuilds the company box for the current type.
// applyFilter then narrows `all` into `shown`, which the list model paints, names and drags from.
// Known-list changes and style changes both arrive in changeListenerCallback, told apart by their
// source. A drag carries the prefix plus the identifier string, which pluginFromDrag resolves back
// against a known list. These two colours are the row stripes for instruments and effects.
constexpr juce::uint32 instrumentColour = 0xff4a90d9;
constexpr juce::uint32 effectColour = 0xff5cb85c;
} // namespace

bool isPluginDrag (const juce::var& dragDescription)
{
    return dragDescription.toString().startsWith (pluginDragPrefix);
}

std::optional<juce::PluginDescription> pluginFromDrag (const juce::var& dragDescription,
                                                       const juce::KnownPluginList& list)
{
    if (! isPluginDrag (dragDescription))
        return std::nullopt;
    // isPluginDrag has already confirmed the prefix starts the text, so what follows its first
    // occurrence is the identifier.
    const auto identifier = dragDescription.toString().fromFirstOccurrenceOf (pluginDragPrefix, false, false);
    // A plug-in removed from the list after the drag began finds no type, and the result is
    // nullopt.
    if (auto type = list.getTypeForIdentifierString (identifier))
        return *type;
    return std::nullopt;
}

juce::String pluginDragDescription (const juce::PluginDescription& d)
{
    return pluginDragPrefix + d.createIdentifierString();
}

//==============================================================================
PluginPalette::PluginPalette (juce::KnownPluginList& knownList)
    : known (knownList)
{
    hint.setFont (juce::Font (12.0f));
    hint.setJustificationType (juce::Justification::centredLeft);
    setThemeRole (hint, "ink:0.6");
    addAndMakeVisible (hint);

    const char* names[] = { "Todos", "Instr.", "Efectos" };
    for (int t = 0; t < 3; ++t)
    {
        auto& b = typeButtons[t];
        b.setButtonText (names[t]);
        setThemeRole (b, "accentOn");
        // `t` is captured by value, so each button sets its own type.
        b.onClick = [this, t] { setTypeFromButton (t); };
        addAndMakeVisible (b);
    }

    // Changing the company or the text only refilters; the company entries are not rebuilt.
    companyBox.onChange = [this] { applyFilter(); };
    addAndMakeVisible (companyBox);

    search.setTextToShowWhenEmpty ("Buscar...", juce::Colours::grey);
    search.onTextChange = [this] { applyFilter(); };
    search.onEscapeKey = [this]
    {
        search.clear();
        applyFilter();
    };
    addAndMakeVisible (search);

    addAndMakeVisible (styleButton);

    list.setModel (this);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    // Both listeners are registered here and removed in the destructor in reverse order.
    known.addChangeListener (this);
    PluginFilter::ListStyleSetting::instance().addChangeListener (this);
    updateHint();
    // The row height is set before refreshList fills the list.
    applyListStyle();
    refreshList();
}

PluginPalette::~PluginPalette()
{
    PluginFilter::ListStyleSetting::instance().removeChangeListener (this);
    known.removeChangeListener (this);
    // Detaching the model keeps the list box from calling back into this object while it is being
    // destroyed.
    list.setModel (nullptr);
}

void PluginPalette::setFixedType (int newType)
{
    // Only 1 or 2 fix the type. Any other value, including all, unfixes the palette and resets the
    // type to all.
    fixed = newType == PluginFilter::instruments || newType == PluginFilter::effects;
    type = fixed ? newType : PluginFilter::all;
    for (auto& b : typeButtons)
        b.setVisible (! fixed);
    updateHint();
    refreshList();
    // The type button row appears or goes, so the layout is redone.
    resized();
}

void PluginPalette::setTypeFromButton (int t)
{
    // While the type is fixed, the hidden buttons cannot change it.
    if (fixed)
        return;
    type = t;
    refreshList();
}

void PluginPalette::updateHint()
{
    hint.setText (! fixed ? "Arrastra un plugin y sueltalo"
                          : type == PluginFilter::instruments ? "Instrumentos: arrastra uno y sueltalo"
                                                              : "Efectos: arrastra uno y sueltalo",
                  juce::dontSendNotification);
}

void PluginPalette::refreshList()
{
    all = known.getTypes();

    // Id 1 is "Todas" and id n+2 is companies[n]. The earlier company is reselected only if it
    // still exists for the new type. For example, "Acme" at id 3 becomes id 2 when it is now
    // listed first; otherwise the box falls back to id 1.
    const auto previous = companyBox.getSelectedId() >= 2 ? companies[companyBox.getSelectedId() - 2] : juce::String();
    companies.clear();
    // Rebuilding without notification keeps onChange from filtering partway through; applyFilter
    // runs once at the end.
    companyBox.clear (juce::dontSendNotification);
    companyBox.addItem ("Todas las companias", 1);
    int selectedId = 1;
    for (const auto& entry : PluginFilter::listCompanies (all, type))
    {
        companies.add (entry.name);
        const int id = companies.size() + 1;
        companyBox.addItem (entry.name + "  (" + juce::String (entry.count) + ")", id);
        if (entry.name == previous)
            selectedId = id;
    }
    companyBox.setSelectedId (selectedId, juce::dontSendNotification);

    for (int t = 0; t < 3; ++t)
        typeButtons[t].setToggleState (t == type, juce::dontSendNotification);

    applyFilter();
}

void PluginPalette::applyFilter()
{
    const auto company = companyBox.getSelectedId() >= 2 ? companies[companyBox.getSelectedId() - 2] : juce::String();
    shown = PluginFilter::filterPlugins (all, type, company, search.getText());
    // Old selections refer to row indices of the previous `shown`, so they are cleared.
    list.deselectAllRows();
    list.updateContent();
    list.repaint();
}

void PluginPalette::applyListStyle()
{
    const bool detailed = PluginFilter::ListStyleSetting::instance().isDetailed();
    styleButton.setToggleState (detailed, juce::dontSendNotification);
    list.setRowHeight (detailed ? detailedRowHeight : compactRowHeight);
}

void PluginPalette::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The source is compared with the singleton's address; any other source is taken to be the
    // known list.
    if (source == &PluginFilter::ListStyleSetting::instance())
        applyListStyle();
    else
        refreshList();
}

void PluginPalette::resized()
{
    // Each strip is capped by the height left, so a short palette squeezes the lower controls to
    // zero height instead of giving them negative sizes.
    auto area = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (4);
    hint.setBounds (area.removeFromTop (juce::jmin (18, area.getHeight())));
    area.removeFromTop (juce::jmin (4, area.getHeight()));

    if (! fixed)
    {
        auto row = area.removeFromTop (juce::jmin (26, area.getHeight()));
        const int gap = 2;
        // For a row 200 wide, (200 - 4) / 3 = 65. The first two buttons are 65 each and the third
        // takes the remaining 66.
        const int width = (row.getWidth() - 2 * gap) / 3;
        for (int t = 0; t < 3; ++t)
        {
            // The last button takes whatever is left of the row, absorbing the rounding.
            typeButtons[t].setBounds (t < 2 ? row.removeFromLeft (width) : row);
            row.removeFromLeft (gap);
        }
        area.removeFromTop (juce::jmin (4, area.getHeight()));
    }

    companyBox.setBounds (area.removeFromTop (juce::jmin (26, area.getHeight())));
    area.removeFromTop (juce::jmin (4, area.getHeight()));

    auto searchRow = area.removeFromTop (juce::jmin (26, area.getHeight()));
    styleButton.setBounds (searchRow.removeFromRight (30));
    searchRow.removeFromRight (4);
    search.setBounds (searchRow);
    area.removeFromTop (juce::jmin (4, area.getHeight()));

    list.setBounds (area);
}

juce::String PluginPalette::getNameForRow (int row)
{
    return juce::isPositiveAndBelow (row, shown.size()) ? shown.getReference (row).name : juce::String();
}

void PluginPalette::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, shown.size()))
        return;

    const auto& d = shown.getReference (row);
    const auto& t = currentTheme();
    const juce::Colour ink (t.ink);

    if (selected)
    {
        g.setColour (ink.withAlpha (0.12f));
        g.fillRect (0, 0, width, height);
    }

    g.setColour (juce::Colour (d.isInstrument ? instrumentColour : effectColour));
    // The stripe is height - 10 tall, clamped to 0 for rows shorter than 10 pixels.
    g.fillRoundedRectangle (4.0f, 5.0f, 5.0f, (float) juce::jmax (0, height - 10), 2.0f);

    // The company column is at most a third of the width and at most 90. At width 240 it is 80
    // wide and starts at x = 154.
    const int companyWidth = juce::jmin (width / 3, 90);
    const juce::Rectangle<int> companyBoxArea (width - 6 - companyWidth, 0, companyWidth, height);
    g.setColour (ink.withAlpha (0.55f));
    g.setFont (juce::Font (11.0f));
    g.drawText (PluginFilter::companyOf (d), companyBoxArea, juce::Justification::centredRight, true);

    // The name fills the space from x = 16 up to the company column.
    const juce::Rectangle<int> nameArea (16, 0, juce::jmax (0, companyBoxArea.getX() - 16), height);
    if (! PluginFilter::ListStyleSetting::instance().isDetailed())
    {
        g.setColour (ink);
        g.setFont (juce::Font (14.0f));
        g.drawText (d.name, nameArea, juce::Justification::centredLeft, true);
        return;
    }

    // For a 40-pixel row, upper is 22. The bold name sits on the bottom of the top 22 pixels and
    // the details hang from y = 22.
    const int upper = height / 2 + 2;
    g.setColour (ink);
    g.setFont (juce::Font (14.5f, juce::Font::bold));
    g.drawText (d.name, nameArea.withHeight (upper), juce::Justification::bottomLeft, true);

    juce::StringArray parts { PluginFilter::categoryText (d), d.pluginFormatName };
    // Dropping empty parts means a missing category or format leaves no dangling separator.
    parts.removeEmptyStrings();
    g.setColour (ink.withAlpha (0.55f));
    g.setFont (juce::Font (11.0f));
    g.drawText (parts.joinIntoString ("  -  "), nameArea.withTrimmedTop (upper), juce::Justification::topLeft, true);
}

juce::var PluginPalette::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // Only the first selected row is dragged; an empty or stale selection gives an empty var.
    if (rows.isEmpty() || ! juce::isPositiveAndBelow (rows[0], shown.size()))
        return {};
    return pluginDragDescription (shown.getReference (rows[0]));
}
} // namespace brenvik
