// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/VolumeMixer.h"
#include "app/ThreadChecks.h"
#include "engine/Levels.h"
#include "ui/LevelMeter.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <cmath>

namespace brenvik
{
namespace
{
// A model level this close to the fader's is already shown.
constexpr double followToleranceDb = 0.05;
// Each tick keeps this much of the held peak, so a meter falls smoothly.
constexpr float peakFall = 0.8f;

// Joins the ids with "|" so setChannels can tell, with one string compare, whether a list still
// holds the same ids in the same order; ids "s1" and "s2" give "s1|s2".
juce::String joinedIds (const std::vector<VolumeMixer::Spec>& specs)
{
    juce::StringArray ids;
    for (auto& s : specs)
        ids.add (s.id);
    return ids.joinIntoString ("|");
}

// Readout text for a fader value in dB: anything at or below silenceDb reads "-inf", and any other
// value is shown with one decimal, so 6.0 reads "6.0".
juce::String valueText (double db)
{
    return db <= (double) silenceDb ? juce::String ("-inf") : juce::String (db, 1);
}
} // namespace

// A peak at or below silence gives 0, and one above the fader's top gives 1, because the result is
// clamped. Channel::refresh and Channel::paint both use this mapping, so the repaint test and the
// drawn bar agree.
float VolumeMixer::meterProportion (float peak)
{
    // Even in dB from silence to the fader's top, so 0 dBFS sits below the top.
    return juce::jlimit (0.0f, 1.0f, (dbFromGain (peak) - silenceDb) / (faderTopDb - silenceDb));
}

//==============================================================================
VolumeMixer::Channel::Channel (VolumeMixer& o, Spec s) : owner (o), channelSpec (std::move (s))
{
    // Only the fader takes the mouse; the rest of the channel lets it through.
    setInterceptsMouseClicks (false, true);

    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    nameLabel.setMinimumHorizontalScale (0.55f);
    addAndMakeVisible (nameLabel);

    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Double-click, or a click with alt held, sends the fader back to 0 dB.
    fader.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    setThemeRole (fader, "faderTrack");
    // The dB range is set before refresh places the model's first value, which would otherwise be
    // clamped to the slider's default range.
    applyRange();
    // Runs for a user move; refresh moves the fader with dontSendNotification, so a model change
    // is never echoed back through setGain.
    fader.onValueChange = [this]
    {
        if (channelSpec.setGain)
            channelSpec.setGain ((float) fader.getValue());
        showValue();
    };
    addAndMakeVisible (fader);

    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    addAndMakeVisible (valueLabel);

    // Fills in the name, colour, fader and meter at once, so the channel does not show defaults
    // until the first poll.
    refresh();
}

void VolumeMixer::Channel::applyRange()
{
    // A top at or below the floor would make no range at all.
    const auto top = juce::jmax (channelSpec.maxDb, silenceDb + 1.0f);
    // The fader runs from silenceDb to the clamped top. The learn target lives in the fader's
    // properties and is removed when the spec has none, so an update can take learnability away.
    fader.setNormalisableRange (FaderLaw { silenceDb, top }.range (0.1));
    if (channelSpec.learnId.isNotEmpty())
        fader.getProperties().set ("midiLearn", channelSpec.learnId);
    else
        fader.getProperties().remove ("midiLearn");
}

// Both flags are taken before the move, which replaces channelSpec. The new callbacks need no
// further work here; they are read on the next refresh, and the range is reapplied only when the
// top or the learn target changed.
void VolumeMixer::Channel::update (Spec s)
{
    const bool rangeChanged = s.maxDb != channelSpec.maxDb || s.learnId != channelSpec.learnId;
    // Only the presence of a level callback matters here. Gaining or losing it changes the fader
    // width and the meter area, so the layout is redone and the held peak cleared, letting a
    // returning meter start empty.
    const bool meterChanged = (bool) s.level != (bool) channelSpec.level;
    channelSpec = std::move (s);
    if (rangeChanged)
        applyRange();
    if (meterChanged)
    {
        heldPeak = 0.0f;
        resized();
        repaint();
    }
}

bool VolumeMixer::Channel::isSelected() const
{
    // An empty selection matches nothing, not even a channel whose id is empty.
    return owner.selectedId.isNotEmpty() && owner.selectedId == channelSpec.id;
}

void VolumeMixer::Channel::showValue()
{
    valueLabel.setText (valueText (fader.getValue()), juce::dontSendNotification);
}

void VolumeMixer::Channel::refresh()
{
    const auto name = channelSpec.name ? channelSpec.name() : juce::String();
    // Text and tooltip are set only on a change, so a poll at refreshHz does not touch the label
    // each tick.
    if (name != nameLabel.getText())
    {
        nameLabel.setText (name, juce::dontSendNotification);
        nameLabel.setTooltip (name);
    }

    // The colour is compared as an ARGB integer. A change of colour or activity repaints the
    // channel, and an inactive channel is drawn at half opacity, fader included.
    const auto newColour = (channelSpec.colour ? channelSpec.colour() : juce::Colour (currentTheme().knobFill)).getARGB();
    const auto newActive = channelSpec.active ? channelSpec.active() : true;
    if (newColour != colour || newActive != active)
    {
        colour = newColour;
        active = newActive;
        setAlpha (active ? 1.0f : 0.5f);
        repaint();
    }

    // A fader in the user's hand is theirs until it is let go.
    if (channelSpec.gain && ! fader.isMouseButtonDown (true))
    {
        // The tolerance keeps the fader from being reset for rounding noise: with the model at
        // -6.02 dB and the fader at -6.0, the difference of 0.02 is under 0.05 and nothing moves.
        const auto db = (double) channelSpec.gain();
        if (std::abs (db - fader.getValue()) > followToleranceDb)
            fader.setValue (db, juce::dontSendNotification);
    }
    // Needed on every poll, since setValue with dontSendNotification does not run onValueChange,
    // which otherwise keeps the readout current.
    showValue();

    if (channelSpec.level)
    {
        // The held peak loses a fifth each tick unless the new level is higher: from 1.0 with
        // silence it reads 0.8, 0.64, 0.512 on successive polls.
        heldPeak = juce::jmax (heldPeak * peakFall, channelSpec.level());
        // Only a change that shows costs a repaint, so a quiet channel costs nothing.
        const auto proportion = meterProportion (heldPeak);
        // The test is in pixels: on a meter 200 high, a change of 0.002 is 0.4 pixel and is
        // skipped, while 0.003 is 0.6 and repaints. paint recomputes the bar from heldPeak, so
        // shownProportion serves only this test.
        if (std::abs (proportion - shownProportion) * (float) meterArea.getHeight() >= 0.5f)
        {
            shownProportion = proportion;
            repaint (meterArea);
        }
    }
}

// Lays out from the top: a name of at most 20 high, a readout of at most 18 at the bottom of the
// rest, a gap of 2, and the fader between them, in a 56 wide column centred in the width less 10.
// For 92 by 300: name at (5, 10, 82, 20), readout at y 274, c is 13, and the fader sits at (18,
// 30) with height 242. It is 42 wide beside a 10 wide meter at x 64 when there is a level,
// otherwise 56 wide.
void VolumeMixer::Channel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int t = juce::jmin (juce::jmax (0, h - 18), 20);
    nameLabel.setBounds (5, 10, juce::jmax (0, w - 10), t);

