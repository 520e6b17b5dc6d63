// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/PluginBrowserPage.h"
#include "app/EventLog.h"
#include "engine/RackEngine.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <algorithm>

namespace brenvik
{
namespace
{
// A plug-in browser page with two modes. In browse mode, a left card holds the type buttons and
// the company list, and a right card holds a search field and a table. Each change recomputes
// `shown` from `all`, a copy of the known list, through PluginFilter, and a row is added to the
// rack by button or by double click. In scan mode, the framework's plugin list component takes the
// place of those controls. Change messages from the known list and from the list-style setting
// drive refreshList and applyListStyle. rebuildFromCopy runs before applyFilter, so the company
// selection is checked against the current companies.
constexpr juce::uint32 instrumentColour = 0xff4a90d9;
constexpr juce::uint32 effectColour = 0xff5cb85c;
constexpr int margin = 12;

// The ids start at 1 because the framework's table header does not accept 0 as a column id;
// paintCell chooses what to draw by these ids.
enum Column
{
    nameColumn = 1,
    companyColumn = 2,
    typeColumn = 3,
    categoryColumn = 4,
    formatColumn = 5
};

// Takes up to `size` from the top of `area` (less when it is shorter).
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int size)
{
    return area.removeFromTop (juce::jmin (size, area.getHeight()));
}

// This works like takeTop but on the right edge: with a width of 150, takeRight (area, 200) takes
// all 150 and leaves a width of 0.
juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int size)
{
    return area.removeFromRight (juce::jmin (size, area.getWidth()));
}
} // namespace

PluginBrowserPage::PluginBrowserPage (RackEngine& engine, const juce::File& markerFile,
                                      juce::PropertiesFile& settings, const juce::File& log)
    : rack (engine), logFile (log)
{
    for (auto* heading : { &typeHeading, &companyHeading })
    {
        heading->setFont (juce::Font (16.0f, juce::Font::bold));
        heading->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (heading);
    }

    // Button t sets typeFilter to t: 0 for all, 1 for instruments, 2 for effects, the same order
    // as the counts built in rebuildFromCopy.
    for (int t = 0; t < 3; ++t)
    {
        setThemeRole (typeButtons[t], "accentOn");
        typeButtons[t].onClick = [this, t] { setTypeFilter (t); };
        addAndMakeVisible (typeButtons[t]);
    }

    companyList.setModel (&companyModel);
    companyList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (companyList);

    search.setTextToShowWhenEmpty ("Buscar por nombre, compania o categoria...", juce::Colours::grey);
    search.onTextChange = [this] { applyFilter(); };
    // The explicit applyFilter makes the table follow the cleared text, whether or not clearing
    // sends a text-change callback.
    search.onEscapeKey = [this]
    {
        search.clear();
        applyFilter();
    };
    addAndMakeVisible (search);

    addAndMakeVisible (styleButton);

    setThemeRole (countLabel, "ink:0.7");
    countLabel.setJustificationType (juce::Justification::centredRight);
    countLabel.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (countLabel);

    logButton.setTooltip ("Abre el registro: que plugins se cargaron, cuales fallaron y por que");
    logButton.onClick = [this] { openLog(); };
    addAndMakeVisible (logButton);

    scanButton.onClick = [this] { showScanView (true); };
    addAndMakeVisible (scanButton);

    auto& header = table.getHeader();
    const auto columnFlags = juce::TableHeaderComponent::defaultFlags;
    // Each column gets a preferred width, a minimum width and -1 for no maximum; stretch-to-fit
    // then scales the preferred widths to the header's width.
    header.addColumn ("Nombre", nameColumn, 260, 120, -1, columnFlags);
    header.addColumn ("Compania", companyColumn, 170, 80, -1, columnFlags);
    header.addColumn ("Tipo", typeColumn, 100, 70, -1, columnFlags);
    header.addColumn ("Categoria", categoryColumn, 200, 80, -1, columnFlags);
    header.addColumn ("Formato", formatColumn, 80, 60, -1, columnFlags);
    // The columns share the whole width of the card.
    header.setStretchToFitActive (true);
    // The page is its own table model: paintRowBackground, paintCell and the selection callbacks
    // all index into `shown`.
    table.setModel (this);
    addAndMakeVisible (table);

    // The add button stays disabled until selectedRowsChanged reports a row inside `shown`;
    // applyFilter disables it again after each refilter.
    addButton.setEnabled (false);
    addButton.onClick = [this]
    {
        // The bounds check covers both no selection (-1) and a selected row left over after
        // `shown` shrank.
        const int row = table.getSelectedRow();
        if (juce::isPositiveAndBelow (row, shown.size()))
            addToRack (shown[row]);
    };
    addAndMakeVisible (addButton);

    setThemeRole (status, "warningText");
    status.setJustificationType (juce::Justification::centredLeft);
    status.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (status);

    backButton.onClick = [this] { showScanView (false); };
    // The back button stays hidden until showScanView(true), which swaps its visibility with that
    // of the browser controls.
    addChildComponent (backButton);

    // Built once: this puts what an interrupted scan left in the marker on
    // the blacklist and deletes the marker. Scans run on one thread of its own.
    pluginList = std::make_unique<juce::PluginListComponent> (rack.getFormatManager(), rack.getKnownPlugins(),
                                                               markerFile, &settings, true);
    addChildComponent (*pluginList);
    // This must come after pluginList is created, because applyTableColours also styles that
    // component's table.
    applyTableColours();

    // This callback only hears about openers that started and then exited with a non-zero code;
    // openLog handles failures to start from the returned outcome.
    opener.onFailure = [this] (const juce::File& file, int code)
    {
        setStatus ("No se pudo abrir el registro (xdg-open termino con el codigo " + juce::String (code) + "). Esta en "
                   + file.getFullPathName());
    };

    // Listening starts before the first refreshList, and the destructor removes both listeners
    // before anything else is torn down.
    rack.getKnownPlugins().addChangeListener (this);
    PluginFilter::ListStyleSetting::instance().addChangeListener (this);
    applyListStyle();
    refreshList();
}

