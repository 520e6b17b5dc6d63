// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/TransportBar.h"
#include "engine/RackEngine.h"
#include "show/PlaybackProcessor.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <cmath>

namespace brenvik
{
namespace
{
// Item ids for the click output box. Each id is the first channel of its pair plus one, because a
// ComboBox id of 0 means nothing is selected: id 1 gives setClickOutput (0) and id 3 gives
// setClickOutput (2), and refresh selects getClickOutput() + 1 to map back.
constexpr int outputs12Id = 1, outputs34Id = 3;
const juce::String outputs34Text ("Salidas 3-4");
const juce::String silentClickText ("El dispositivo de audio no tiene salidas 3-4: el click no se oye. Elige Salidas 1-2.");

// Popup text for the level knob. The knob's minimum is -60, so the bottom of its travel reads
// "-inf"; any other value gets one decimal, e.g. -12.0 becomes "-12.0 dB".
juce::String levelText (double db)
{
    return db <= -60.0 ? juce::String ("-inf") : juce::String (db, 1) + " dB";
}

// Until the page's icon buttons arrive these are plain buttons with a short
// word; the tooltip is the icon's text.
void prepareButton (juce::TextButton& b, const juce::String& text, const juce::String& tooltip)
{
    b.setButtonText (text);
    b.setTooltip (tooltip);
}
} // namespace

TransportBar::TransportBar (Show& s, RackEngine& r)
    : show (s), rack (r)
{
    // The tooltip and icon set here are only a starting point; updateLiveValues swaps both
    // whenever the play state changes.
    prepareButton (play, {}, "Reproducir");
    setThemeRole (play, "accentOn");
    // updateLiveValues runs straight after the action so the button and clock follow the click at
    // once, rather than up to 40 ms later on the next 25 Hz tick.
    play.onClick = [this]
    {
        show.performAction (Show::playStop);
        updateLiveValues();
    };

    prepareButton (rewind, {}, "Volver al inicio");
    rewind.onClick = [this]
    {
        // With no transport the click only refreshes the display.
        if (auto* transport = rack.getTransport())
            transport->rewind();
        updateLiveValues();
    };

    time.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 16.0f, juce::Font::bold));
    time.setJustificationType (juce::Justification::centred);
    time.setMinimumHorizontalScale (0.6f);

    setUp.setFont (juce::Font (14.0f));
    setUp.setMinimumHorizontalScale (0.7f);
    setThemeRole (setUp, "ink:0.6");

    addMetronome.setTooltip ("Crear una pista de metronomo para este Set Up (cada Set Up tiene la suya)");
    addMetronome.onClick = [this] { show.setMetronomeTrack (show.getCurrentSongIndex(), true); };

    tempo.setSliderStyle (juce::Slider::IncDecButtons);
    tempo.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    tempo.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 52, 22);
    // 30 to 300 in half steps. refresh sets the value with dontSendNotification, so showing a Set
    // Up's tempo does not write it back through onValueChange.
    tempo.setRange (30.0, 300.0, 0.5);
    tempo.onValueChange = [this] { show.setTempo (tempo.getValue()); };

    // Each item's id equals its beat count, so getSelectedId is the count itself and refresh can
    // select a count directly.
    for (int n = 2; n <= 12; ++n)
        beats.addItem (juce::String (n) + " tiempos", n);
    beats.onChange = [this]
    {
        // Id 0 means no item is selected, e.g. after refresh shows an out-of-range count as plain
        // text; such a state is not written back to the show.
        if (beats.getSelectedId() > 0)
        {
            show.setBeatsPerBar (beats.getSelectedId());
            // Only the dots are repainted, because paint takes their number from the song's
            // beatsPerBar.
            repaint (beatArea);
        }
    };

    prepareButton (click, {}, "Silenciar o activar la pista de metronomo");
    click.setClickingTogglesState (true);
    click.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff546e7a));
    // The toggle state, flipped by the click itself, is the on/off value handed to the show.
    click.onClick = [this] { show.setClick (click.getToggleState()); };

    level.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    level.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    level.setRange (-60.0, 6.0, 0.1);
    // A double-click puts the knob back at 0 dB.
    level.setDoubleClickReturnValue (true, 0.0);
    level.textFromValueFunction = levelText;
    // The value popup (text from levelText) appears on hover, not while dragging, and stays for
    // 2000 ms.
    level.setPopupDisplayEnabled (false, true, nullptr, 2000);
    level.setTooltip ("Volumen del click");
    level.onValueChange = [this] { rack.setClickGainDb ((float) level.getValue()); };

    output.addItem ("Salidas 1-2", outputs12Id);
    output.addItem (outputs34Text, outputs34Id);
    output.onChange = [this]
    {
        // id - 1 turns the item id back into the pair's first channel (0 or 2).
        if (output.getSelectedId() > 0)
            rack.setClickOutput (output.getSelectedId() - 1);
        // Runs even when nothing is selected, so the warning colour, tooltip and message always
        // match the box's current choice.
        updateOutputChoice();
    };

    prepareButton (removeMetronome, {}, "Quitar la pista de metronomo de este Set Up");
    removeMetronome.onClick = [this] { show.setMetronomeTrack (show.getCurrentSongIndex(), false); };

    addBacking.setTooltip ("Agregar una backing track: crea una tira con el archivo, como las de instrumento. "
                           "Las partes deciden cuales suenan, asi un mismo Set Up sirve para varias canciones");
    addBacking.onClick = [this] { chooseBackingTrack(); };

    setThemeRole (message, "warningText");
    message.setAlpha (0.6f);
    message.setMinimumHorizontalScale (0.6f);

    for (auto* c : std::initializer_list<juce::Component*> { &play, &rewind, &time, &setUp, &addMetronome, &tempo, &beats,
                                                             &click, &level, &output, &removeMetronome, &addBacking, &message })
        addAndMakeVisible (c);

    // The bar listens before the first refresh so that no change made after it goes unseen. The
    // destructor detaches in the reverse order.
    show.addListener (this);
    rack.addListener (this);
    rack.getDeviceManager().addChangeListener (this);
    refresh();
    updateLiveValues();
}

