// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/SetlistPanel.h"
#include "show/Show.h"
#include "ui/Dialogs.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

namespace brenvik
{
namespace
{
// Start of a drag description for a Set Up header; getDragSourceDescription puts the song index
// after it, and isInterestedInDragSource accepts only descriptions that begin with it.
constexpr const char* songDragPrefix = "song:";

// Until the page's icon buttons arrive these are plain buttons with a short
// word; the long text stays the tooltip, as it will on the icon.
void prepareButton (juce::TextButton& b, const juce::String& text, const juce::String& tooltip)
{
    b.setButtonText (text);
    b.setTooltip (tooltip);
}

// Read from the current theme on every call, so a theme change shows at the next paint.
juce::Colour ink() { return juce::Colour (currentTheme().ink); }

// "song:<index>" with nothing else; -1 for any other text.
int songFromDescription (const juce::var& description)
{
    const auto text = description.toString();
    if (! text.startsWith (songDragPrefix))
        return -1;
    const auto number = text.substring ((int) std::strlen (songDragPrefix));
    // At most six digits, so getIntValue cannot overflow; "song:", "song:-1" and "song:2x" all
    // give -1, while "song:2" gives 2.
    if (number.isEmpty() || number.length() > 6 || ! number.containsOnly ("0123456789"))
        return -1;
    return number.getIntValue();
}
} // namespace

//==============================================================================
MidiActionsComponent::MidiActionsComponent (Show& s)
    : show (&s)
{
    instruction.setText ("Pulsa Aprender y luego el pedal, boton o tecla que quieras usar.", juce::dontSendNotification);
    instruction.setFont (juce::Font (14.0f));
    setThemeRole (instruction, "ink:0.7");
    addAndMakeVisible (instruction);

    // One row per show action, indexed by the action number; `a` is captured by value, so each
    // row's buttons act on their own action.
    for (int a = 0; a < Show::numActions; ++a)
    {
        auto& row = rows[(size_t) a];
        row.name.setText (Show::actionName ((Show::Action) a), juce::dontSendNotification);
        row.name.setFont (juce::Font (14.0f, juce::Font::bold));
        row.binding.setFont (juce::Font (14.0f));
        row.binding.setMinimumHorizontalScale (0.7f);
        row.learn.onClick = [this, a]
        {
            // After detach the show pointer is null and the buttons do nothing.
            if (show == nullptr)
                return;
            // The learn button toggles: a second press on the action being learned cancels it.
            if (show->isLearningAction ((Show::Action) a))
                show->cancelLearningAction();
            else
                show->startLearningAction ((Show::Action) a);
            refreshRows();
        };
        row.clear.onClick = [this, a]
        {
            if (show == nullptr)
                return;
            show->clearActionBinding ((Show::Action) a);
            refreshRows();
        };
        for (auto* c : std::initializer_list<juce::Component*> { &row.name, &row.binding, &row.learn, &row.clear })
            addAndMakeVisible (c);
    }

    refreshRows();
    setSize (width, height);
    // Registered last; detach removes the listener and the destructor calls detach.
    show->addListener (this);
}

MidiActionsComponent::~MidiActionsComponent()
{
    detach();
}

// Returns at once on a second call. Any action still being learned is cancelled, so no learning
// stays pending once this component lets go of the show.
void MidiActionsComponent::detach()
{
    if (show == nullptr)
        return;
    show->removeListener (this);
    if (show->learningAction() >= 0)
        show->cancelLearningAction();
    show = nullptr;
}

// Used by the Set Up panel's destructor; also closes the call-out box that holds this component,
// if there is one.
void MidiActionsComponent::release()
{
    detach();
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void MidiActionsComponent::refreshRows()
{
    if (show == nullptr)
        return;

    // Labels and buttons repaint only when their text really changes.
    for (int a = 0; a < Show::numActions; ++a)
    {
        auto& row = rows[(size_t) a];
        const bool learning = show->isLearningAction ((Show::Action) a);
        row.binding.setText (learning ? juce::String ("Esperando mensaje MIDI...")
                                      : Show::describeBinding (show->actionBinding ((Show::Action) a)),
                             juce::dontSendNotification);
        // The button text is compared first so the button is only touched when learning starts or
        // stops.
        const juce::String learnText (learning ? "Cancelar" : "Aprender");
        if (row.learn.getButtonText() != learnText)
            row.learn.setButtonText (learnText);
    }
}

void MidiActionsComponent::resized()
{
    auto area = getLocalBounds().reduced (12, 10);
    instruction.setBounds (area.removeFromTop (24));
    area.removeFromTop (6);

    // Rows share the height by integer division; the leftover pixels stay empty at the bottom.
    const int rowH = area.getHeight() / Show::numActions;
    for (auto& row : rows)
    {
        // From the left, 152 px of name; from the right, 72 px for clear and 88 px for learn, with
        // 6 px gaps; the binding gets what remains.
        auto r = area.removeFromTop (rowH).reduced (0, 2);
        row.name.setBounds (r.removeFromLeft (152));
        r.removeFromLeft (6);
        row.clear.setBounds (r.removeFromRight (72));
        r.removeFromRight (6);
        row.learn.setBounds (r.removeFromRight (88));
        r.removeFromRight (6);
        row.binding.setBounds (r);
    }
}

//==============================================================================
SetlistPanel::SetlistPanel (Show& s)
    : show (s)
{
    list.setModel (this);
    list.setRowHeight (rowHeight);
    // A press on a Set Up may begin a drag; only a click that did not drag
    // selects it, so reordering never switches Set Ups (which stops the transport).
    list.setRowSelectedOnMouseDown (false);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    // Empty button text: these buttons show only their tooltip; addSong and addPart are not
    // prepared here.
    prepareButton (previous, {}, "Parte anterior");
    prepareButton (next, {}, "Parte siguiente");
    prepareButton (rename, {}, "Renombrar la parte en curso");
    prepareButton (remove, {}, "Eliminar la parte en curso");
    prepareButton (moveUp, {}, "Subir el Set Up");
    prepareButton (moveDown, {}, "Bajar el Set Up");
    prepareButton (midi, {}, "Control MIDI: asignar pedales y botones a las acciones");

    // Previous and next go through the show's action dispatch instead of selecting a part
    // directly.
    previous.onClick = [this] { show.performAction (Show::previousPart); };
    next.onClick = [this] { show.performAction (Show::nextPart); };
    addSong.onClick = [this] { show.addSong(); };
    addPart.onClick = [this] { show.addPart(); };
    // Rename and the move buttons act on the current song and part indices at the moment of the
    // click.
    rename.onClick = [this] { askForName ({ show.getCurrentSongIndex(), show.getCurrentPartIndex() }); };
    remove.onClick = [this] { deleteCurrent(); };
    moveUp.onClick = [this] { show.stepSong (show.getCurrentSongIndex(), -1); };
    moveDown.onClick = [this] { show.stepSong (show.getCurrentSongIndex(), +1); };
    midi.onClick = [this] { openMidiActions(); };

    for (auto* b : std::initializer_list<juce::TextButton*> { &previous, &next, &addSong, &addPart, &rename, &remove, &moveUp, &moveDown, &midi })
        addAndMakeVisible (b);

    // Listens before the first refresh, so any later change of the show reaches showChanged.
    show.addListener (this);
    refresh();
}

// The show keeps a listener pointer to this panel, so the panel unregisters first.
SetlistPanel::~SetlistPanel()
{
    show.removeListener (this);
    // The call-out lives on the desktop and may outlast the panel; it must
    // not reach the show after the page (and then the show) are gone.
    if (auto* open = openActions.getComponent())
        open->release();
    // Clears the model so the list does not call back into this panel while it is destroyed.
    list.setModel (nullptr);
}

void SetlistPanel::showChanged()
{
    refresh();
}

// Rebuilds the flat row list: a header {song, -1} for each song, followed by one row per part. For
// two songs with 2 and 1 parts the rows are {0,-1}, {0,0}, {0,1}, {1,-1}, {1,0}.
void SetlistPanel::refresh()
{
    rows.clear();
    const auto& songs = show.getSongs();
    for (int s = 0; s < (int) songs.size(); ++s)
    {
        rows.push_back ({ s, -1 });
        for (int p = 0; p < (int) songs[(size_t) s].parts.size(); ++p)
            rows.push_back ({ s, p });
    }

    list.updateContent();
    // The list selection always shows the current part, or nothing when no row matches it.
    const auto current = rowOfCurrentPart();
    if (current >= 0)
        list.selectRow (current);
    else
        list.deselectAllRows();
    list.repaint();
}

// A linear search for the show's current song and part pair; -1 when no row holds it.
int SetlistPanel::rowOfCurrentPart() const
{
    const Row current { show.getCurrentSongIndex(), show.getCurrentPartIndex() };
    for (int i = 0; i < (int) rows.size(); ++i)
        if (rows[(size_t) i] == current)
            return i;
    return -1;
}

//==============================================================================
void SetlistPanel::paint (juce::Graphics&)
{
    // The page's side panel draws the card behind the list.
}

void SetlistPanel::paintOverChildren (juce::Graphics& g)
{
    // dropRow is an insertion row: -1 means no drag is over the panel, and rows.size() means after
    // the last row.
    if (dropRow < 0 || rows.empty())
        return;

    const bool atEnd = dropRow >= (int) rows.size();
    // Row positions are relative to the list, so the list's top is added. At the end, the mark
    // sits on the bottom edge of the last row.
    const auto rowArea = list.getRowPosition (atEnd ? (int) rows.size() - 1 : dropRow, true);
    auto y = list.getY() + (atEnd ? rowArea.getBottom() - 2 : rowArea.getY());
    // The jmax keeps the upper limit at or above the lower one when the list is shorter than 4 px;
    // the 4 px mark is kept inside the list.
    y = juce::jlimit (list.getY(), juce::jmax (list.getY(), list.getBottom() - 4), y);
    g.setColour (juce::Colour (currentTheme().highlight));
    g.fillRect (list.getX(), y, list.getWidth(), 4);
}

void SetlistPanel::resized()
{
    // Top strip first (28 px), then the bottom controls from the bottom up: MIDI 26 px, moves 26
    // px and steps 44 px, with 4 px gaps; the list gets the rest.
    auto area = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (4).withTrimmedBottom (4);

    auto top = area.removeFromTop (28);
    remove.setBounds (top.removeFromRight (36));
    top.removeFromRight (4);
    rename.setBounds (top.removeFromRight (36));
    top.removeFromRight (4);
    // Add song and add part share what rename and remove leave. With 200 px left each gets 98 px
    // around a 4 px gap.
    const auto half = (top.getWidth() - 4) / 2;
    addSong.setBounds (top.removeFromLeft (half));
    top.removeFromLeft (4);
    addPart.setBounds (top);
    area.removeFromTop (4);

    midi.setBounds (area.removeFromBottom (26));
    area.removeFromBottom (4);
    auto moves = area.removeFromBottom (26);
    moveUp.setBounds (moves.removeFromLeft ((moves.getWidth() - 4) / 2));
    moves.removeFromLeft (4);
    moveDown.setBounds (moves);
    area.removeFromBottom (4);
    auto steps = area.removeFromBottom (44);
    previous.setBounds (steps.removeFromLeft ((steps.getWidth() - 4) / 2));
    steps.removeFromLeft (4);
    next.setBounds (steps);
    area.removeFromBottom (4);

    list.setBounds (area);
}

//==============================================================================
void SetlistPanel::paintListBoxItem (int rowIndex, juce::Graphics& g, int width, int height, bool)
{
    // Rows and songs are checked separately, since the list can ask for a row before refresh has
    // caught up with a changed setlist.
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()))
        return;

