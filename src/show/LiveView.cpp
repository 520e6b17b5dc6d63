// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/LiveView.h"
#include "engine/Levels.h"
#include "engine/RackEngine.h"
#include "show/PlaybackProcessor.h"
#include "show/Show.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <cmath>

namespace brenvik
{
namespace
{
// Theme colours are kept as ARGB integers. This wraps them in a juce::Colour.
juce::Colour themeColour (juce::uint32 argb) { return juce::Colour (argb); }

juce::String dbText (float db)
{
    // Values at or below silenceDb show "-inf". Others get one decimal, so -3.04 gives "-3.0".
    return db <= silenceDb ? juce::String ("-inf") : juce::String (db, 1);
}

juce::String timeText (double seconds)
{
    // Negative times clamp to 0 and fractions are dropped. For example, 125.9 s gives "2:05".
    const auto whole = (int) std::floor (juce::jmax (0.0, seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

//==============================================================================
void LiveView::BigButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    // The toggle state picks the on or off colours, so PLAY while it is toggled on draws in the
    // "on" colours.
    const auto background = findColour (getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    lf.drawButtonBackground (g, *this, background, highlighted, down);

    const auto h = (float) getHeight();
    // The font is 34% of the height, clamped to 14..30. A 60-pixel button gets 20.4.
    g.setFont (juce::Font (juce::jlimit (14.0f, 30.0f, 0.34f * h), juce::Font::bold));
    g.setColour (findColour (getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    // A single line that may squash to 70% width before it is cut short.
    g.drawFittedText (getButtonText(), getLocalBounds().reduced (8, 4), juce::Justification::centred, 1, 0.7f);
}

//==============================================================================
LiveView::LiveView (Show& s, RackEngine& r)
    : show (s), rack (r)
{
    // The table is in index order: buttons[i] gets specs[i]. It must stay aligned with the named
    // indices used for the onClick handlers below.
    struct Spec { const char* text; const char* tip; };
    const Spec specs[numButtons] = {
        { "<< SET UP", "Set Up anterior (flecha arriba)" },
        { "< PARTE", "Parte anterior (flecha izquierda)" },
        { "PLAY", "Reproducir o detener (espacio)" },
        { "PARTE >", "Parte siguiente (flecha derecha)" },
        { "SET UP >>", "Set Up siguiente (flecha abajo)" },
        { "SALIR (Esc)", "Salir de la vista LIVE (Esc)" },
    };

    for (int i = 0; i < numButtons; ++i)
    {
        auto& b = buttons[(size_t) i];
        b = std::make_unique<BigButton> (specs[i].text);
        b->setTooltip (specs[i].tip);
        // Keys belong to the view, not to whichever button was clicked last.
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }

    // Navigation goes through perform, so every action also refreshes the play label and repaints.
    buttons[previousSongButton]->onClick = [this] { perform (Show::previousSong); };
    buttons[previousPartButton]->onClick = [this] { perform (Show::previousPart); };
    buttons[nextPartButton]->onClick = [this] { perform (Show::nextPart); };
    buttons[nextSongButton]->onClick = [this] { perform (Show::nextSong); };
    buttons[playButton]->onClick = [this] { playOrStop(); };
    buttons[exitButton]->onClick = [this] { leave(); };
    setThemeRole (*buttons[playButton], "accentOn");
    // Registered with both the show and the rack. The destructor stops the timer and unregisters
    // from both.
    show.addListener (this);
    rack.addListener (this);

    setWantsKeyboardFocus (true);
    // Hidden until showView is called.
    setVisible (false);
}

LiveView::~LiveView()
{
    stopTimer();
    rack.removeListener (this);
    show.removeListener (this);
}

void LiveView::modelChanged()
{
    // Hidden, nothing to draw; showView repaints everything anyway.
    if (isVisible())
        repaint();
}

void LiveView::showView()
{
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    // The label is refreshed at once because the transport may have changed while the view was
    // hidden.
    refreshPlayLabel();
    // The refresh timer runs only while the view is shown, and leave stops it.
    startTimerHz (refreshHz);
}

void LiveView::leave()
{
    stopTimer();
    setVisible (false);
    // onExit is optional. When it is set, it runs after the view has been hidden.
    if (onExit)
        onExit();
}

void LiveView::refreshPlayLabel()
{
    auto* transport = rack.getTransport();
    // Having no transport counts as stopped.
    const bool playing = transport != nullptr && transport->isPlaying();
    auto& play = *buttons[playButton];
    // dontSendNotification keeps the state change from firing the button's click handler back into
    // playOrStop.
    play.setToggleState (playing, juce::dontSendNotification);
    play.setButtonText (playing ? "STOP" : "PLAY");
}

void LiveView::playOrStop()
{
    // Without a transport the click changes nothing but still refreshes the label and repaints.
    if (auto* transport = rack.getTransport())
    {
        if (transport->isPlaying())
            transport->stop();
        else
            transport->play();
    }
    refreshPlayLabel();
    repaint();
}

void LiveView::perform (int action)
{
    // The int comes from one of Show's action enumerators and is cast back here.
    show.performAction ((Show::Action) action);
    refreshPlayLabel();
    repaint();
}

bool LiveView::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // Left and right step through parts, up and down through Set Ups, as the tooltips say.
    // Unhandled keys return false and propagate.
    if (code == juce::KeyPress::rightKey)       perform (Show::nextPart);
    else if (code == juce::KeyPress::leftKey)   perform (Show::previousPart);
    else if (code == juce::KeyPress::downKey)   perform (Show::nextSong);
    else if (code == juce::KeyPress::upKey)     perform (Show::previousSong);
    else if (code == juce::KeyPress::spaceKey)  playOrStop();
    else if (code == juce::KeyPress::escapeKey) leave();
    else
        return false;
    return true;
}

//==============================================================================
juce::String LiveView::signature() const
{
    // Folds whole seconds, the beat and the play state into one string, for example "12:3p" at
    // 12.4 s on beat 3. refresh repaints only when it changes, so ticks within the same second and
    // beat draw nothing.
    auto* transport = rack.getTransport();
    const bool playing = transport != nullptr && transport->isPlaying();
    // Seconds are read even when stopped, so a rewind or a move while stopped still changes the
    // signature. A stopped transport reports beat -1.
    const auto seconds = transport != nullptr ? (juce::int64) std::floor (transport->positionSeconds()) : 0;
    const auto beat = playing ? transport->currentBeat() : -1;
    return juce::String (seconds) + ":" + juce::String (beat) + (playing ? "p" : "s");
}

void LiveView::refresh()
{
    // With no change the full repaint is skipped, and only the meters below may repaint.
    const auto now = signature();
    if (now != lastSignature)
    {
        lastSignature = now;
        refreshPlayLabel();
        repaint();
    }

    // Meters repaint only while what they draw moves, and only their own
    // bars: a silent rack (or a tail fading below what the bar shows) costs
    // no drawing, a playing one no cards, titles or background.
    for (auto& [id, area] : lastCards)
    {
        // operator[] inserts 0 for a strip seen for the first time.
        auto& level = levels[id];
        const auto before = level;
        // A peak hold with decay: each tick keeps 80% of the shown level unless the strip is
        // louder now. Silence after 0.5 gives 0.4, then 0.32, and so on.
        level = juce::jmax (0.8f * level, rack.stripLevel (id));
        // Levels below 1e-4 snap to 0 so the decay ends and the meter stops causing repaints.
        if (level < 1.0e-4f)
            level = 0.0f;
        const auto bar = cardFaderArea (area.toFloat());
        // Repaints only when the drawn bar would move by half a pixel or more, or change colour
        // band. The area is expanded 2 pixels around the bar.
        if (std::abs (drawnMeterWidth (level, bar.getWidth()) - drawnMeterWidth (before, bar.getWidth())) >= 0.5f
            || meterBand (level) != meterBand (before))
            repaint (bar.expanded (2.0f).getSmallestIntegerContainer());
    }
}

float LiveView::drawnMeterWidth (float level, float barWidth)
{
    // Maps the level's dB through the fader law and clamps it at 0. A zero level gives 0 without
    // taking the dB of 0.
    return level > 0.0f ? barWidth * juce::jmax (0.0f, FaderLaw{}.positionOf (dbFromGain (level))) : 0.0f;
}

int LiveView::meterBand (float level)
{
    // Band 0 is silent, 1 is at or below -6 dB, 2 is above -6 dB but under full scale, and 3 is at
    // or over gain 1. These match the meter colours chosen in paintStripCard.
    return level <= 0.0f ? 0 : level >= 1.0f ? 3 : dbFromGain (level) > -6.0f ? 2 : 1;
}

juce::Rectangle<float> LiveView::cardFaderArea (juce::Rectangle<float> card)
{
    // The fader sits 10 above the card's bottom, 14 tall, inset 12 on each side. A 200 by 150 card
    // at the origin gives (12, 126, 176, 14). Painting and refresh share it, so repaints cover
    // exactly the bar.
    return { card.getX() + 12.0f, card.getBottom() - 10.0f - 14.0f, juce::jmax (0.0f, card.getWidth() - 24.0f), 14.0f };
}

float LiveView::meterLevel (int stripId) const
{
    // Strips that refresh has not reached yet read 0.
    const auto it = levels.find (stripId);
    return it != levels.end() ? it->second : 0.0f;
}

//==============================================================================
std::vector<LiveView::Card> LiveView::buildCards() const
{
    std::vector<Card> cards;

    // A strip colour of 0 means none was set, so the colour of the strip's kind is used.
    auto colourOf = [] (const RackEngine::Strip& s)
    {
        return juce::Colour (s.colour != 0 ? s.colour : kindColour (s.kind));
    };

    for (auto& sp : rack.getStrips())
    {
        const auto& s = *sp;
        // Only ordinary, active strips that the current Set Up uses get cards.
        if (! isOrdinaryKind (s.kind) || ! s.active || ! show.isUsedInCurrentSetUp (s.id))
            continue;

        Card c;
        c.stripId = s.id;
        // The title is the plug-in name, the backing file name without its extension, or the
        // 1-based input channels. A stereo input on channel 2 gives "Entradas 3-4".
        if (s.kind == StripKind::instrument)
            c.title = s.instrument != nullptr ? s.instrument->description.name : juce::String ("Sin VST");
        else if (s.kind == StripKind::backing)
            c.title = s.backingFile.isNotEmpty() ? juce::File (s.backingFile).getFileNameWithoutExtension() : juce::String ("Sin archivo");
        else
            c.title = s.stereoInput ? "Entradas " + juce::String (s.inputChannel + 1) + "-" + juce::String (s.inputChannel + 2)
                                    : "Entrada " + juce::String (s.inputChannel + 1);
        c.subtitle = s.name;
        c.colour = colourOf (s);
        c.muted = s.muted;
        c.gainDb = s.gainDb;
        cards.push_back (c);
    }

    // The current Set Up's master card follows the strips and the main master comes last. Either
    // is left out when its strip is not found.
    if (const auto* song = show.getCurrentSong())
        if (const auto* m = rack.findStrip (song->master))
        {
            Card c;
            c.stripId = m->id;
            c.title = "Master Set Up";
            c.subtitle = m->name;
            c.colour = colourOf (*m);
            c.master = true;
            c.muted = m->muted;
            c.gainDb = m->gainDb;
            cards.push_back (c);
        }

    if (const auto* m = rack.findStrip (rack.getMasterId()))
    {
        Card c;
        c.stripId = m->id;
        c.title = "MASTER";
        c.subtitle = "salidas 1-2";
        c.colour = colourOf (*m);
        c.master = true;
        c.mainMaster = true;
        c.muted = m->muted;
        c.gainDb = m->gainDb;
        cards.push_back (c);
    }
    return cards;
}

LiveView::CardRow LiveView::fitCards (const std::vector<Card>& cards, int rowWidth)
{
    CardRow row;
    for (auto& c : cards)
        (c.master ? row.masters : row.strips).push_back (c);

    const auto total = (int) cards.size();
    // n cards need n widths and n - 1 gaps, so adding one gap to rowWidth gives how many
    // minimum-width cards fit. It is never less than 1.
    const auto fitting = juce::jmax (1, (rowWidth + cardGap) / (minCardWidth + cardGap));

    if (total > fitting)
    {
        // Masters stay; one slot tells how many strips did not fit.
        const auto keep = juce::jmax (0, fitting - (int) row.masters.size() - 1);
        row.hiddenStrips = (int) row.strips.size() - keep;
        row.strips.resize ((size_t) keep);
    }

    const auto n = juce::jmax (1, row.count());
    // The cards share the row width evenly after the gaps, clamped between the minimum and maximum
    // card widths.
    row.cardWidth = juce::jlimit (minCardWidth, maxCardWidth, (rowWidth - cardGap * (n - 1)) / n);
    return row;
}

juce::String LiveView::nextText() const
{
    const auto& songs = show.getSongs();
    const auto si = show.getCurrentSongIndex();
    const auto pi = show.getCurrentPartIndex();
    // An out-of-range Set Up index gives empty text.
    if (! juce::isPositiveAndBelow (si, (int) songs.size()))
        return {};

    const auto& song = songs[(size_t) si];
    // The next part if there is one. After the last part, the next Set Up with its first part.
    // After the last Set Up, the end-of-setlist text.
    if (pi + 1 < (int) song.parts.size())
        return song.parts[(size_t) pi + 1].name;

    if (si + 1 < (int) songs.size())
    {
        const auto& next = songs[(size_t) si + 1];
        auto text = "Set Up: " + next.name;
        if (! next.parts.empty())
            text << "  -  " << next.parts.front().name;
        return text;
    }
    return "Fin del setlist";
}

//==============================================================================
void LiveView::resized()
{
    auto area = getLocalBounds().reduced (16);

    // The button strip is a seventh of the height, clamped to 44..104.
    const auto bottomHeight = juce::jmin (104, juce::jmax (44, area.getHeight() / 7));
    auto bottom = area.removeFromBottom (bottomHeight);
    // Five buttons with four 12-pixel gaps, where PLAY counts 1.5 units, for 5.5 units in all. A
    // 1000-wide strip gives units of about 173.1 and a PLAY of about 259.6.
    const auto unit = (float) (bottom.getWidth() - 4 * 12) / 5.5f;
    float x = (float) bottom.getX();
    // The loop relies on the indices from previousSongButton to nextSongButton being consecutive,
    // with PLAY among them. The exit button is placed separately below.
    for (int i = previousSongButton; i <= nextSongButton; ++i)
    {
        const auto w = i == playButton ? unit * 1.5f : unit;
        buttons[(size_t) i]->setBounds (juce::roundToInt (x), bottom.getY(), juce::roundToInt (w), bottom.getHeight());
        x += w + 12.0f;
    }
    area.removeFromBottom (12);

    headerArea = area.removeFromTop (juce::jmin (64, juce::jmax (40, area.getHeight() / 8)));
    // The exit button is 132 wide at the header's right edge, at most 48 tall, and centred
    // vertically.
    buttons[exitButton]->setBounds (headerArea.withLeft (headerArea.getRight() - 132).withSizeKeepingCentre (132, juce::jmin (headerArea.getHeight(), 48)));
    area.removeFromTop (12);

    // Each side list is a fifth of the width, clamped to 220..340. The centre takes what remains
    // after two 12-pixel gaps.
    const auto sideWidth = juce::jlimit (220, 340, getWidth() / 5);
    leftArea = area.removeFromLeft (sideWidth);
    area.removeFromLeft (12);
    rightArea = area.removeFromRight (sideWidth);
    area.removeFromRight (12);
    centreArea = area;
}

void LiveView::paint (juce::Graphics& g)
{
    paintAppBackground (g, *this);
    // Order: background, header, lists, centre, and the alert last so it covers the top of the
    // centre.
    paintHeader (g, headerArea);

    const auto& songs = show.getSongs();
    const auto si = show.getCurrentSongIndex();

    juce::StringArray songNames, partNames;
    for (size_t i = 0; i < songs.size(); ++i)
        songNames.add (juce::String ((int) i + 1) + ".  " + songs[i].name);
    if (juce::isPositiveAndBelow (si, (int) songs.size()))
        for (size_t i = 0; i < songs[(size_t) si].parts.size(); ++i)
            partNames.add (juce::String ((int) i + 1) + ".  " + songs[(size_t) si].parts[i].name);

    paintList (g, leftArea, "SETLIST", songNames, si);
    // An out-of-range part index simply leaves no row highlighted.
    paintList (g, rightArea, "PARTES", partNames, show.getCurrentPartIndex());
    paintCentre (g, centreArea);
    paintAlert (g, centreArea);
}

void LiveView::setAlert (const juce::String& text)
{
    // The same text skips the repaint. Empty text makes paintAlert draw nothing.
    if (text == alert)
        return;
    alert = text;
    repaint();
}

void LiveView::paintAlert (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (alert.isEmpty())
        return;
    // Over the top of the centre, where the eye already is, and readable
    // from the back of the stage.
    const auto band = area.removeFromTop (juce::jlimit (60, 140, area.getHeight() / 3)).toFloat();
    // The band is a third of the centre's height, clamped to 60..140. The text is 30% of the band,
    // clamped to 20..40, on up to three lines.
    g.setColour (themeColour (currentTheme().danger));
    g.fillRoundedRectangle (band, 10.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (juce::jlimit (20.0f, 40.0f, band.getHeight() * 0.3f), juce::Font::bold));
    g.drawFittedText (alert, band.reduced (16.0f, 8.0f).toNearestInt(), juce::Justification::centred, 3, 0.7f);
}

void LiveView::paintHeader (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& t = currentTheme();
    const auto ink = themeColour (t.ink);

    // An 84 by 36 "LIVE" badge, vertically centred at the header's left edge.
    const auto badge = juce::Rectangle<int> (area.getX(), area.getCentreY() - 18, 84, 36).toFloat();
    g.setColour (themeColour (t.danger));
    g.fillRoundedRectangle (badge, 8.0f);
    g.setColour (themeColour (t.onAccent));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("LIVE", badge, juce::Justification::centred, false);

    auto* transport = rack.getTransport();
    const bool playing = transport != nullptr && transport->isPlaying();
    auto x = (int) badge.getRight() + 20;

    g.setColour (ink);
    g.setFont (juce::Font (30.0f, juce::Font::bold));
    const auto time = timeText (transport != nullptr ? transport->positionSeconds() : 0.0);
    // The clock field is 110 wide, and the next item starts 120 past its left edge.
    g.drawText (time, x, area.getY(), 110, area.getHeight(), juce::Justification::centredLeft, false);
    x += 120;

    const auto* song = show.getCurrentSong();
    // Without a current Set Up the header stops after the clock.
    if (song == nullptr)
        return;

    g.setFont (juce::Font (20.0f));
    g.setColour (ink.withAlpha (0.8f));
    const auto tempo = juce::String (song->tempo, 1) + " BPM   " + juce::String (song->beatsPerBar) + "/4";
    // The tempo text is measured so the beat dots start 16 pixels after it whatever its length.
    const auto tempoWidth = juce::roundToInt (g.getCurrentFont().getStringWidthFloat (tempo)) + 8;
    g.drawText (tempo, x, area.getY(), tempoWidth, area.getHeight(), juce::Justification::centredLeft, false);
    x += tempoWidth + 16;

    if (song->metronomeTrack)
    {
        // Beat -1 while stopped lights no dot. Beat 0 lights in the hot colour and the others in
        // the low colour.
        const auto beat = playing && transport != nullptr ? transport->currentBeat() : -1;
        for (int b = 0; b < song->beatsPerBar; ++b)
        {
            const auto dot = juce::Rectangle<float> ((float) x + (float) b * 26.0f, (float) area.getCentreY() - 9.0f, 18.0f, 18.0f);
            if (b == beat)
                g.setColour (themeColour (b == 0 ? t.meterHot : t.meterLow));
            else
                g.setColour (ink.withAlpha (0.15f));
            g.fillEllipse (dot);
        }
    }
}

void LiveView::paintList (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                          const juce::StringArray& items, int current)
{
    const auto& t = currentTheme();
    const auto ink = themeColour (t.ink);
    paintCard (g, area.toFloat(), 12.0f);

    auto inner = area.reduced (12);
    auto titleRow = inner.removeFromTop (30);
    paintCaption (g, title, titleRow, juce::Justification::centredLeft);
    // The counter shows current + 1 over the count, and an empty list shows "0 / 0".
    const auto counter = items.isEmpty() ? juce::String ("0 / 0")
                                         : juce::String (current + 1) + " / " + juce::String (items.size());
    paintCaption (g, counter, titleRow, juce::Justification::centredRight);
    inner.removeFromTop (6);

    if (items.isEmpty())
        return;

    // Rows split the space, clamped to 34..52. A row that would pass the bottom ends the loop, so
    // long lists are cut off.
    const auto rowHeight = juce::jlimit (34, 52, inner.getHeight() / items.size());
    const auto textHeight = juce::jlimit (15.0f, 20.0f, 0.45f * (float) rowHeight);

    for (int i = 0; i < items.size(); ++i)
    {
        const auto row = juce::Rectangle<int> (inner.getX(), inner.getY() + i * rowHeight, inner.getWidth(), rowHeight);
        if (row.getBottom() > inner.getBottom())
            break;

        if (i == current)
        {
            g.setColour (themeColour (t.accent));
            g.fillRoundedRectangle (row.toFloat().reduced (0.0f, 3.0f), 6.0f);
            g.setColour (themeColour (t.onAccent));
            g.setFont (juce::Font (textHeight, juce::Font::bold));
        }
        else
        {
            // Earlier entries are dimmer (35%) than the ones still to come (80%).
            g.setColour (ink.withAlpha (i < current ? 0.35f : 0.8f));
            g.setFont (juce::Font (textHeight));
        }
        g.drawText (items[i], row.reduced (10, 0), juce::Justification::centredLeft, true);

        // No separator after the last row or just above the highlighted row, whose accent fill it
        // would touch.
        if (i != items.size() - 1 && i != current - 1)
            paintSeparator (g, (float) row.getBottom() - 0.5f, (float) row.getX() + 6.0f, (float) row.getRight() - 6.0f);
    }
}

void LiveView::paintCentre (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Reset first: with no valid Set Up no cards are recorded, and refresh has no meters to
    // follow.
    cardRowArea = {};
    lastCards.clear();

    const auto& songs = show.getSongs();
    const auto si = show.getCurrentSongIndex();
    if (! juce::isPositiveAndBelow (si, (int) songs.size()))
        return;

    const auto& t = currentTheme();
    const auto ink = themeColour (t.ink);
    const auto& song = songs[(size_t) si];
    const auto pi = show.getCurrentPartIndex();
    // When the part index is out of range, the caption counts part 0 and the name shows "-".
    const bool hasPart = juce::isPositiveAndBelow (pi, (int) song.parts.size());

    const auto h = area.getHeight();
    // The Set Up takes 30% of the height, the part 20%, the next line the bottom 16%, and the card
    // row the remaining 34%.
    auto songArea = area.removeFromTop (juce::roundToInt (h * 0.3f));
    auto partArea = area.removeFromTop (juce::roundToInt (h * 0.2f));
    auto nextArea = area.removeFromBottom (juce::roundToInt (h * 0.16f));
    auto cardsArea = area;

    // 1. The Set Up, in very large type.
    paintCaption (g, "SET UP " + juce::String (si + 1) + " DE " + juce::String ((int) songs.size()),
                  songArea.removeFromTop (24), juce::Justification::centredLeft);
    g.setColour (ink);
    g.setFont (juce::Font (juce::jlimit (34.0f, 92.0f, 0.62f * (float) songArea.getHeight()), juce::Font::bold));
    g.drawFittedText (song.name, songArea, juce::Justification::centredLeft, 1, 0.6f);

    // 2. The part.
    paintCaption (g, "PARTE " + juce::String (hasPart ? pi + 1 : 0) + " DE " + juce::String ((int) song.parts.size()),
                  partArea.removeFromTop (24), juce::Justification::centredLeft);
    g.setColour (themeColour (t.highlight));
    g.setFont (juce::Font (juce::jlimit (26.0f, 60.0f, 0.62f * (float) partArea.getHeight()), juce::Font::bold));
    g.drawFittedText (hasPart ? song.parts[(size_t) pi].name : juce::String ("-"), partArea, juce::Justification::centredLeft, 1, 0.6f);

    // 3. What sounds.
    paintCaption (g, "SONANDO EN ESTA PARTE", cardsArea.removeFromTop (24), juce::Justification::centredLeft);
    // The card row is rebuilt on every paint from the current rack and show state.
    cardsArea.removeFromTop (6);
    paintCardRow (g, cardsArea);

    // 4. What comes next.
    paintCard (g, nextArea.toFloat(), 12.0f);
    // Inset 14 and 6 inside the card, with a 22-pixel caption row above the next text.
    auto nextInner = nextArea.reduced (14, 6);
    paintCaption (g, "SIGUIENTE", nextInner.removeFromTop (22), juce::Justification::centredLeft);
    g.setColour (ink.withAlpha (0.9f));
    g.setFont (juce::Font (juce::jlimit (16.0f, 30.0f, 0.7f * (float) nextInner.getHeight()), juce::Font::bold));
    g.drawFittedText (nextText(), nextInner, juce::Justification::centredLeft, 1, 0.7f);
}

void LiveView::paintCardRow (juce::Graphics& g, juce::Rectangle<int> area)
{
    cardRowArea = area;
    // Cards are built and fitted to this width on each paint, so a resize or a change of strips
    // takes effect on the next paint.
    const auto row = fitCards (buildCards(), area.getWidth());
    const auto n = row.count();
    if (n == 0)
        return;

    // The card height is capped at maxCardHeight and centred vertically. The row is centred
    // horizontally using the total width of cards and gaps.
    const auto h = juce::jmin (area.getHeight(), maxCardHeight);
    const auto totalWidth = n * row.cardWidth + (n - 1) * cardGap;
    auto x = area.getX() + (area.getWidth() - totalWidth) / 2;
    const auto y = area.getY() + (area.getHeight() - h) / 2;

    auto place = [&] (const Card& c)
    {
        const juce::Rectangle<int> r (x, y, row.cardWidth, h);
        paintStripCard (g, c, r);
        // Each placed card's rectangle is recorded so refresh can find its fader and repaint only
        // that.
        lastCards.emplace_back (c.stripId, r);
        x += row.cardWidth + cardGap;
    };

    for (auto& c : row.strips)
        place (c);

    // The overflow tile goes between strips and masters. It is not recorded, so it gets no meter.
    if (row.hiddenStrips > 0)
    {
        const juce::Rectangle<int> r (x, y, row.cardWidth, h);
        const auto ink = themeColour (currentTheme().ink);
        g.setColour (ink.withAlpha (0.06f));
        g.fillRoundedRectangle (r.toFloat(), 8.0f);
        g.setColour (ink.withAlpha (0.6f));
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText ("+" + juce::String (row.hiddenStrips) + " tiras", r, juce::Justification::centred, true);
        x += row.cardWidth + cardGap;
    }

    for (auto& c : row.masters)
        place (c);
}

void LiveView::paintStripCard (juce::Graphics& g, const Card& c, juce::Rectangle<int> r)
{
    const auto& t = currentTheme();
    const auto ink = themeColour (t.ink);
    const auto area = r.toFloat();
    const auto h = area.getHeight();
    const auto barHeight = juce::jmin (h, 5.0f);
    // d is the height below the colour bar minus 16 of padding. The title font is 17% of it,
    // clamped to 15..21, and the title row is at most 26.
    const auto d = juce::jmax (0.0f, h - barHeight - 16.0f);
    const auto ix = area.getX() + 12.0f;
    const auto iw = juce::jmax (0.0f, area.getWidth() - 24.0f);

    g.setColour (c.colour.withAlpha (c.mainMaster ? 0.22f : 0.12f));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (c.colour);
    g.fillRoundedRectangle (area.withHeight (barHeight), 2.0f);

    auto y = area.getY() + barHeight + 8.0f;
    const auto titleRow = juce::jmin (d, 26.0f);
    g.setColour (ink);
    g.setFont (juce::Font (juce::jlimit (15.0f, 21.0f, 0.17f * d), juce::Font::bold));
    g.drawFittedText (c.title, juce::Rectangle<float> (ix, y, iw, titleRow).toNearestInt(), juce::Justification::centredLeft, 1, 0.6f);
    y += titleRow;

    // The subtitle row is up to 18 pixels, shrinking to what remains of the card but never below
    // 0.
    const auto subtitleRow = juce::jmin (18.0f, juce::jmax (0.0f, area.getBottom() - y));
    g.setColour (ink.withAlpha (0.55f));
    g.setFont (juce::Font (13.0f));
    g.drawText (c.subtitle, juce::Rectangle<float> (ix, y, iw, subtitleRow), juce::Justification::centredLeft, true);
    y += subtitleRow + 8.0f;

    // Value row, then the fader bar with the meter inside it at the bottom.
    const auto fader = cardFaderArea (area);
    const auto faderTop = fader.getY();
    // The value row reaches down to 4 above the fader. Its font is 70% of that row or a quarter of
    // the inner width, whichever is less, clamped to 18..30.
    const auto valueRow = juce::jmax (0.0f, faderTop - 4.0f - y);
    const auto valueHeight = juce::jlimit (18.0f, 30.0f, juce::jmin (0.7f * valueRow, 0.25f * iw));
    const juce::Font valueFont (valueHeight, juce::Font::bold);
    const auto valueArea = juce::Rectangle<float> (ix, y, iw, valueRow);

    if (c.muted)
    {
        g.setColour (themeColour (t.danger));
        g.setFont (valueFont);
        g.drawText ("MUTE", valueArea, juce::Justification::centredLeft, false);
    }
    else
    {
        const auto value = dbText (c.gainDb);
        g.setColour (ink);
        g.setFont (valueFont);
        g.drawText (value, valueArea, juce::Justification::centredLeft, false);
        const auto valueWidth = valueFont.getStringWidthFloat (value);
        g.setColour (ink.withAlpha (0.6f));
        g.setFont (juce::Font (valueHeight * 0.5f, juce::Font::bold));
        // "dB" is drawn at half size, starting 2 pixels after the measured width of the value.
        g.drawText ("dB", valueArea.withTrimmedLeft (valueWidth + 2.0f), juce::Justification::centredLeft, false);
    }

    g.setColour (themeColour (t.well));
    g.fillRoundedRectangle (fader, 3.0f);
    // The bar is a fader: it fills as far as a fader (or a learned
    // controller) at this level has travelled, and the meter reads on it.
    const auto gainFraction = FaderLaw{}.positionOf (c.gainDb);
    g.setColour (c.colour.withAlpha (0.55f));
    // The fill reaches as far as a fader at this gain would have travelled along the inner width.
    g.fillRoundedRectangle (fader.withWidth (iw * gainFraction), 3.0f);

    const auto level = meterLevel (c.stripId);
    const auto peakDb = dbFromGain (level);
    const auto meterFraction = FaderLaw{}.positionOf (peakDb);
    // The meter is drawn only for a positive level that maps to a positive fader position. It is a
    // 6-pixel strip starting 4 into the 14-pixel bar, leaving 4 below.
    if (level > 0.0f && meterFraction > 0.0f)
    {
        // The same thresholds as meterBand: hot at gain 1 or more, mid above -6 dB, low otherwise.
        g.setColour (themeColour (level >= 1.0f ? t.meterHot : peakDb > -6.0f ? t.meterMid : t.meterLow));
        g.fillRoundedRectangle (juce::Rectangle<float> (ix, faderTop + 4.0f, iw * meterFraction, 6.0f), 2.0f);
    }
}
} // namespace brenvik