TransportBar::~TransportBar()
{
    // The timer stops before the listeners are detached, so no tick runs while the bar is being
    // torn down.
    stopTimer();
    rack.getDeviceManager().removeChangeListener (this);
    rack.removeListener (this);
    show.removeListener (this);
}

//==============================================================================
void TransportBar::refresh()
{
    const auto* song = show.getCurrentSong();
    // This flag decides which controls are visible, how resized lays them out, and whether paint
    // draws the beat dots and tempo caption.
    metronomeTrack = song != nullptr && song->metronomeTrack;

    setUp.setText ("Pistas: " + (song != nullptr ? song->name : juce::String()), juce::dontSendNotification);

    addMetronome.setVisible (! metronomeTrack);
    for (auto* c : std::initializer_list<juce::Component*> { &tempo, &beats, &click, &level, &output, &removeMetronome })
        c->setVisible (metronomeTrack);

    if (song != nullptr)
    {
        tempo.setValue (song->tempo, juce::dontSendNotification);
        // Counts from 2 to 12 have items. Any other count is shown as text with no item selected,
        // so the box still shows the song's value.
        if (song->beatsPerBar >= 2 && song->beatsPerBar <= 12)
            beats.setSelectedId (song->beatsPerBar, juce::dontSendNotification);
        else
            beats.setText (juce::String (song->beatsPerBar) + " tiempos", juce::dontSendNotification);
        click.setToggleState (song->click, juce::dontSendNotification);
    }
    // The click level and output are read from the rack, not the song, so they are updated even
    // when there is no current Set Up.
    level.setValue (rack.getClickGainDb(), juce::dontSendNotification);
    output.setSelectedId (rack.getClickOutput() + 1, juce::dontSendNotification);
    updateOutputChoice();

    // Each refresh replaces the message with the show's track error, so an earlier backing-load
    // failure disappears once the show changes.
    loadMessage = show.getTrackError();
    updateMessage();
    updateTotalLength();

    // The set of visible controls may have changed with metronomeTrack, and resized places one set
    // or the other.
    resized();
    repaint();
}

void TransportBar::updateOutputChoice()
{
    // A 2-output device cannot play the click on 3-4. The choice stays (the
    // next device may have them), but the bar says why nothing is heard: the
    // choice in the warning colour, its tooltip, the message and, once per
    // change, the page's message line.
    const bool silent = rack.numActiveOutputs() < 4 && output.getSelectedId() == outputs34Id;

    output.setTooltip (silent ? silentClickText : juce::String ("Salidas del click"));
    if (silent)
    {
        setThemeRole (output, "warningChoice");
    }
    else
    {
        // Removing both the theme role and the text colour override returns the box to the
        // look-and-feel's normal colours.
        output.getProperties().remove (themeRoleProperty);
        output.removeColour (juce::ComboBox::textColourId);
    }

    // Comparing with clickSilent means the page's message line hears about the silent click only
    // when the state flips, not on every device change message.
    if (silent != clickSilent)
    {
        clickSilent = silent;
        updateMessage();
        if (silent)
            say (silentClickText);
    }
}

