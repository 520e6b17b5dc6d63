// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SongMixerPanel.h"
#include "engine/Levels.h"
#include "show/MidiLearnTarget.h"
#include "ui/ChannelPaint.h"
#include "ui/LevelMeter.h"
#include "ui/PaintHelpers.h"
#include "ui/RackPage.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <cmath>

namespace brenvik
{
namespace
{
juce::String faderText (double db)
{
    // At or below silenceDb the label reads "-inf"; otherwise the value has one decimal, so -8.54
    // reads "-8.5".
    return db <= (double) silenceDb ? juce::String ("-inf") : juce::String (db, 1);
}
} // namespace

//==============================================================================
SongMixerPanel::Channel::Channel (SongMixerPanel& p, int id, bool masterChannel)
    : panel (p), stripId (id), isMaster (masterChannel)
{
    nameLabel.setFont (juce::Font (12.5f, juce::Font::bold));
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setMinimumHorizontalScale (0.55f);
    addAndMakeVisible (nameLabel);

    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setNormalisableRange (FaderLaw {}.range (0.1));
    // The fader's value is in dB, as passed to the gain setters below, so a double-click returns
    // it to 0 dB.
    fader.setDoubleClickReturnValue (true, 0.0);
    setThemeRole (fader, "faderTrack");
    // The fader carries its learn target as text in a component property: a gain target for this
    // channel's strip id.
    fader.getProperties().set ("midiLearn", MidiLearnTarget { MidiLearnTarget::Kind::gain, stripId, 0 }.toText());
    // While the fader is held, refreshFader leaves it alone, so the meter tick does not pull it
    // from under the hand.
    fader.onDragStart = [this] { faderHeld = true; };
    fader.onDragEnd = [this] { faderHeld = false; };
    fader.onValueChange = [this]
    {
        // The master channel writes the output master gain; every other channel writes its own
        // strip's gain.
        if (isMaster)
            panel.rack.setMasterGainDb ((float) fader.getValue());
        else
            panel.rack.setStripGain (stripId, (float) fader.getValue());
        showValue();
    };
    addAndMakeVisible (fader);

    valueLabel.setFont (juce::Font (11.5f));
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (valueLabel);

    // Only strip channels get an effects button; the master has none.
    if (! isMaster)
    {
        effectsButton = std::make_unique<IconButton> (Icon::effectChain);
        effectsButton->onClick = [this]
        {
            // The strip is checked again at click time, since it may have gone since the channel
            // was built.
            if (panel.page.onEditEffects && panel.rack.findStrip (stripId) != nullptr)
                panel.page.onEditEffects (stripId);
        };
        addAndMakeVisible (*effectsButton);
    }
    update();
}

void SongMixerPanel::Channel::update()
{
    const auto* s = panel.rack.findStrip (stripId);
    if (s != nullptr)
    {
        const auto name = isMaster ? juce::String ("Master")
                        : s->kind == StripKind::songmaster ? juce::String ("Master Set Up")
                                                           : s->name;
        nameLabel.setText (name, juce::dontSendNotification);
        const auto tip = isMaster ? juce::String ("Volumen del master de salida (salidas 1-2)") : s->name;
        nameLabel.setTooltip (tip);
        fader.setTooltip (tip);
        // The strip's own colour when it is set (non-zero), otherwise the colour of its kind.
        colour = juce::Colour (s->colour != 0 ? s->colour : kindColour (s->kind));

        if (effectsButton != nullptr)
        {
            const auto count = (int) s->effects.size();
            effectsButton->setTooltip ("Editar en el Fx Mixer los efectos de \"" + name + "\" (" + juce::String (count)
                                       + (count == 1 ? " efecto)" : " efectos)"));
            // Dimmed, but still clickable, when the strip has no effects.
            effectsButton->setAlpha (count > 0 ? 1.0f : 0.55f);
        }
        // The outline shows only on an active strip of an ordinary kind, never on the master.
        activeOutline = ! isMaster && isOrdinaryKind (s->kind) && s->active;
    }
    // A strip that has gone keeps its last name until the next refresh takes it away.
    refreshFader();
    repaint();
}

void SongMixerPanel::Channel::refreshFader()
{
    const auto* s = panel.rack.findStrip (stripId);
    // The model value is the master gain, the strip's gain, or 0 when the strip is gone.
    const auto model = isMaster ? panel.rack.getMasterGainDb() : s != nullptr ? s->gainDb : 0.0f;
    // Moved only past 0.05 dB of difference, and without notification, so the model is not written
    // back. Example: fader -3.00, model -3.04, no move.
    if (! faderHeld && std::abs (fader.getValue() - (double) model) > 0.05)
        fader.setValue (model, juce::dontSendNotification);
    showValue();
}

void SongMixerPanel::Channel::showValue()
{
    valueLabel.setText (faderText (fader.getValue()), juce::dontSendNotification);
}

void SongMixerPanel::Channel::setMeterLevel (float level)
{
    // A non-finite level is drawn as silence.
    if (! std::isfinite (level))
        level = 0.0f;
    // Repaint only when the drawn fill moves by a visible amount.
    const auto before = verticalMeterFraction (meterLevel);
    meterLevel = level;
    // Example: a 100-pixel meter whose fraction moves by 0.004 changes by 0.4 px, so there is no
    // repaint.
    if (std::abs (verticalMeterFraction (level) - before) * (float) meterArea.getHeight() >= 0.5f)
        repaint (meterArea.expanded (2));
}

void SongMixerPanel::Channel::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (4).withTrimmedRight (4).withTrimmedTop (8);
    nameLabel.setBounds (area.removeFromTop (18));
    valueLabel.setBounds (area.removeFromBottom (16));
    if (effectsButton != nullptr)
        effectsButton->setBounds (area.removeFromBottom (24).withSizeKeepingCentre (40, 24));
    // The fader (38 px), a 6-px gap and the meter (8 px) are centred as a group. Example: width 96
    // gives faderX 24 and the meter at x 68.
    const auto faderX = 4 + (getWidth() - 56) / 2;
    fader.setBounds (faderX, area.getY(), 38, area.getHeight());
    meterArea = { faderX + 44, area.getY() + 4, 8, juce::jmax (0, area.getHeight() - 8) };
}