PluginBrowserPage::~PluginBrowserPage()
{
    PluginFilter::ListStyleSetting::instance().removeChangeListener (this);
    rack.getKnownPlugins().removeChangeListener (this);
    // Waits for a running scan to stop; the scanner kills its child at its next poll.
    pluginList.reset();
    // The models are the page itself and one of its members, so they are detached while both still
    // exist.
    table.setModel (nullptr);
    companyList.setModel (nullptr);
}

//==============================================================================
void PluginBrowserPage::refreshList()
{
    // During a scan the framework's scan thread adds types to the list. This
    // is safe to read here: getTypes copies under the list's own lock, and
    // the list tells us of changes with change messages, which the framework
    // delivers on the message thread; nothing of the page is touched by that thread.
    all = rack.getKnownPlugins().getTypes();
    rebuildFromCopy();
}

void PluginBrowserPage::showForPicture (const juce::Array<juce::PluginDescription>& descriptions)
{
    // This shows a given list in place of the known list; the next change message from the known
    // list replaces it again through refreshList.
    all = descriptions;
    rebuildFromCopy();
}

juce::Array<juce::PluginDescription> PluginBrowserPage::pictureExamples()
{
    struct Example { const char* name; const char* company; bool instrument; const char* category; const char* version; };
    // The set includes a company written in two letter cases, one with no company, and an
    // over-long name and company.
    const Example examples[] = {
        { "Aurelia Strings", "Nordvik Audio", true, "Instrument|Orchestral", "2.1.0" },
        { "Basalt Bass", "Nordvik Audio", true, "Instrument|Synth", "1.4.2" },
        { "Cinder Piano", "Lumen Works", true, "Instrument|Piano", "3.0.1" },
        { "Drift Pad", "lumen works", true, "Instrument|Synth", "1.0.0" },
        { "Ember Organ", "Lumen Works", true, "Instrument|Organ", "2.2.0" },
        { "Fjord Delay", "Nordvik Audio", false, "Fx|Delay", "1.2.0" },
        { "Glacier Reverb", "Polar Sound", false, "Fx|Reverb", "4.0.3" },
        { "Halo Chorus", "Polar Sound", false, "Fx|Modulation", "1.1.0" },
        { "Iron Compressor", "Lumen Works", false, "Fx|Dynamics", "2.0.0" },
        { "Jade EQ", "Polar Sound", false, "Fx|EQ", "1.3.5" },
        { "Kite Limiter", "", false, "Fx", "0.9.0" },
        { "Lantern Tape Echo With A Rather Long Name", "Vintage Circuit Laboratories International", false, "Fx|Delay|Tape", "5.0.0" },
    };

    juce::Array<juce::PluginDescription> list;
    int id = 1;
    for (const auto& e : examples)
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = e.name;
        d.manufacturerName = e.company;
        d.isInstrument = e.instrument;
        d.category = e.category;
        d.version = e.version;
        d.pluginFormatName = "VST3";
        // The identifier is a made-up path built from the name without spaces, for example
        // "/usr/lib/vst3/FjordDelay.vst3".
        d.fileOrIdentifier = "/usr/lib/vst3/" + juce::String (e.name).removeCharacters (" ") + ".vst3";
        // Ids run 1, 2, 3 and so on, so no two examples share a uniqueId.
        d.uniqueId = d.deprecatedUid = id++;
        list.add (d);
    }
    return list;
}

