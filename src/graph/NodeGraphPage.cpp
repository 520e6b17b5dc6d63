// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/NodeGraphPage.h"

#include "graph/FxMixerSpecs.h"
#include "graph/GroupMenus.h"
#include "graph/NodeCanvas.h"
#include "plugins/PluginFilter.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <algorithm>

namespace brenvik
{
namespace
{
    // The help line shown while the canvas is in simple view; updateViewTexts picks between this
    // and fullHelp each time the view is switched.
    constexpr const char* simpleHelp = "Clic en una caja: ver el camino de su senal. Clic en un cable: elegirlo; Supr lo quita. "
                                       "Arrastra desde el punto derecho hasta otra caja para volver a unir. "
                                       "Clic derecho: salida, silenciar, color y grupo.";
    constexpr const char* fullHelp = "Clic en un nodo: ver el camino de su senal. Clic en un cable: elegirlo; Supr lo quita (cualquier cable). "
                                     "Arrastra desde el punto derecho hasta otro nodo para unir. "
                                     "Clic derecho: salida, silenciar, color y grupo.";
} // namespace

// The canvas reports its messages through the status label via this callback. The rack and show
// listeners are only registered at the end of the body, after every child has been set up.
NodeGraphPage::NodeGraphPage (RackEngine& r, Show& s)
    : rack (r),
      show (s),
      canvas (std::make_unique<Canvas> (r, s, [this] (const juce::String& text) { setStatus (text); })),
      palette (r.getKnownPlugins()),
      pluginsSide ("Plugins", palette, CollapsiblePanel::right, sidePanelWidth),
      mixerSide ("Volumenes de las cadenas a la vista", mixer, CollapsiblePanel::bottom, mixerPanelHeight)
{
    // The help and status labels may shrink their text to 60% of its width before it is cut off.
    setThemeRole (help, "ink:0.7");
    help.setAlpha (0.6f);
    help.setMinimumHorizontalScale (0.6f);
    addAndMakeVisible (help);
    setThemeRole (status, "warningText");
    status.setMinimumHorizontalScale (0.6f);
    addAndMakeVisible (status);

    // This throws away the box positions the rack has stored and rebuilds the canvas straight
    // away, so the new layout appears without waiting for the timer.
    arrange.onClick = [this]
    {
        rack.resetLayout();
        rebuildCanvas();
    };
    viewSwitch.setTooltip ("Alternar entre la vista simple (una caja por tira) y la completa (cada plugin y fader)");
    viewSwitch.onClick = [this] { setSimpleView (! canvas->isSimpleView()); };
    cableSwitch.setTooltip ("Gestion de cables: trazado ortogonal a 90 grados (ordenado) o curvo");
    // The cable style is switched first so that updateViewTexts reads the new state when it sets
    // the button text.
    cableSwitch.onClick = [this]
    {
        canvas->setOrthogonalCables (! canvas->hasOrthogonalCables());
        updateViewTexts();
    };
    groupsMenu.setTooltip ("Crear, renombrar, colorear o eliminar grupos de tiras");
    groupsMenu.onClick = [this]
    {
        // The menu's callback may run after the page has gone. The SafePointer turns that case
        // into a no-op instead of a call on a deleted page.
        juce::Component::SafePointer<NodeGraphPage> safe (this);
        GroupMenus::showManageMenu (rack, groupsMenu, [safe] { if (safe != nullptr) safe->refresh(); });
    };
    for (auto* b : { &arrange, &viewSwitch, &cableSwitch, &groupsMenu })
        addAndMakeVisible (*b);

    setUps.setTooltip ("Cambiar de Set Up sin salir de la vista de nodos");
    setUps.onChange = [this]
    {
        // Combo item ids are the song index plus one, as refillSetUps adds them. With nothing
        // selected the id is 0, which gives -1 and is ignored. Picking the set up that is already
        // current does nothing. Any other choice goes to its first part.
        const int index = setUps.getSelectedId() - 1;
        if (index >= 0 && index != show.getCurrentSongIndex() && index < (int) show.getSongs().size())
        {
            show.selectPart (index, 0);
            rebuildCanvas();
        }
    };
    addAndMakeVisible (setUpCaption);
    addAndMakeVisible (showCaption);
    addAndMakeVisible (setUps);

    // False here means the viewport does not own the canvas; the page keeps it and detaches it
    // again in the destructor.
    viewport.setViewedComponent (canvas.get(), false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);

    // The plugin palette is held to instruments only.
    palette.setFixedType (PluginFilter::instruments);
    pluginsSide.onToggle = [this] { resized(); };
    mixerSide.onToggle = [this] { resized(); };
    addAndMakeVisible (pluginsSide);
    addAndMakeVisible (mixerSide);

    updateViewTexts();
    rack.addListener (this);
    show.addListener (this);
}

NodeGraphPage::~NodeGraphPage()
{
    // The timer is stopped first so that no refresh can run while the listeners are being removed.
    // The canvas is detached from the viewport while both still exist.
    stopTimer();
    show.removeListener (this);
    rack.removeListener (this);
    viewport.setViewedComponent (nullptr, false);
}

void NodeGraphPage::setStatus (const juce::String& text)
{
    status.setText (text, juce::dontSendNotification);
}

void NodeGraphPage::setSimpleView (bool simple)
{
    canvas->setSimpleView (simple);
    updateViewTexts();
}

void NodeGraphPage::updateViewTexts()
{
    const bool simple = canvas->isSimpleView();
    viewSwitch.setButtonText (simple ? "Ver todo" : "Vista simple");
    cableSwitch.setButtonText (canvas->hasOrthogonalCables() ? "Cables: 90 grados" : "Cables: curvos");
    help.setText (simple ? simpleHelp : fullHelp, juce::dontSendNotification);
}

//==============================================================================
void NodeGraphPage::timerCallback()
{
    // A minimised window says nothing to its components; nothing is drawn.
    if (isShowing())
        refresh();
}

// The timer calls this only while the page is showing, and the group menu calls it after a change.
// The mixer is updated last so that it reads the canvas nodes after any rebuild.
void NodeGraphPage::refresh()
{
    rebuildGroupChips();
    refillSetUps();
    // Never under the user's hand: a rebuild waits for the gesture to end.
    if (stale && ! canvas->isInGesture() && ! isDragAndDropActive())
        rebuildCanvas();
    updateFxMixer();
}

void NodeGraphPage::rebuildCanvas()
{
    // The flag is cleared before the rebuild so that a change reported during the rebuild marks
    // the view stale again.
    stale = false;
    canvas->rebuild();
}

//==============================================================================
void NodeGraphPage::rebuildGroupChips()
{
    // The signature joins each group's id, name and hex colour, then adds the theme id; for
    // example, group 3 named Bajos adds "3:Bajos:<hex>;". If nothing has changed and chips already
    // exist, the buttons are left alone. The first call always builds them.
    juce::String signature;
    for (auto& g : rack.getGroups())
        signature << g.id << ':' << g.name << ':' << juce::String::toHexString ((int) g.colour) << ';';
    signature << currentTheme().id;
    if (signature == chipSignature && ! chips.isEmpty())
        return;
    chipSignature = signature;

    // Groups that are gone leave the filter (0, strips without a group, stays).
    auto filter = canvas->getGroupFilter();
    bool dropped = false;
    for (auto it = filter.begin(); it != filter.end();)
    {
        const bool exists = *it == 0 || std::any_of (rack.getGroups().begin(), rack.getGroups().end(),
                                                     [id = *it] (const RackEngine::Group& g) { return g.id == id; });
        if (! exists)
        {
            it = filter.erase (it);
            dropped = true;
        }
        else
        {
            ++it;
        }
    }
    if (dropped)
        canvas->setGroupFilter (filter);

    chips.clear();
    auto add = [this] (int id, const juce::String& text, juce::uint32 colour)
    {
        auto* chip = chips.add (new juce::TextButton (text));
        chip->getProperties().set ("group", id);
        if (colour != 0)
        {
            chip->setColour (juce::TextButton::buttonColourId, juce::Colour (colour).withMultipliedAlpha (0.35f));
            chip->setColour (juce::TextButton::buttonOnColourId, juce::Colour (colour));
        }
        chip->onClick = [this, id] { chipClicked (id); };
        addAndMakeVisible (chip);
    };
    add (-1, "Todos", 0);
    for (auto& g : rack.getGroups())
        add (g.id, g.name, g.colour);
    if (! rack.getGroups().empty())
        add (0, "Sin grupo", 0);
    // The new chips have no bounds until resized places them.
    refreshChipStates();
    resized();
}

void NodeGraphPage::refreshChipStates()
{
    const auto& filter = canvas->getGroupFilter();
    for (auto* chip : chips)
    {
        const int id = chip->getProperties()["group"];
        // The -1 chip is lit exactly when the filter is empty; each other chip is lit while its id
        // is in the filter.
        chip->setToggleState (id == -1 ? filter.empty() : filter.count (id) > 0, juce::dontSendNotification);
    }
}

void NodeGraphPage::chipClicked (int groupId)
{
    auto filter = canvas->getGroupFilter();
    if (groupId == -1)
        filter.clear();
    else if (filter.count (groupId) > 0)
        filter.erase (groupId);
    else
        filter.insert (groupId);
    canvas->setGroupFilter (filter);
    refreshChipStates();
    // The pending-rebuild flag is cleared here, so the refresh after a chip click does not call
    // rebuildCanvas.
    stale = false;
}

void NodeGraphPage::refillSetUps()
{
    juce::StringArray names;
    for (auto& song : show.getSongs())
        names.add (song.name);
    // The items are only rebuilt when the song names change, so an open list is not refilled on
    // every tick.
    if (names != setUpNames)
    {
        setUpNames = names;
        setUps.clear (juce::dontSendNotification);
        for (int i = 0; i < names.size(); ++i)
            setUps.addItem (juce::String (i + 1) + ". " + names[i], i + 1);
    }
    // The selection follows the show only while the list is closed, and it is set without
    // notification so onChange does not fire and select the part again.
    if (! setUps.isPopupActive())
        setUps.setSelectedId (show.getCurrentSongIndex() + 1, juce::dontSendNotification);
}

//==============================================================================
NodeGraphPage::MixerHeader NodeGraphPage::mixerHeader() const
{
    MixerHeader header;
    const auto* song = show.getCurrentSong();
    // With no current song the header stays empty, and updateFxMixer then leaves the mixer header
    // as it was.
    if (song == nullptr)
        return header;
    const int songNumber = show.getCurrentSongIndex() + 1;
    header.title = "SET UP EN EDICION";
    header.subtitle = juce::String (songNumber) + ". " + song->name;

    const int partIndex = show.getCurrentPartIndex();
    const auto* part = show.getCurrentPart();
    header.lines.add ("Parte: " + (part != nullptr ? part->name : juce::String ("-")) + "  (" + juce::String (partIndex + 1)
                      + " de " + juce::String ((int) song->parts.size()) + ")");
    header.lines.add (juce::String (song->tempo, 1) + " BPM   " + juce::String (song->beatsPerBar) + "/4"
                      + (song->metronomeTrack ? "   metronomo" : ""));

    // What the canvas shows, each strip once.
    std::set<int> onCanvas;
    for (auto& n : canvas->getNodes())
        if (n.stripId != 0)
            onCanvas.insert (n.stripId);
    int ordinary = 0, returns = 0;
    for (int id : onCanvas)
        if (auto* s = rack.findStrip (id))
        {
            ordinary += isOrdinaryKind (s->kind) ? 1 : 0;
            returns += s->kind == StripKind::returnBus ? 1 : 0;
        }
    header.lines.add (juce::String (ordinary) + (ordinary == 1 ? " tira" : " tiras") + "   " + juce::String (returns)
                      + (returns == 1 ? " bus" : " buses"));
    header.lines.add ("Set Up " + juce::String (songNumber) + " de " + juce::String ((int) show.getSongs().size()));
    return header;
}

void NodeGraphPage::updateFxMixer()
{
    // Channels stay while their ids do, so a tick only hands over fresh callbacks.
    std::vector<int> ids;
    for (auto& n : canvas->getNodes())
        if (n.stripId != 0)
            ids.push_back (n.stripId);
    auto specs = fxMixerSpecsFor (rack, ids);
    mixer.setChannels (std::move (specs.strips), std::move (specs.buses), "No hay tiras a la vista en el grafo.");
    const int selected = canvas->selectedStripId();
    // The mixer names a strip channel "s" plus its id; an empty name selects nothing.
    mixer.selectChannel (selected != 0 ? "s" + juce::String (selected) : juce::String());
    const auto header = mixerHeader();
    if (header.title.isNotEmpty())
        mixer.setHeader (header.title, header.subtitle, header.lines);
}

//==============================================================================
void NodeGraphPage::paint (juce::Graphics& g)
{
    paintAppBackground (g, *this);
}

void NodeGraphPage::resized()
{
    auto area = getLocalBounds().reduced (margin);
    // take clamps a wanted size to what is left and never goes below 0; for example, 140 wanted
    // with 100 left gives 100. The plugin panel takes the right edge at full height first. Then
    // come the two toolbar rows and the status line, the mixer at the bottom, and the viewport
    // gets the rest.
    auto take = [] (int wanted, int left) { return juce::jmax (0, juce::jmin (wanted, left)); };

    pluginsSide.setBounds (area.removeFromRight (take (pluginsSide.getSize(), area.getWidth())));
    area.removeFromRight (take (8, area.getWidth()));

    auto first = area.removeFromTop (take (28, area.getHeight()));
    cableSwitch.setBounds (first.removeFromRight (take (140, first.getWidth())));
    first.removeFromRight (take (6, first.getWidth()));
    viewSwitch.setBounds (first.removeFromRight (take (120, first.getWidth())));
    first.removeFromRight (take (6, first.getWidth()));
    arrange.setBounds (first.removeFromRight (take (190, first.getWidth())));
    first.removeFromRight (take (8, first.getWidth()));
    help.setBounds (first);

    auto second = area.removeFromTop (take (40, area.getHeight())).reduced (0, 6);
    groupsMenu.setBounds (second.removeFromRight (take (110, second.getWidth())));
    second.removeFromRight (take (8, second.getWidth()));
    setUps.setBounds (second.removeFromRight (take (240, second.getWidth())));
    setUpCaption.setBounds (second.removeFromRight (take (70, second.getWidth())));
    showCaption.setBounds (second.removeFromLeft (take (70, second.getWidth())));
    for (auto* chip : chips)
    {
        const auto font = juce::Font (14.0f);
        // A chip's width is its text width plus 16, kept between 70 and 160; a 40-pixel name gives
        // 56, which becomes 70.
        const int wanted = juce::jlimit (70, 160, font.getStringWidth (chip->getButtonText()) + 16);
        chip->setBounds (second.removeFromLeft (take (wanted, second.getWidth())));
        second.removeFromLeft (take (4, second.getWidth()));
    }

    status.setBounds (area.removeFromTop (take (22, area.getHeight())));

    mixerSide.setBounds (area.removeFromBottom (take (mixerSide.getSize(), area.getHeight())));
    area.removeFromBottom (take (6, area.getHeight()));
    viewport.setBounds (area);

    // The canvas is at least as large as the view it sits in.
    canvas->rebuild();
}
} // namespace brenvik