void TransportBar::updateMessage()
{
    // Order of precedence: a load failure first, then the silent click warning, otherwise an empty
    // line.
    message.setText (loadMessage.isNotEmpty() ? loadMessage : clickSilent ? silentClickText : juce::String(),
                     juce::dontSendNotification);
    message.setTooltip (message.getText());
}

void TransportBar::say (const juce::String& text)
{
    if (onMessage && text.isNotEmpty())
        onMessage (text);
}

//==============================================================================
juce::String TransportBar::formatTime (double seconds)
{
    // Tenths counted down, so a running clock never shows a moment early; the
    // small allowance keeps 1.5 s from reading 1.4 after a rounding error.
    const auto tenths = (juce::int64) std::floor (juce::jmax (0.0, seconds) * 10.0 + 1.0e-6);
    // Worked example: 125.37 s is floor (1253.7) = 1253 tenths, so 2 minutes with 53 tenths left,
    // shown as "2:05.3". Negative input is clamped to "0:00.0".
    const auto minutes = tenths / 600;
    const auto rest = tenths % 600;
    return juce::String (minutes) + ":" + juce::String (rest / 10).paddedLeft ('0', 2) + "." + juce::String (rest % 10);
}

void TransportBar::updateTotalLength()
{
    // The total is the longer of the Set Up track and the longest active backing file, so a
    // backing track longer than the Set Up track stretches the shown total.
    auto* transport = rack.getTransport();
    const auto length = juce::jmax (transport != nullptr ? transport->trackLengthSeconds() : 0.0,
                                    rack.longestActiveBackingLength());
    // A total that has not changed skips the clock update; rack and strip change messages arrive
    // far more often than lengths change.
    if (length != totalLength)
    {
        totalLength = length;
        updateLiveValues();
    }
}

void TransportBar::updateLiveValues()
{
    auto* transport = rack.getTransport();
    const bool playing = transport != nullptr && transport->isPlaying();

    if (play.getToggleState() != playing)
    {
        play.setToggleState (playing, juce::dontSendNotification);
        play.setIcon (playing ? Icon::stop : Icon::play);
        play.setTooltip (playing ? "Detener" : "Reproducir");
    }

    // Label::setText repaints only when the text differs.
    time.setText (formatTime (transport != nullptr ? transport->positionSeconds() : 0.0)
                      + (totalLength > 0.0 ? " / " + formatTime (totalLength) : juce::String()),
                  juce::dontSendNotification);

    // playing is only true when transport is non-null, so the dereference is guarded. -1 while
    // stopped lights no dot, and the beat area repaints only when the beat moves.
    const auto beat = playing ? transport->currentBeat() : -1;
    if (beat != shownBeat)
    {
        shownBeat = beat;
        repaint (beatArea);
    }
}

//==============================================================================
std::vector<juce::Rectangle<int>> TransportBar::beatDots (juce::Rectangle<int> area, int count)
{
    std::vector<juce::Rectangle<int>> dots;
    if (count <= 0 || area.isEmpty())
        return dots;

    // s is the pitch of each dot: the width shared by the count, capped by the height; each dot is
    // 2 px smaller, which leaves the gap. Example: a 110 x 16 area with 4 beats gives min (27, 16)
    // = 16, so 14 px dots at x offsets 0, 16, 32 and 48, centred vertically.
    const auto s = juce::jmin (count < 2 ? area.getWidth() : area.getWidth() / count, area.getHeight());
    const auto d = s - 2;
    // An area too small for a 1 px dot yields no dots.
    if (d <= 0)
        return dots;
    for (int i = 0; i < count; ++i)
        dots.emplace_back (area.getX() + i * s, area.getY() + area.getHeight() / 2 - d / 2, d, d);
    return dots;
}