void PluginBrowserPage::rebuildFromCopy()
{
    // Companies are listed for the current type filter only, so switching to effects can drop a
    // company that has only instruments.
    companies = PluginFilter::listCompanies (all, typeFilter);
    const bool companyStillThere = std::any_of (companies.begin(), companies.end(),
                                                [this] (const auto& e) { return e.name == selectedCompany; });
    // A selected company that no longer appears falls back to all companies, which is the empty
    // name.
    if (selectedCompany.isNotEmpty() && ! companyStillThere)
        selectedCompany.clear();

    // counts[0] is the total, counts[1] the instruments and counts[2] the effects; each entry
    // lands in exactly one of the last two, so the two add up to counts[0].
    int counts[3] = { all.size(), 0, 0 };
    for (const auto& d : all)
        ++counts[d.isInstrument ? 1 : 2];
    const char* names[] = { "Todos", "Instrumentos", "Efectos" };
    for (int t = 0; t < 3; ++t)
    {
        typeButtons[t].setButtonText (juce::String (names[t]) + " (" + juce::String (counts[t]) + ")");
        typeButtons[t].setToggleState (t == typeFilter, juce::dontSendNotification);
    }

    // The list box's own selection only catches clicks; the painting follows selectedCompany.
    {
        // While this is set, selectCompanyRow ignores the callback caused by selectRow below, so
        // rebuilding neither overwrites selectedCompany nor runs applyFilter an extra time.
        const juce::ScopedValueSetter<bool> quiet (selectingCompanyRow, true);
        companyList.updateContent();
        // Row 0 is the all-companies entry and companies[i] sits at row i + 1; when no name
        // matches, row 0 is selected.
        int row = 0;
        for (size_t i = 0; i < companies.size(); ++i)
            if (companies[i].name == selectedCompany)
                row = (int) i + 1;
        companyList.selectRow (row);
        companyList.repaint();
    }

    applyFilter();
}

void PluginBrowserPage::applyFilter()
{
    // The type, company and search text are always applied to the full copy in `all`, never to the
    // previous result.
    shown = PluginFilter::filterPlugins (all, typeFilter, selectedCompany, search.getText());
    // Clearing the selection and disabling the add button together stop an old row index from
    // pointing into the new `shown`.
    table.deselectAllRows();
    table.updateContent();
    table.repaint();
    addButton.setEnabled (false);
    countLabel.setText (juce::String (shown.size()) + " de " + juce::String (all.size()) + " plugins",
                        juce::dontSendNotification);
}