    const auto& theme = currentTheme();
    const auto row = rows[(size_t) rowIndex];
    const auto& songs = show.getSongs();
    if (! juce::isPositiveAndBelow (row.song, (int) songs.size()))
        return;
    const auto& song = songs[(size_t) row.song];
    const bool currentSong = row.song == show.getCurrentSongIndex();

    if (row.isHeader())
    {
        // Header band; it is darker for the current song.
        g.setColour (ink().withAlpha (currentSong ? 0.16f : 0.07f));
        g.fillRect (0, 1, width, height - 2);

        // The grip: three rows of two dots at the right edge.
        const int gripW = 12;
        // The grip is 12 px wide, 6 px from the right edge, with dots 5 px apart centred on the
        // row.
        const auto grip = juce::Rectangle<int> (width - gripW - 6, 0, gripW, height);
        g.setColour (ink().withAlpha (0.4f));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c)
                g.fillEllipse ((float) grip.getX() + 2.0f + (float) c * 5.0f,
                               (float) grip.getCentreY() - 6.0f + (float) r * 5.0f, 2.6f, 2.6f);

        auto textRight = grip.getX() - 4;
        // The CLICK label appears only for songs with a metronome track; it is bright when
        // song.click is set, and it narrows the space for the name.
        if (song.metronomeTrack)
        {
            const auto clickArea = juce::Rectangle<int> (grip.getX() - 4 - 34, 0, 34, height);
            g.setColour (ink().withAlpha (song.click ? 0.7f : 0.3f));
            g.setFont (juce::Font (10.0f, juce::Font::bold));
            g.drawText ("CLICK", clickArea, juce::Justification::centredRight, false);
            textRight = clickArea.getX() - 4;
        }