void TransportBar::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    paintIsland (g, getLocalBounds().toFloat(), theme.panelRadius, juce::Colours::transparentBlack);

    if (metronomeTrack)
    {
        const auto* song = show.getCurrentSong();
        // The count is clamped to 1..32 for drawing, and 4 dots are shown when there is no current
        // song.
        const auto count = song != nullptr ? juce::jlimit (1, 32, song->beatsPerBar) : 4;
        const auto dots = beatDots (beatArea, count);
        for (int i = 0; i < (int) dots.size(); ++i)
        {
            // The lit dot uses meterHot on the first beat of the bar and meterLow on other beats;
            // the unlit dots are faint ink.
            if (i == shownBeat)
                g.setColour (juce::Colour (i == 0 ? theme.meterHot : theme.meterLow));
            else
                g.setColour (juce::Colour (theme.ink).withAlpha (0.15f));
            g.fillEllipse (dots[(size_t) i].toFloat());
        }

        paintCaption (g, "Tempo", tempoCaption, juce::Justification::centredLeft);
    }
    paintCaption (g, "Backing", backingCaption, juce::Justification::centredLeft);
}

void TransportBar::resized()
{
    // The 8 px sides and 6 px top margins, plus a 12 px height cut, centre the row of controls
    // vertically.
    auto area = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (6);
    area.setHeight (juce::jmax (0, getHeight() - 12));

    // Each piece takes its width, or what is left when the bar is narrow.
    auto take = [&area] (int w) { return area.removeFromLeft (juce::jmin (w, area.getWidth())); };
    // gap consumes width like take but discards the rectangle, so on a narrow bar the gaps also
    // shrink to whatever width is left.
    auto gap = [&take] (int w) { take (w); };

    play.setBounds (take (52));
    gap (4);
    rewind.setBounds (take (44));
    gap (6);
    time.setBounds (take (130));
    gap (8);
    setUp.setBounds (take (170));
    gap (8);

    if (metronomeTrack)
    {
        // The hidden button gets empty bounds so it takes no space.
        addMetronome.setBounds ({});
        beatArea = take (beatDisplayWidth);
        tempoCaption = take (50).withTrimmedLeft (4);
        tempo.setBounds (take (100));
        gap (6);
        beats.setBounds (take (100));
        gap (8);
        click.setBounds (take (44));
        level.setBounds (take (34));
        output.setBounds (take (104));
        gap (4);
        removeMetronome.setBounds (take (36));
    }
    else
    {
        // Empty rectangles make paint's captions and repaint (beatArea) do nothing while there is
        // no metronome track.
        beatArea = tempoCaption = {};
        addMetronome.setBounds (take (170));
    }

    gap (12);
    backingCaption = take (64);
    addBacking.setBounds (take (150));
    gap (6);
    // The message label takes whatever width is left.
    message.setBounds (area);
}

//==============================================================================
void TransportBar::chooseBackingTrack()
{
    // Only one chooser runs at a time; a second click while one is open does nothing.
    // isChoosingFile reports this state.
    if (chooser != nullptr)
        return;

   #if JUCE_LINUX
    // The desktop's own chooser on Linux is a separate program whose patterns
    // match case (TAKE.WAV would be hidden); the framework's dialog does not.
    constexpr bool useOSNativeDialogBox = false;
   #else
    constexpr bool useOSNativeDialogBox = true;
   #endif

    chooser = std::make_unique<juce::FileChooser> ("Backing track", juce::File(), "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3",
                                                   useOSNativeDialogBox);
    // The SafePointer lets the callback notice that the bar has been deleted while the dialog was
    // open.
    juce::Component::SafePointer<TransportBar> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
    {
        if (safe == nullptr)
            return;
        const auto file = fc.getResult();
        // The chooser is finished with; it goes once this call has returned.
        juce::MessageManager::callAsync ([safe] { if (safe != nullptr) safe->chooser.reset(); });
        // A cancelled dialog returns an empty File, and no strip is added.
        if (file != juce::File())
            safe->addBackingTrack (file);
    });
}

void TransportBar::addBackingTrack (const juce::File& file)
{
    // The new strip is named after the file without its extension, e.g. "Intro" for Intro.wav.
    const auto id = rack.addStrip (StripKind::backing, file.getFileNameWithoutExtension());
    // The text setBackingFile returns becomes loadMessage, which takes priority in updateMessage;
    // say passes it on only when it is not empty.
    loadMessage = rack.setBackingFile (id, file.getFullPathName());
    updateMessage();
    say (loadMessage);
}
} // namespace brenvik