void SongMixerPanel::Channel::paint (juce::Graphics& g)
{
    // The card under the meter stays the same from frame to frame.
    const auto cardKey = (juce::int64) colour.getARGB() << 2 | (activeOutline ? 1 : 0) | (isMaster ? 2 : 0);
    card.draw (g, getLocalBounds(), cardKey, [this] (juce::Graphics& cg)
    {
        const auto area = getLocalBounds().toFloat();
        paintIsland (cg, area, 12.0f, colour.withAlpha (isMaster ? 0.14f : 0.06f));
        paintColourTag (cg, area, colour, false);
        if (activeOutline)
            paintActiveOutline (cg, area, colour, 12.0f);
    });
    // The meter is drawn outside the card each frame, as the only part that moves.
    paintVerticalMeter (g, meterArea.toFloat(), verticalMeterFraction (meterLevel));
}

//==============================================================================
SongMixerPanel::SongMixerPanel (RackPage& p, RackEngine& r, Show& s)
    : page (p), rack (r), show (s)
{
    titleLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    titleLabel.setMinimumHorizontalScale (0.6f);
    addAndMakeVisible (titleLabel);

    infoLabel.setFont (juce::Font (12.0f));
    infoLabel.setMinimumHorizontalScale (0.6f);
    infoLabel.setJustificationType (juce::Justification::topLeft);
    setThemeRole (infoLabel, "ink:0.7");
    addAndMakeVisible (infoLabel);

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    // The master channel must exist before refresh, which updates it.
    master = std::make_unique<Channel> (*this, rack.getMasterId(), true);
    addAndMakeVisible (*master);

    refresh();
    // Listeners are added after the first refresh, so no change is heard before the panel is
    // filled.
    rack.addListener (this);
    show.addListener (this);
}

SongMixerPanel::~SongMixerPanel()
{
    // Listeners go first, so no callback arrives while the channels and the content are taken
    // down.
    show.removeListener (this);
    rack.removeListener (this);
    cancelPendingUpdate();
    channels.clear();
    viewport.setViewedComponent (nullptr, false);
}

void SongMixerPanel::rackChanged()
{
    // Changes only queue an update, so several in one message cycle lead to a single refresh.
    triggerAsyncUpdate();
}

void SongMixerPanel::showChanged()
{
    triggerAsyncUpdate();
}

// A stripId of 0 updates every channel and the master.
void SongMixerPanel::stripChanged (int stripId)
{
    // Values only here: this may come from inside a channel's own fader.
    for (auto& c : channels)
        if (stripId == 0 || c->getStripId() == stripId)
            c->update();
    if (stripId == 0 || stripId == master->getStripId())
        master->update();
    // Switching a strip on or off can change which strips the Set Up uses.
    triggerAsyncUpdate();
}

void SongMixerPanel::handleAsyncUpdate()
{
    refresh();
}