void PluginBrowserPage::setTypeFilter (int t)
{
    typeFilter = t;
    refreshList();
}

void PluginBrowserPage::selectCompanyRow (int row)
{
    // A negative row means no selection and is ignored, so the previous company stays chosen.
    if (selectingCompanyRow || row < 0)
        return;
    // Row 0, or any row past the end, means all companies: with three companies, row 2 picks
    // companies[1].
    selectedCompany = row >= 1 && row <= (int) companies.size() ? companies[(size_t) row - 1].name : juce::String();
    companyList.repaint();
    applyFilter();
}

void PluginBrowserPage::applyListStyle()
{
    const bool detailed = PluginFilter::ListStyleSetting::instance().isDetailed();
    styleButton.setToggleState (detailed, juce::dontSendNotification);
    // Detailed rows are taller because paintCell draws a second line of details under the name.
    table.setRowHeight (detailed ? detailedRowHeight : compactRowHeight);
    companyList.setRowHeight (detailed ? detailedCompanyRowHeight : compactCompanyRowHeight);
}

void PluginBrowserPage::lookAndFeelChanged()
{
    applyTableColours();
}

void PluginBrowserPage::applyTableColours()
{
    // The framework's header is a light grey bar in every scheme; both tables follow the theme instead.
    const juce::Colour ink (currentTheme().ink);
    // pluginList is never null here, since the constructor creates it before the first call.
    for (auto* t : { &table, &pluginList->getTableListBox() })
    {
        auto& header = t->getHeader();
        header.setColour (juce::TableHeaderComponent::backgroundColourId, ink.withAlpha (0.07f));
        header.setColour (juce::TableHeaderComponent::textColourId, ink.withAlpha (0.8f));
        header.setColour (juce::TableHeaderComponent::outlineColourId, ink.withAlpha (0.14f));
        header.setColour (juce::TableHeaderComponent::highlightColourId, ink.withAlpha (0.12f));
    }
    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
}

void PluginBrowserPage::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Comparing pointers tells the two broadcasters apart; a change from any other source is
    // ignored.
    if (source == &PluginFilter::ListStyleSetting::instance())
        applyListStyle();
    else if (source == &rack.getKnownPlugins())
        knownListChanged();
}

void PluginBrowserPage::knownListChanged()
{
    // A removal sends one more change message, whose pass finds nothing left.
    const int removed = rack.removeMissingPlugins();
    // The status label is visible in both views, so this notice can also be seen during a scan.
    if (removed > 0)
        setStatus (juce::String (removed) + " plugin(s) quitados de la lista: su archivo ya no existe");
    logLine ("Lista de plugins actualizada: " + juce::String (rack.getKnownPlugins().getNumTypes()) + " conocidos");
    refreshList();
}