    const int r = juce::jmax (0, h - 18) - t;
    const int v = juce::jmin (r, 18);
    valueLabel.setBounds (5, 10 + t + r - v, juce::jmax (0, w - 10), v);

    const int s = r - v - juce::jmin (r - v, 2);
    const int c = (juce::jmax (0, w - 10) - 56) / 2;
    int faderWidth = 56;
    if (channelSpec.level)
    {
        meterArea = { c + 51, t + 16, 10, juce::jmax (0, s - 12) };
        faderWidth = 42;
    }
    else
    {
        meterArea = {};
    }
    fader.setBounds (c + 5, t + 10, faderWidth, s);
}

void VolumeMixer::Channel::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Colour c (colour);
    const bool selected = isSelected();

    // The channel's tint is stronger when it is selected, alpha 0.18 against 0.07.
    paintIsland (g, getLocalBounds().toFloat(), 12.0f, c.withAlpha (selected ? 0.18f : 0.07f));

    // A flat theme marks the colour with a thin bar across the top; other themes draw a wider
    // translucent bar with a brighter one inside it.
    if (t.flat)
    {
        g.setColour (c);
        g.fillRoundedRectangle (12.0f, 6.0f, w - 24.0f, 2.0f, 1.0f);
    }
    else
    {
        g.setColour (c.withAlpha (0.22f));
        g.fillRoundedRectangle (11.0f, 3.0f, juce::jmax (0.0f, w - 22.0f), 7.0f, 4.0f);
        g.setColour (c.brighter (0.2f));
        g.fillRoundedRectangle (14.0f, 5.0f, w - 28.0f, 3.0f, 1.5f);
    }

    const juce::Rectangle<float> edge (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    if (selected)
    {
        g.setColour (juce::Colour (t.highlight));
        g.drawRoundedRectangle (edge, 12.0f, 1.6f);
    }

    // The active outline needs both an active callback and a true answer at the last poll, so a
    // channel without the callback is never outlined.
    if (channelSpec.active && active)
    {
        if (t.flat)
        {
            g.setColour (c.withAlpha (0.85f));
            g.drawRoundedRectangle (edge, t.panelRadius, 1.0f);
        }
        else
        {
            // Four rings from the edge inwards form a soft glow. They sit at insets 0.75, 2.05,
            // 3.35 and 4.65, fade from alpha 0.42 to 0.105, and shrink their corner radius from 12
            // to 9.
            for (int i = 0; i < 4; ++i)
            {
                const auto inset = 0.75f + 1.3f * (float) i;
                g.setColour (c.withAlpha (0.42f * (1.0f - 0.25f * (float) i)));
                g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (inset), juce::jmax (1.0f, 12.0f - (float) i), 1.4f);
            }
        }
    }

    // The bar is drawn from heldPeak, so any repaint shows the latest held value.
    if (channelSpec.level)
        paintVerticalMeter (g, meterArea.toFloat(), meterProportion (heldPeak));
}