std::vector<int> SongMixerPanel::stripsToShow() const
{
    // The order is the ordinary strips the current Set Up uses, in rack order, then the song's own
    // master last. The master is added only when it exists and is of the songmaster kind.
    std::vector<int> ids;
    for (auto& s : rack.getStrips())
        if (isOrdinaryKind (s->kind) && show.isUsedInCurrentSetUp (s->id))
            ids.push_back (s->id);
    if (const auto* song = show.getCurrentSong())
        if (const auto* own = rack.findStrip (song->master); own != nullptr && own->kind == StripKind::songmaster)
            ids.push_back (own->id);
    return ids;
}

void SongMixerPanel::showSetUpTexts()
{
    const auto* song = show.getCurrentSong();
    const auto* part = show.getCurrentPart();
    titleLabel.setText (song != nullptr ? juce::String (show.getCurrentSongIndex() + 1) + ". " + song->name : juce::String(),
                        juce::dontSendNotification);
    infoLabel.setText (song != nullptr ? "Parte: " + (part != nullptr ? part->name : juce::String ("-")) + "\n"
                                             + juce::String (song->tempo, 1) + " BPM  " + juce::String (song->beatsPerBar) + "/4"
                                       : juce::String(),
                       juce::dontSendNotification);
}

void SongMixerPanel::refresh()
{
    // Cancels any queued update, so a direct call is not redone a moment later.
    cancelPendingUpdate();
    showSetUpTexts();

    auto ids = stripsToShow();
    // Channels are rebuilt only when the list of ids changes. The same ids keep their channels,
    // with their held faders and meter levels.
    if (ids != shown)
    {
        shown = std::move (ids);
        channels.clear();
        for (const int id : shown)
        {
            channels.push_back (std::make_unique<Channel> (*this, id, false));
            content.addAndMakeVisible (*channels.back());
        }
        resized();
    }
    for (auto& c : channels)
        c->update();
    master->update();
    repaint();
}

void SongMixerPanel::updateMeters()
{
    // The show tells no one about a new tempo or metre: read them here.
    showSetUpTexts();

    for (auto& c : channels)
    {
        // Each call lets the drawn level fall to 0.8 of itself unless the engine reports more.
        // Example: 1.0 then silence gives 0.8, then 0.64.
        c->setMeterLevel (juce::jmax (c->getMeterLevel() * 0.8f, rack.stripLevel (c->getStripId())));
        c->refreshFader();
    }
    master->setMeterLevel (juce::jmax (master->getMeterLevel() * 0.8f, rack.masterLevel()));
    master->refreshFader();
}

//==============================================================================
void SongMixerPanel::resized()
{
    // Takes what is wanted, clipped to what is left and never below 0, so a narrow panel yields
    // empty areas instead of negative ones.
    auto take = [] (int wanted, int left) { return juce::jmax (0, juce::jmin (wanted, left)); };
    auto area = getLocalBounds().withTrimmedLeft (12).withTrimmedRight (12).withTrimmedTop (8).withTrimmedBottom (8);

    auto info = area.removeFromLeft (take (150, area.getWidth()));
    captionArea = info.removeFromTop (14);
    titleLabel.setBounds (info.removeFromTop (24));
    infoLabel.setBounds (info.removeFromTop (36));

    area.removeFromLeft (take (8, area.getWidth()));
    master->setBounds (area.removeFromRight (take (100, area.getWidth())));

    const auto gap = take (9, area.getWidth());
    // A 1-pixel line in the middle of the gap: with a 9-px gap it sits at x + 4.
    separatorArea = { (float) area.getX() + (float) (gap / 2), (float) area.getY(), 1.0f, (float) area.getHeight() };
    area.removeFromLeft (gap);
    viewport.setBounds (area.withTrimmedRight (take (4, area.getWidth())));
    layoutContent();
}

void SongMixerPanel::layoutContent()
{
    const auto width = channelPitch * (int) channels.size();
    const auto scrolls = width > viewport.getWidth();
    // The content is at least as tall as 100 px and leaves room for the horizontal scrollbar
    // whenever the channels are wider than the viewport.
    content.setSize (width, juce::jmax (100, viewport.getHeight() - (scrolls ? viewport.getScrollBarThickness() : 0)));
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i]->setBounds (channelPitch * (int) i, 0, channelWidth, content.getHeight());
}

void SongMixerPanel::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    const auto card = getLocalBounds().toFloat();
    paintIsland (g, card, 12.0f, juce::Colours::transparentBlack);
    paintColourTag (g, card, juce::Colour (setUpColour), true);

    g.setColour (juce::Colour (t.ink).withAlpha (0.5f));
    g.setFont (juce::Font (11.0f));
    g.drawText ("MEZCLA DEL SET UP", captionArea, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (t.ink).withAlpha (0.12f));
    g.fillRect (separatorArea);
}
} // namespace brenvik