        g.setColour (ink());
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        // Songs are numbered from 1 on screen; the index stays 0-based everywhere else.
        g.drawText (juce::String (row.song + 1) + ". " + song.name, juce::Rectangle<int> (8, 0, juce::jmax (0, textRight - 8), height),
                    juce::Justification::centredLeft, true);
        return;
    }

    if (! juce::isPositiveAndBelow (row.part, (int) song.parts.size()))
        return;

    // The current part is drawn on the accent colour; other parts are dimmed ink.
    const bool current = currentSong && row.part == show.getCurrentPartIndex();
    const auto textArea = juce::Rectangle<int> (28, 0, juce::jmax (0, width - 34), height);
    if (current)
    {
        g.setColour (juce::Colour (theme.accent));
        g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).reduced (4, 2).toFloat(), 4.0f);
        g.setColour (juce::Colour (theme.onAccent));
        g.setFont (juce::Font (15.0f, juce::Font::bold));
    }
    else
    {
        g.setColour (ink().withAlpha (0.8f));
        g.setFont (juce::Font (15.0f));
    }
    g.drawText (song.parts[(size_t) row.part].name, textArea, juce::Justification::centredLeft, true);
}

void SetlistPanel::listBoxItemClicked (int rowIndex, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()))
        return;

    // Right click: the list's mark goes back to the current part, and the menu is shown for the
    // clicked row without selecting it.
    if (e.mods.isPopupMenu())
    {
        // The list marked the row under the click; the mark belongs to the current part.
        const auto current = rowOfCurrentPart();
        if (current >= 0)
            list.selectRow (current);
        showRowMenu (rowIndex);
        return;
    }

    const auto row = rows[(size_t) rowIndex];
    // A click on a header selects that song's first part.
    show.selectPart (row.song, row.isHeader() ? 0 : row.part);
}