//==============================================================================
void PluginBrowserPage::addToRack (const juce::PluginDescription& description)
{
    // The name and the description are copied into the callbacks, so they do not depend on
    // `shown`, which a refilter can replace.
    const auto name = description.name;
    // The SafePointer becomes null if the page is deleted before a load finishes or before the
    // menu returns, and each callback checks it first.
    juce::Component::SafePointer<PluginBrowserPage> safe (this);
    auto finished = [safe, name] (const juce::String& error)
    {
        if (safe != nullptr)
            safe->setStatus (error.isEmpty() ? name + " agregado al rack." : "Error al cargar " + name + ": " + error);
    };

    // An instrument gets a new strip of its own right away; an effect first asks which existing
    // strip it goes on.
    if (description.isInstrument)
    {
        setStatus ("Cargando " + name + "...");
        const int stripId = rack.addStrip (StripKind::instrument, name);
        rack.loadPlugin (stripId, true, description, {}, std::move (finished));
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader ("Agregar " + name + " a la tira:");
    for (const auto& strip : rack.getStrips())
        menu.addItem (strip->id, strip->name);

    menu.showMenuAsync (juce::PopupMenu::Options().withDeletionCheck (*this),
                        [safe, description, finished] (int stripId)
                        {
                            // 0 is what the menu returns when it is dismissed, and that case, like
                            // any id of 0 or below, loads nothing.
                            if (safe == nullptr || stripId <= 0)
                                return;
                            safe->setStatus ("Cargando " + description.name + "...");
                            safe->rack.loadPlugin (stripId, false, description, {}, finished);
                        });
}

void PluginBrowserPage::openLog()
{
    // Each outcome other than started leaves a status line with the log's path, so the user can
    // open the log by hand.
    switch (opener.open (logFile))
    {
        case DesktopOpener::Outcome::started:
            break;
        case DesktopOpener::Outcome::fileMissing:
            setStatus ("El registro todavia no existe: " + logFile.getFullPathName());
            break;
        case DesktopOpener::Outcome::programMissing:
            setStatus ("No se puede abrir el registro: falta el programa xdg-open. Esta en " + logFile.getFullPathName());
            break;
        case DesktopOpener::Outcome::couldNotStart:
            setStatus ("No se pudo abrir el registro. Esta en " + logFile.getFullPathName());
            break;
    }
}

void PluginBrowserPage::setStatus (const juce::String& text)
{
    // The label's listeners hear each new message.
    status.setText (text, juce::sendNotificationSync);
}

juce::Array<juce::Component*> PluginBrowserPage::browserControls()
{
    // This is every control of browse mode except the status label, which both views share;
    // showScanView hides or shows them together.
    return { &typeHeading, &typeButtons[0], &typeButtons[1], &typeButtons[2], &companyHeading, &companyList,
             &search, &styleButton, &countLabel, &logButton, &scanButton, &table, &addButton };
}

void PluginBrowserPage::showScanView (bool show)
{
    // resized and paint both read scanView, so both are run after it changes.
    scanView = show;
    for (auto* c : browserControls())
        c->setVisible (! show);
    pluginList->setVisible (show);
    backButton.setVisible (show);
    // Entering the scan view clears any old status; leaving it runs refreshList, so the table
    // picks up types the scan added.
    if (show)
        setStatus ({});
    resized();
    repaint();
    if (! show)
        refreshList();
}

//==============================================================================
void PluginBrowserPage::resized()
{
    auto area = getLocalBounds().reduced (margin);

    if (scanView)
    {
        // In the scan view, the top row is 30 pixels high with the back button (up to 200 wide), a
        // 12-pixel gap and the status; after 8 more pixels, the plugin list fills the rest.
        auto top = takeTop (area, 30);
        backButton.setBounds (top.removeFromLeft (juce::jmin (200, top.getWidth())));
        // Notices of the list upkeep stay visible beside the back button.
        top.removeFromLeft (juce::jmin (12, top.getWidth()));
        status.setBounds (top);
        takeTop (area, 8);
        pluginList->setBounds (area);
        return;
    }

    // In browse mode, the left card is up to 250 wide and inset by 8: the type heading, three
    // 30-pixel buttons 4 apart, a 12-pixel gap, the company heading, and the company list in the
    // remaining height.
    auto left = area.removeFromLeft (juce::jmin (250, area.getWidth())).reduced (8);
    typeHeading.setBounds (takeTop (left, 24));
    for (int t = 0; t < 3; ++t)
    {
        if (t > 0)
            takeTop (left, 4);
        typeButtons[t].setBounds (takeTop (left, 30));
    }
    takeTop (left, 12);
    companyHeading.setBounds (takeTop (left, 24));
    companyList.setBounds (left);

    area.removeFromLeft (juce::jmin (margin, area.getWidth()));
    auto right = area.reduced (8);
    // The top row fills from the right: scan 200, log 110, count 170, style 36, with gaps between
    // them, and the search field gets what is left, so on a narrow page the search field shrinks
    // first.
    auto top = takeTop (right, 30);
    scanButton.setBounds (takeRight (top, 200));
    takeRight (top, 8);
    logButton.setBounds (takeRight (top, 110));
    takeRight (top, 8);
    countLabel.setBounds (takeRight (top, 170));
    takeRight (top, 8);
    styleButton.setBounds (takeRight (top, 36));
    takeRight (top, 6);
    search.setBounds (top);

    // The bottom row is taken before the table, so the table gets only the height between the top
    // row and the bottom row.
    auto bottom = right.removeFromBottom (juce::jmin (30, right.getHeight()));
    addButton.setBounds (bottom.removeFromLeft (juce::jmin (160, bottom.getWidth())));
    bottom.removeFromLeft (juce::jmin (12, bottom.getWidth()));
    status.setBounds (bottom);

    takeTop (right, 8);
    right.removeFromBottom (juce::jmin (8, right.getHeight()));
    table.setBounds (right);
}

void PluginBrowserPage::paint (juce::Graphics& g)
{
    paintAppBackground (g, *this);
    if (scanView)
        return;

    auto area = getLocalBounds().reduced (margin);
    // This repeats the card split from resized without the inner 8-pixel inset, so each card
    // leaves that margin around its controls.
    const auto left = area.removeFromLeft (juce::jmin (250, area.getWidth()));
    area.removeFromLeft (juce::jmin (margin, area.getWidth()));
    paintCard (g, left.toFloat(), 12.0f);
    paintCard (g, area.toFloat(), 12.0f);
}

//==============================================================================
void PluginBrowserPage::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    const auto& t = currentTheme();
    // A selected row uses the accent colour and an unselected odd row gets a faint stripe; even
    // rows paint nothing, so the transparent table background shows through.
    if (selected)
        g.setColour (juce::Colour (t.accent).withAlpha (0.7f));
    else if (row % 2 == 1)
        g.setColour (juce::Colour (t.ink).withAlpha (0.04f));
    else
        return;
    g.fillRect (0, 0, width, height);
}