//==============================================================================
VolumeMixer::VolumeMixer()
{
    // Both rows scroll only sideways. The horizontal bar is 8 thick, which layoutRow leaves room
    // for, and horizontal scrolling also works where no bar is shown.
    for (auto* row : { &stripRow, &busRow })
    {
        row->setScrollBarsShown (false, true, false, true);
        row->setScrollBarThickness (8);
        addAndMakeVisible (*row);
    }
    // The contents are members, so the viewports are told not to delete them.
    stripRow.setViewedComponent (&stripContent, false);
    busRow.setViewedComponent (&busContent, false);
    // The bus row stays hidden until resized finds buses.
    busRow.setVisible (false);

    emptyLabel.setJustificationType (juce::Justification::centred);
    emptyLabel.setInterceptsMouseClicks (false, false);
    setThemeRole (emptyLabel, "ink:0.5");
    // Added hidden; setChannels shows it when there are no strips, and it lets clicks through.
    addChildComponent (emptyLabel);
}

VolumeMixer::~VolumeMixer()
{
    stopTimer();
    // The channels before the viewports that show them.
    stripChannels.clear();
    busChannels.clear();
}

VolumeMixer::Channel* VolumeMixer::findChannel (const juce::String& id) const
{
    // Strips are searched before buses and the first match is returned; an unknown id gives
    // nullptr.
    for (auto* list : { &stripChannels, &busChannels })
        for (auto& c : *list)
            if (c->getSpec().id == id)
                return c.get();
    return nullptr;
}