void SetlistPanel::listBoxItemDoubleClicked (int rowIndex, const juce::MouseEvent& e)
{
    // Double click renames the row's Set Up or part; a right double click is left to the menu.
    if (juce::isPositiveAndBelow (rowIndex, (int) rows.size()) && ! e.mods.isPopupMenu())
        askForName (rows[(size_t) rowIndex]);
}

juce::String SetlistPanel::getTooltipForRow (int rowIndex)
{
    // Long names are cut with an ellipsis in the row; the tooltip has them whole.
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()))
        return {};
    const auto row = rows[(size_t) rowIndex];
    const auto& songs = show.getSongs();
    if (! juce::isPositiveAndBelow (row.song, (int) songs.size()))
        return {};
    const auto& song = songs[(size_t) row.song];
    if (row.isHeader())
        return juce::String (row.song + 1) + ". " + song.name;
    return juce::isPositiveAndBelow (row.part, (int) song.parts.size()) ? song.parts[(size_t) row.part].name : juce::String();
}

// Only a single header row drags; part rows give an empty description, so parts cannot be dragged.
// Song 2's header gives "song:2".
juce::var SetlistPanel::getDragSourceDescription (const juce::SparseSet<int>& selected)
{
    if (selected.size() != 1)
        return {};
    const auto rowIndex = selected[0];
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()) || ! rows[(size_t) rowIndex].isHeader())
        return {};
    return songDragPrefix + juce::String (rows[(size_t) rowIndex].song);
}