void PluginBrowserPage::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    // A row outside `shown` draws nothing.
    if (! juce::isPositiveAndBelow (row, shown.size()))
        return;

    const auto& d = shown.getReference (row);
    const juce::Colour ink (currentTheme().ink);
    // Text is inset 6 pixels on each side; jmax keeps the width at zero for cells narrower than
    // 12.
    const juce::Rectangle<int> cell (6, 0, juce::jmax (0, width - 12), height);

    if (columnId == typeColumn)
    {
        // The pill is at most 86 wide and 3 pixels short of the row at top and bottom; in an
        // 80-wide cell it is 76 wide, and a corner radius of half its height makes it a capsule.
        const auto pillWidth = (float) juce::jmin (86, width - 4);
        const auto pill = juce::Rectangle<float> (pillWidth, (float) juce::jmax (0, height - 6))
                              .withCentre ({ (float) width * 0.5f, (float) height * 0.5f });
        g.setColour (juce::Colour (d.isInstrument ? instrumentColour : effectColour).withAlpha (0.85f));
        g.fillRoundedRectangle (pill, pill.getHeight() * 0.5f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (12.0f));
        g.drawText (d.isInstrument ? "Instrumento" : "Efecto", pill, juce::Justification::centred, true);
        return;
    }

    if (columnId == nameColumn)
    {
        g.setColour (ink);
        if (! PluginFilter::ListStyleSetting::instance().isDetailed())
        {
            g.setFont (juce::Font (14.0f, juce::Font::bold));
            g.drawText (d.name, cell, juce::Justification::centredLeft, true);
            return;
        }

        // Detailed rows split at 55% of the height: in a 40-pixel row, the name sits
        // bottom-aligned in the top 22 pixels and the details start at 23.
        const int upper = height * 11 / 20;
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText (d.name, cell.withHeight (upper), juce::Justification::bottomLeft, true);

        // Empty parts are dropped before joining, so a missing version or category leaves no stray
        // separator.
        juce::StringArray parts { PluginFilter::categoryText (d), d.pluginFormatName,
                                  d.version.isNotEmpty() ? "v" + d.version : juce::String() };
        parts.removeEmptyStrings();
        g.setColour (ink.withAlpha (0.55f));
        g.setFont (juce::Font (11.5f));
        g.drawText (parts.joinIntoString ("  -  "), cell.withTrimmedTop (upper + 1), juce::Justification::topLeft, true);
        return;
    }

    // Any other column id leaves the text empty.
    juce::String text;
    if (columnId == companyColumn)
        text = PluginFilter::companyOf (d);
    else if (columnId == categoryColumn)
        text = PluginFilter::categoryText (d);
    else if (columnId == formatColumn)
        text = d.pluginFormatName;

    g.setColour (ink.withAlpha (0.75f));
    g.setFont (juce::Font (14.0f));
    g.drawText (text, cell, juce::Justification::centredLeft, true);
}