void VolumeMixer::setChannels (std::vector<Spec> stripSpecs, std::vector<Spec> busSpecs, const juce::String& emptyMessage)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    emptyLabel.setText (emptyMessage, juce::dontSendNotification);

    // Strips "s1" and "s2" with bus "f3" give "s1|s2#f3".
    const auto newSignature = joinedIds (stripSpecs) + "#" + joinedIds (busSpecs);
    // The counts are checked too, because the ids alone can agree for different lists: no strips
    // and one strip with an empty id both join to an empty string.
    if (newSignature == signature && stripSpecs.size() == stripChannels.size() && busSpecs.size() == busChannels.size())
    {
        // The same channels: they take the fresh descriptions and stay.
        for (size_t i = 0; i < stripSpecs.size(); ++i)
            stripChannels[i]->update (std::move (stripSpecs[i]));
        for (size_t i = 0; i < busSpecs.size(); ++i)
            busChannels[i]->update (std::move (busSpecs[i]));
        return;
    }
    signature = newSignature;

    // A channel whose id is still listed is kept, so its fader (perhaps in the
    // user's hand) and its held peak carry on; the others are made anew.
    auto take = [this] (const juce::String& id) -> std::unique_ptr<Channel>
    {
        for (auto* list : { &stripChannels, &busChannels })
            for (auto& c : *list)
                if (c != nullptr && c->getSpec().id == id)
                    return std::move (c);
        return nullptr;
    };

    auto rebuilt = [&] (std::vector<Spec>& specs, juce::Component& content)
    {
        std::vector<std::unique_ptr<Channel>> channels;
        for (auto& channelSpec : specs)
        {
            auto channel = take (channelSpec.id);
            if (channel != nullptr)
                channel->update (std::move (channelSpec));
            else
                channel = std::make_unique<Channel> (*this, std::move (channelSpec));
            // A kept channel already on this row's content stays where it is; one from the other
            // row is moved onto this content.
            if (channel->getParentComponent() != &content)
                content.addAndMakeVisible (*channel);
            channels.push_back (std::move (channel));
        }
        return channels;
    };

    // Both rows are built into locals before the members are replaced, so the bus build can still
    // take channels left in the old strip vector. The assignments then destroy every channel that
    // no spec took.
    auto newStrips = rebuilt (stripSpecs, stripContent);
    auto newBuses = rebuilt (busSpecs, busContent);
    stripChannels = std::move (newStrips);
    busChannels = std::move (newBuses);

    // The empty message shows only when there are no strips and the message is non-empty.
    emptyLabel.setVisible (stripChannels.empty() && emptyMessage.isNotEmpty());
    resized();
    repaint();
}

void VolumeMixer::selectChannel (const juce::String& id)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (id == selectedId)
        return;
    selectedId = id;

    // Every channel repaints, since both the old and the new selection change their tint and
    // outline.
    for (auto* list : { &stripChannels, &busChannels })
        for (auto& c : *list)
            c->repaint();

    for (auto& c : stripChannels)
        if (c->getSpec().id == id)
        {
            // Centres the channel in the strip row, clamped at the left: a channel at x 490 in a
            // row 300 wide gives 490 + 46 - 150 = 386. The bus row is not scrolled.
            const auto x = c->getX() + c->getWidth() / 2 - stripRow.getWidth() / 2;
            stripRow.setViewPosition (juce::jmax (0, x), 0);
            break;
        }
}

void VolumeMixer::setHeader (const juce::String& title, const juce::String& subtitle, const juce::StringArray& lines)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (title == headerTitle && subtitle == headerSubtitle && lines == headerLines)
        return;
    headerTitle = title;
    headerSubtitle = subtitle;
    headerLines = lines;
    // Only the header column repaints, and unchanged texts returned above without any repaint.
    repaint (headerArea);
}

void VolumeMixer::refreshChannels()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& c : stripChannels)
        c->refresh();
    for (auto& c : busChannels)
        c->refresh();
}

void VolumeMixer::timerCallback()
{
    refreshChannels();
}

void VolumeMixer::layoutRow (juce::Viewport& row, juce::Component& content, const std::vector<std::unique_ptr<Channel>>& channels)
{
    // Each channel takes channelPitch: 92 wide plus a gap of 6, so four channels need 392.
    const int width = (int) channels.size() * channelPitch;
    // Room for the scroll bar under the channels when they do not all fit.
    const int height = juce::jmax (90, row.getHeight() - (row.getWidth() < width ? 8 : 0));
    content.setSize (width, height);
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i]->setBounds (channelPitch * (int) i, 0, channelWidth, height);
}