//==============================================================================
juce::PopupMenu SetlistPanel::rowMenu (int rowIndex) const
{
    // Item ids shared by both menus: 1 rename, 2 delete, 3 go to, 4 metronome track; showRowMenu
    // switches on them. Delete is disabled for the last Set Up or the last part of a song.
    juce::PopupMenu menu;
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()))
        return menu;

    const auto row = rows[(size_t) rowIndex];
    const auto& songs = show.getSongs();
    if (! juce::isPositiveAndBelow (row.song, (int) songs.size()))
        return menu;
    const auto& song = songs[(size_t) row.song];

    if (row.isHeader())
    {
        menu.addItem (1, "Editar el nombre del Set Up...");
        if (row.song != show.getCurrentSongIndex())
            menu.addItem (3, "Ir a este Set Up");
        menu.addItem (4, song.metronomeTrack ? "Quitar la pista de metronomo" : "Crear una pista de metronomo");
        menu.addSeparator();
        menu.addItem (2, "Eliminar el Set Up", songs.size() > 1);
    }
    else
    {
        menu.addItem (1, "Editar el nombre de la parte...");
        menu.addSeparator();
        menu.addItem (2, "Eliminar la parte", song.parts.size() > 1);
    }
    return menu;
}

void SetlistPanel::showRowMenu (int rowIndex)
{
    // The row is copied into the callback; the panel is reached through a SafePointer, since the
    // menu answers later and the panel may be gone by then.
    const auto row = rows[(size_t) rowIndex];
    const auto area = list.getRowPosition (rowIndex, true);
    const auto screenArea = list.localAreaToGlobal (area);

    juce::Component::SafePointer<SetlistPanel> safe (this);
    rowMenu (rowIndex).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenArea),
                                      [safe, row] (int chosen)
    {
        if (safe == nullptr)
            return;
        auto& s = safe->show;
        // The setlist may have shrunk while the menu was open.
        if (! juce::isPositiveAndBelow (row.song, (int) s.getSongs().size()))
            return;

        switch (chosen)
        {
            case 1: safe->askForName (row); break;
            case 2: safe->askToDelete (row); break;
            case 3: s.selectPart (row.song, 0); break;
            // The metronome toggle reads the song's state at the moment of choosing, not when the
            // menu opened.
            case 4: s.setMetronomeTrack (row.song, ! s.getSongs()[(size_t) row.song].metronomeTrack); break;
            default: break;
        }
    });
}

namespace
{
// The name shown for a row's Set Up or part; empty when it is gone.
juce::String nameOf (const Show& show, SetlistPanel::Row row)
{
    const auto& songs = show.getSongs();
    if (! juce::isPositiveAndBelow (row.song, (int) songs.size()))
        return {};
    const auto& song = songs[(size_t) row.song];
    if (row.isHeader())
        return song.name;
    return juce::isPositiveAndBelow (row.part, (int) song.parts.size()) ? song.parts[(size_t) row.part].name : juce::String();
}
} // namespace

void SetlistPanel::askForName (Row row)
{
    if (! juce::isPositiveAndBelow (row.song, (int) show.getSongs().size()))
        return;
    // The name at asking time is captured; the callback drops the answer when the row no longer
    // shows that name.
    const auto name = nameOf (show, row);

    // The answer comes later; by then the row must still be the one asked about.
    askForText (row.isHeader() ? "Nombre del Set Up" : "Nombre de la parte", {}, name, this,
                [this, row, name] (const juce::String& newName)
    {
        if (nameOf (show, row) != name)
            return;
        if (row.isHeader())
            show.renameSong (row.song, newName);
        else
            show.renamePart (row.song, row.part, newName);
    });
}