void PluginBrowserPage::selectedRowsChanged (int lastRowSelected)
{
    // Only a row inside `shown` enables the add button; -1 after a deselect disables it.
    addButton.setEnabled (juce::isPositiveAndBelow (lastRowSelected, shown.size()));
}

void PluginBrowserPage::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, shown.size()))
        return;
    // Selecting the row first makes the double-clicked row the highlighted one while it is added.
    table.selectRow (row);
    addToRack (shown[row]);
}

//==============================================================================
int PluginBrowserPage::CompanyListModel::getNumRows()
{
    // There is one row more than there are companies, for the all-companies entry at row 0.
    return (int) page.companies.size() + 1;
}

void PluginBrowserPage::CompanyListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || row > (int) page.companies.size())
        return;

    const auto& t = currentTheme();
    juce::String name = "Todas";
    int count = 0;
    if (row == 0)
    {
        // Row 0 counts every plug-in in `all` that matches the type filter; company rows use the
        // counts stored by listCompanies.
        for (const auto& d : page.all)
            count += PluginFilter::matchesType (d, page.typeFilter) ? 1 : 0;
    }
    else
    {
        name = page.companies[(size_t) row - 1].name;
        count = page.companies[(size_t) row - 1].count;
    }

    // The highlight follows selectedCompany, not the list box's own selection: row 0 is
    // highlighted when no company is chosen.
    const bool current = row == 0 ? page.selectedCompany.isEmpty() : name == page.selectedCompany;
    if (current)
    {
        g.setColour (juce::Colour (t.accent));
        g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 1.0f, (float) width, (float) juce::jmax (0, height - 2)),
                                t.cornerRadius);
        g.setColour (juce::Colour (t.onAccent));
    }
    else
    {
        g.setColour (juce::Colour (t.ink).withAlpha (0.85f));
    }

    g.setFont (juce::Font (14.0f, row == 0 || current ? juce::Font::bold : juce::Font::plain));
    // The count sits in a 40-pixel area 8 pixels from the right edge, and the name gets the rest
    // less 12: at a width of 200, the count starts at 152 and the name is 140 wide.
    const auto countArea = juce::Rectangle<int> (width - 8 - 40, 0, 40, height);
    g.drawText (name, juce::Rectangle<int> (8, 0, juce::jmax (0, countArea.getX() - 12), height),
                juce::Justification::centredLeft, true);
    g.drawText (juce::String (count), countArea, juce::Justification::centredRight, false);
}

void PluginBrowserPage::CompanyListModel::selectedRowsChanged (int lastRowSelected)
{
    // The row goes to the page, which ignores it while rebuildFromCopy is selecting a row itself.
    page.selectCompanyRow (lastRowSelected);
}
} // namespace brenvik