// Splits the width into a header column, the strip row and, when there are buses, an island on the
// right that shows at most four channels before it scrolls. For 1000 by 200 with two buses: header
// (6, 4, 164, 192), bus island 210 wide at x 784 with its row at (791, 24, 196, 168), and strip
// row (184, 4, 590, 192).
void VolumeMixer::resized()
{
    const int x = 0, y = 0, w = getWidth(), h = getHeight();
    const int wp = juce::jmax (0, w - 12);
    const int hw = juce::jmin (wp, juce::jlimit (130, 190, wp / 6));
    const int ah = juce::jmax (0, h - 8);
    headerArea = { x + 6, y + 4, hw, ah };

    const int g = juce::jmin (wp - hw, 14);
    const int ax = x + 6 + hw + g;
    int aw = wp - hw - g;

    const int n = (int) busChannels.size();
    if (n > 0)
    {
        const int bw = juce::jmin (aw, juce::jmin (n, 4) * channelPitch + 14);
        busArea = { ax + aw - bw, y + 4, bw, ah };
        // The bus row starts 20 below the island's top, leaving room for the caption painted
        // there.
        const int rowHeight = ah < 9 ? 0 : juce::jmax (0, ah - 24);
        busRow.setBounds (busArea.getX() + 7, busArea.getY() + 20, juce::jmax (0, bw - 14), rowHeight);
        // The strips give up the island's width plus a gap of up to 10.
        aw -= bw + juce::jmin (aw - bw, 10);
    }
    else
    {
        busArea = {};
    }
    busRow.setVisible (n > 0);

    stripRow.setBounds (ax, y + 4, aw, ah);
    emptyLabel.setBounds (ax, y + 4, aw, ah);

    // Rows are laid out after their bounds are set, because layoutRow reads each row's size.
    layoutRow (stripRow, stripContent, stripChannels);
    layoutRow (busRow, busContent, busChannels);
}

// The header stacks a title line of up to 16, a subtitle of up to two lines in 40, then extra
// lines at 16 each while more than 14 remain. For an area 192 high, 188 are inside, 130 are left
// after the gap, and eight lines fit.
void VolumeMixer::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    const juce::Colour ink (t.ink);
    const int hx = headerArea.getX(), hy = headerArea.getY(), hw = headerArea.getWidth(), hh = headerArea.getHeight();
    const int textWidth = juce::jmax (0, hw - 8);
    const int inner = juce::jmax (0, hh - 4);

    const int titleHeight = juce::jmin (inner, 16);
    g.setColour (ink.withAlpha (0.5f));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (headerTitle, hx + 4, hy + 2, textWidth, titleHeight, juce::Justification::centredLeft, true);

    const int subtitleHeight = juce::jmin (inner - titleHeight, 40);
    g.setColour (ink);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawFittedText (headerSubtitle, { hx + 4, hy + 2 + titleHeight, textWidth, subtitleHeight },
                      juce::Justification::topLeft, 2, 0.75f);

    int remaining = inner - titleHeight - subtitleHeight;
    const int gap = juce::jmin (remaining, 2);
    int lineY = hy + 2 + titleHeight + subtitleHeight + gap;
    remaining -= gap;
    g.setColour (ink.withAlpha (0.65f));
    g.setFont (juce::Font (12.0f));
    for (auto& line : headerLines)
    {
        if (remaining <= 14)
            break;
        const int rowHeight = juce::jmin (remaining, 16);
        g.drawFittedText (line, { hx + 4, lineY, textWidth, rowHeight }, juce::Justification::centredLeft, 1, 0.75f);
        lineY += rowHeight;
        remaining -= rowHeight;
    }

    g.setColour (ink.withAlpha (0.12f));
    // A faint divider in the gap between the header and the strips.
    g.fillRect (hx + hw + 6, hy + 4, 1, juce::jmax (0, hh - 8));

    if (! busChannels.empty())
    {
        // The bus island is drawn behind the bus row with a transparent fill, and its caption sits
        // in the 20 above the row.
        paintIsland (g, busArea.toFloat(), 12.0f, juce::Colours::transparentBlack);
        g.setColour (ink.withAlpha (0.5f));
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText (busCaption, busArea.getX() + 8, busArea.getY() + 4, juce::jmax (0, busArea.getWidth() - 16),
                    juce::jmin (juce::jmax (0, busArea.getHeight() - 8), 14), juce::Justification::centredLeft, true);
    }
}
} // namespace brenvik