void SetlistPanel::askToDelete (Row row)
{
    const auto& songs = show.getSongs();
    if (! juce::isPositiveAndBelow (row.song, (int) songs.size()))
        return;
    // The last Set Up and the last part of a song are never deleted, as in the disabled menu item.
    if (row.isHeader() ? songs.size() < 2 : songs[(size_t) row.song].parts.size() < 2)
        return;

    const auto name = nameOf (show, row);
    // Besides the name, the count of songs, or of that song's parts, must also be unchanged when
    // the confirmation arrives.
    const auto count = row.isHeader() ? songs.size() : songs[(size_t) row.song].parts.size();
    const juce::String what (row.isHeader() ? "el Set Up" : "la parte");

    // Removal goes by index: it happens only while that index still holds
    // the same thing under the same name, so a setlist changed meanwhile
    // never loses a different Set Up or part.
    confirmThen ("Eliminar del setlist", "Se eliminara " + what + " \"" + name + "\".", this,
                 [this, row, name, count]
    {
        const auto& now = show.getSongs();
        if (nameOf (show, row) != name || ! juce::isPositiveAndBelow (row.song, (int) now.size()))
            return;
        if (row.isHeader())
        {
            if (now.size() == count)
                show.removeSong (row.song);
        }
        else if (now[(size_t) row.song].parts.size() == count)
        {
            show.removePart (row.song, row.part);
        }
    }, "Eliminar");
}

// Deletes the current part when its song has two or more; otherwise the whole current Set Up, if
// there are two or more. With one song of one part nothing happens.
void SetlistPanel::deleteCurrent()
{
    const auto* song = show.getCurrentSong();
    if (song == nullptr)
        return;
    if (song->parts.size() >= 2)
        askToDelete ({ show.getCurrentSongIndex(), show.getCurrentPartIndex() });
    else if (show.getSongs().size() >= 2)
        askToDelete ({ show.getCurrentSongIndex(), -1 });
}

void SetlistPanel::openMidiActions()
{
    // At most one MIDI dialog: a click while openActions still refers to one does nothing.
    if (openActions != nullptr)
        return;
    auto content = std::make_unique<MidiActionsComponent> (show);
    openActions = content.get();
    // The call-out box takes ownership of the content; openActions keeps only a pointer to it.
    juce::CallOutBox::launchAsynchronously (std::move (content), midi.getScreenBounds(), nullptr);
}

//==============================================================================
int SetlistPanel::insertionRowFor (int row) const
{
    // Moves the row under the pointer on to the next header, so a drop always lands between songs;
    // with rows {0,-1}, {0,0}, {0,1}, {1,-1}, a pointer on row 1 gives 3. An out-of-range row
    // gives the end.
    const auto count = (int) rows.size();
    if (row < 0 || row >= count)
        return count;
    while (row < count && ! rows[(size_t) row].isHeader())
        ++row;
    return row;
}

// The slot is the number of headers before the insertion row. With the rows above, insertion row 3
// gives slot 1, and the end gives 2.
int SetlistPanel::slotForInsertionRow (int insertionRow) const
{
    int slot = 0;
    for (int i = 0; i < juce::jmin (insertionRow, (int) rows.size()); ++i)
        if (rows[(size_t) i].isHeader())
            ++slot;
    return slot;
}

int SetlistPanel::rowUnder (juce::Point<int> p) const
{
    // Above the list counts as the first row. x is clamped into the list, so a pointer beside it
    // still finds a row. Below the last row it gives rows.size().
    if (p.y < list.getY())
        return 0;
    const auto row = list.getRowContainingPosition (juce::jlimit (0, list.getWidth() - 1, p.x - list.getX()), p.y - list.getY());
    return row >= 0 ? row : (int) rows.size();
}

void SetlistPanel::setDropRow (int row)
{
    // Repaints only when the mark moves.
    if (row != dropRow)
    {
        dropRow = row;
        repaint();
    }
}

bool SetlistPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (songDragPrefix);
}

void SetlistPanel::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void SetlistPanel::itemDragMove (const SourceDetails& details)
{
    setDropRow (insertionRowFor (rowUnder (details.localPosition)));
}

void SetlistPanel::itemDragExit (const SourceDetails&)
{
    setDropRow (-1);
}

void SetlistPanel::itemDropped (const SourceDetails& details)
{
    // The dragged song is read back from the description and checked against the current song
    // count before the move.
    const auto slot = slotForInsertionRow (insertionRowFor (rowUnder (details.localPosition)));
    setDropRow (-1);
    const auto from = songFromDescription (details.description);
    if (juce::isPositiveAndBelow (from, (int) show.getSongs().size()))
        show.moveSong (from, slot);
}
} // namespace brenvik
