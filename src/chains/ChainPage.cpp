// SPDX-License-Identifier: GPL-3.0-or-later
#include "chains/ChainPage.h"

#include "app/ThreadChecks.h"
#include "chains/ChainCanvas.h"
#include "engine/BuiltinPlugins.h"
#include "engine/ChainDocument.h"
#include "plugins/PluginFilter.h"
#include "show/Show.h"
#include "ui/ColourChooserGrid.h"
#include "ui/Dialogs.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <algorithm>
#include <set>

namespace brenvik
{
// A node counts as Level when its description is an internal one. openEditor then builds it
// directly instead of through the format manager.
bool ChainNode::isLevel() const
{
    return isInternalDescription (description);
}

namespace
{
// Filter box ids: two fixed entries, then categoryNames[i] at firstCategoryFilterId + i.
constexpr int allCategoriesId = 1;
constexpr int noCategoryFilterId = 2;
constexpr int firstCategoryFilterId = 3;
// Category box ids: "Sin categoria", then categoryNames[i] at firstCategoryId + i.
constexpr int noCategoryId = 1;
constexpr int firstCategoryId = 2;
// In chooseEffect, levelItemId sits above every effect item, which is numbered index + 1. In
// applyToStrip, replaceOffset is added to a strip id for the replace submenu, so strip ids are
// expected to stay below it.
constexpr int levelItemId = 100000;
constexpr int replaceOffset = 100000;

// Some end starts or ends more than one of the links.
bool linksBranch (const std::vector<std::pair<int, int>>& links)
{
    // Counts the links that start and end at each node. The first node seen a second time as a
    // start, or as a target, makes the graph branch. For example, {in→1, in→2} gives starts[in] =
    // 2 and returns true, while a plain series in→1→out never counts above one.
    std::map<int, int> starts, ends;
    for (auto [from, to] : links)
        if (++starts[from] > 1 || ++ends[to] > 1)
            return true;
    return false;
}

juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }
} // namespace

//==============================================================================
class ChainPage::ListModel : public juce::ListBoxModel
{
public:
    explicit ListModel (ChainPage& p) : page (p) {}

    int getNumRows() override { return (int) page.listed.size(); }

    // Rows are painted from the listed snapshot. An out-of-range row paints nothing.
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool) override
    {
        if (row < 0 || row >= (int) page.listed.size())
            return;
        const auto& entry = page.listed[(size_t) row];
        const auto& t = currentTheme();
        // The chain open in the editor is matched by its saved name. An unsaved chain therefore
        // highlights no row.
        const bool open = entry.name == page.savedName;
        auto ink = juce::Colour (t.ink);
        if (open)
        {
            g.setColour (juce::Colour (t.accent));
            g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (2.0f), t.cornerRadius);
            ink = juce::Colour (t.onAccent);
        }
        // A colour of 0 means the library does not know the category, or the entry has none.
        // Neither the stripe nor the category label is drawn then.
        const auto categoryColour = page.library.categoryColour (entry.category);
        if (categoryColour != 0)
        {
            g.setColour (juce::Colour (categoryColour));
            g.fillRect (3, 5, 5, juce::jmax (0, height - 10));
            g.setFont (juce::Font (10.0f, juce::Font::bold));
            g.drawText (entry.category, juce::Rectangle<int> (10, 0, width - 20, juce::jmin (14, height)).withY (3),
                        juce::Justification::centredRight, true);
        }
        g.setColour (ink);
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        // The name's width leaves 90 pixels on the right for the category label when one is drawn,
        // and 8 otherwise.
        g.drawText (entry.name, 12, 4, juce::jmax (0, width - 12 - (categoryColour != 0 ? 90 : 8)), 20, juce::Justification::centredLeft, true);
        g.setFont (juce::Font (12.0f));
        // The summary of an unreadable entry is drawn in the theme's warning colour instead of the
        // dimmed ink.
        g.setColour (entry.readable ? ink.withMultipliedAlpha (0.65f) : juce::Colour (t.warning));
        g.drawText (entry.summary, 12, 24, juce::jmax (0, width - 20), 18, juce::Justification::centredLeft, true);
    }

    // A click opens the row's chain in the editor. openListedChain ignores the chain already open
    // and asks before discarding unsaved edits.
    void listBoxItemClicked (int row, const juce::MouseEvent&) override { page.openListedChain (row); }

private:
    ChainPage& page;
};

//==============================================================================
ChainPage::ChainPage (RackEngine& r, ChainLibrary& l, Show& s)
    : rack (r), library (l), show (s),
      listModel (std::make_unique<ListModel> (*this)),
      canvas (std::make_unique<Canvas> (*this)),
      palette (r.getKnownPlugins()),
      pluginPanel ("Plugins", palette, CollapsiblePanel::right, 250),
      gainPanel ("Ganancia de los efectos de la cadena", gainMixer, CollapsiblePanel::bottom, 220)
{
    heading.setFont (juce::Font (16.0f, juce::Font::bold));
    addAndMakeVisible (heading);

    categoriesButton.setTooltip ("Crear, renombrar, colorear o eliminar categorias");
    categoriesButton.onClick = [this] { showCategoriesMenu(); };
    addAndMakeVisible (categoriesButton);

    filterBox.setTooltip ("Mostrar solo las cadenas de una categoria");
    // A change of filter rebuilds the listed rows by reading the chain files again.
    filterBox.onChange = [this] { refreshChainList(); chainList.repaint(); };
    addAndMakeVisible (filterBox);

    chainList.setModel (listModel.get());
    chainList.setRowHeight (listRowHeight);
    addAndMakeVisible (chainList);

    // A new chain first asks to discard unsaved edits. The SafePointer covers the page being
    // deleted while that dialog is open.
    newButton.onClick = [this]
    {
        juce::Component::SafePointer<ChainPage> safe (this);
        confirmDiscard ([safe] { if (safe != nullptr) safe->newChain(); });
    };
    duplicateButton.onClick = [this] { duplicateChain(); };
    deleteButton.onClick = [this] { deleteChain(); };
    for (auto* b : { &newButton, &duplicateButton, &deleteButton })
        addAndMakeVisible (*b);

    chainLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    setThemeRole (chainLabel, "ink:0.7");
    addAndMakeVisible (chainLabel);

    nameField.setFont (juce::Font (18.0f, juce::Font::bold));
    // Any edit to the name or the category marks the chain unsaved, which adds "*" to the save
    // button.
    nameField.onTextChange = [this]
    {
        dirty = true;
        updateButtons();
    };
    addAndMakeVisible (nameField);

    categoryBox.setTooltip ("Categoria de esta cadena");
    categoryBox.onChange = [this]
    {
        dirty = true;
        updateButtons();
    };
    addAndMakeVisible (categoryBox);

    // The four accent buttons are added hidden. Three are then shown, and linkedApplyButton
    // appears only while a strip's effects are being edited.
    for (auto* b : { &saveButton, &captureButton, &applyButton, &linkedApplyButton })
    {
        setThemeRole (*b, "accentFill");
        addChildComponent (*b);
    }
    saveButton.onClick = [this] { saveChain(); };
    captureButton.onClick = [this] { captureFromStrip(); };
    applyButton.onClick = [this] { applyToStrip(); };
    linkedApplyButton.onClick = [this] { applyToLinkedStrip(); };
    saveButton.setVisible (true);
    captureButton.setVisible (true);
    applyButton.setVisible (true);

    hintLabel.setText ("Arrastra desde el punto derecho de un nodo hasta otro para unirlos (varias salidas = ramas en paralelo). "
                       "Clic en un cable: elegirlo y darle forma; clic derecho: nombre y color. Doble clic en un nodo: su ventana.",
                       juce::dontSendNotification);
    hintLabel.setFont (juce::Font (12.0f));
    // A narrow window cuts the hint short; the whole of it stays at hand.
    hintLabel.setTooltip (hintLabel.getText());
    hintLabel.setMinimumHorizontalScale (1.0f);
    setThemeRole (hintLabel, "ink:0.6");
    addAndMakeVisible (hintLabel);

    addEffectButton.setTooltip ("Agregar un efecto justo antes de la Salida");
    addEffectButton.onClick = [this]
    {
        juce::Component::SafePointer<ChainPage> safe (this);
        chooseEffect (addEffectButton, [safe] (const juce::PluginDescription& d) { if (safe != nullptr) safe->addEffectBeforeOutput (d); });
    };
    addBranchButton.setTooltip ("Agregar una rama de Entrada a Salida con su propio Nivel");
    addBranchButton.onClick = [this] { addParallelBranch(); };
    cablesButton.setTooltip ("Gestion de cables: trazado ortogonal a 90 grados (ordenado) o curvo");
    cablesButton.onClick = [this]
    {
        // This only changes how cables are drawn. It does not mark the chain unsaved.
        orthogonalCables = ! orthogonalCables;
        cablesButton.setButtonText (orthogonalCables ? "Cables: 90 grados" : "Cables: curvos");
        canvas->repaint();
    };
    arrangeButton.setTooltip ("Ordenar los nodos en columnas segun el recorrido de la senal");
    arrangeButton.onClick = [this]
    {
        // Node positions are written with the chain, so arranging them marks it unsaved.
        arrangeNodes();
        chainChanged (true);
    };
    for (auto* b : { &addEffectButton, &addBranchButton, &cablesButton, &arrangeButton })
        addAndMakeVisible (*b);

    setThemeRole (statusLabel, "warningText");
    addAndMakeVisible (statusLabel);

    // false: the viewport does not own the canvas. The page's unique_ptr deletes it.
    canvasViewport.setViewedComponent (canvas.get(), false);
    canvasViewport.setScrollBarsShown (true, true);
    addAndMakeVisible (canvasViewport);

    // These act on whichever node is selected at the moment of the click. updateButtons disables
    // them while no node is selected.
    openButton.onClick = [this] { openEditor (selectedNode); };
    bypassButton.onClick = [this] { toggleBypass (selectedNode); };
    colourButton.setTooltip ("Elegir el color del nodo seleccionado");
    colourButton.onClick = [this] { chooseSlotColour (selectedNode, colourButton.getScreenBounds()); };
    removeButton.onClick = [this] { removeNode (selectedNode); };
    for (auto* b : { &openButton, &bypassButton, &colourButton, &removeButton })
        addAndMakeVisible (*b);

    infoLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    addAndMakeVisible (infoLabel);

    palette.setFixedType (PluginFilter::effects);
    pluginPanel.onToggle = [this] { resized(); };
    gainPanel.onToggle = [this] { resized(); };
    addAndMakeVisible (pluginPanel);
    addAndMakeVisible (gainPanel);

    // The page listens to the library, so files, categories or colours changed anywhere refresh
    // the list. The destructor removes the listener.
    library.addChangeListener (this);
    refreshChainList();
    // The page opens on an empty, unsaved chain with a free name.
    newChain();
}

ChainPage::~ChainPage()
{
    // The list box is detached from its model before the model is destroyed. clearGraph then
    // closes each node's editor window before its plugin instance.
    library.removeChangeListener (this);
    chainList.setModel (nullptr);
    clearGraph();
}

//==============================================================================
ChainNode* ChainPage::findNode (int id) const
{
    // Linear search by node id; nullptr when no node has it.
    for (auto& n : nodes)
        if (n->id == id)
            return n.get();
    return nullptr;
}

void ChainPage::setSelectedNode (int id)
{
    // An id with no node clears the selection. The gain panel's channel id is "f" plus the node
    // id, so node 7 selects "f7".
    selectedNode = findNode (id) != nullptr ? id : 0;
    updateButtons();
    gainMixer.selectChannel (selectedNode != 0 ? "f" + juce::String (selectedNode) : juce::String());
    canvas->repaint();
}

void ChainPage::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void ChainPage::deleteNode (std::vector<std::unique_ptr<ChainNode>>::iterator it)
{
    // The window goes before the instance it shows.
    (*it)->editorWindow.reset();
    (*it)->editorInstance.reset();
    nodes.erase (it);
}

void ChainPage::clearGraph()
{
    // Nodes go one at a time through deleteNode, so each editor window closes before its instance.
    // Links and cable styles refer to node ids and are cleared together with the nodes.
    while (! nodes.empty())
        deleteNode (nodes.begin());
    links.clear();
    cableStyles.clear();
    selectedNode = 0;
}

juce::String ChainPage::chosenCategory() const
{
    // Ids below firstCategoryId, or past the current names, give no category.
    const int id = categoryBox.getSelectedId();
    if (id >= firstCategoryId && id - firstCategoryId < categoryNames.size())
        return categoryNames[id - firstCategoryId];
    return {};
}

juce::String ChainPage::linkedStripName() const
{
    // A linked strip that no longer exists gives an empty name.
    if (auto* s = rack.findStrip (linkedStripId))
        return s->name;
    return {};
}

void ChainPage::leaveLinkedEditing()
{
    // 0 means no strip is linked. The capture button takes back the place linkedApplyButton
    // occupied.
    linkedStripId = 0;
    linkedApplyButton.setVisible (false);
    captureButton.setVisible (true);
}

void ChainPage::addLinkIfNew (Link link)
{
    // Keeps links free of duplicates. Removing a node can bridge the same pair more than once.
    if (std::find (links.begin(), links.end(), link) == links.end())
        links.push_back (link);
}

//==============================================================================
void ChainPage::loadIntoEditor (const juce::String& name, const juce::XmlElement& chain, bool saved)
{
    // Loading any chain ends the editing of a strip's effects. The canvas is told at once that the
    // graph was emptied.
    leaveLinkedEditing();
    clearGraph();
    canvas->graphChanged();

    // Each readable effect gets a fresh node id, and idOfPosition maps its position among the read
    // entries to that id. For example, three entries read while nextNodeId is 9 become nodes 9, 10
    // and 11.
    const auto content = readChainContent (chain);
    std::vector<int> idOfPosition;
    bool anyWithoutPosition = false;
    for (auto& entry : content.entries)
    {
        auto node = std::make_unique<ChainNode>();
        node->id = nextNodeId++;
        node->description = entry.plugin.description;
        node->state = entry.plugin.state;
        node->bypassed = entry.bypassed;
        // Stored positions are raised to at least leftStop and topStop.
        node->x = juce::jmax (leftStop, entry.position.x);
        node->y = juce::jmax (topStop, entry.position.y);
        node->colour = entry.colour;
        node->gainDb = entry.gainDb;
        // One entry without a stored position is enough to rearrange every node after loading.
        anyWithoutPosition = anyWithoutPosition || ! entry.hasPosition;
        idOfPosition.push_back (node->id);
        nodes.push_back (std::move (node));
    }

    // An end that names no node is dropped with its link: node ids only grow,
    // so a raw number kept here would later bind to an unrelated new node.
    auto idOf = [&] (int position) -> std::optional<int>
    {
        // Input and output ends keep their fixed ids.
        if (position == inputId || position == outputId)
            return position;
        if (position >= 0 && position < (int) idOfPosition.size())
            return idOfPosition[(size_t) position];
        return std::nullopt;
    };

    // A chain without LINK elements is read as a series: input, each node in file order, then
    // output. An empty chain gets a single input-to-output link.
    if (content.links.empty())
    {
        int previous = inputId;
        for (auto& n : nodes)
        {
            links.emplace_back (previous, n->id);
            previous = n->id;
        }
        links.emplace_back (previous, outputId);
    }
    else
    {
        for (auto [from, to] : content.links)
        {
            auto a = idOf (from), b = idOf (to);
            // A link is dropped when either end names no node, or when both ends map to the same
            // node.
            if (a.has_value() && b.has_value() && *a != *b)
                links.emplace_back (*a, *b);
        }
    }

    // Cable styles go through the same position-to-id mapping. A style is kept only when both ends
    // resolve and the style holds something.
    for (auto& [key, style] : readChainCableStyles (chain, content))
    {
        auto a = idOf (key.first), b = idOf (key.second);
        if (a.has_value() && b.has_value() && ! style.isEmpty())
            cableStyles[{ *a, *b }] = style;
    }

    if (anyWithoutPosition)
        arrangeNodes();

    // Only a chain that came from the library keeps savedName. A captured, copied or new chain has
    // none, so no row is highlighted and Delete stays disabled.
    savedName = saved ? name : juce::String();
    nameField.setText (name, juce::dontSendNotification);
    const auto category = chain.getStringAttribute ("category");
    const int index = categoryNames.indexOf (category);
    // A category is selected only when it is still listed and the library gives it a colour.
    // Otherwise "Sin categoria" is selected.
    categoryBox.setSelectedId (index >= 0 && library.categoryColour (category) != 0 ? firstCategoryId + index : noCategoryId,
                               juce::dontSendNotification);
    // A chain that is not saved counts as changed. newChain and editStripEffects clear this again
    // afterwards.
    dirty = ! saved;
    // false: chainChanged adds no dirty mark of its own here, but it still refreshes the info
    // line, the canvas, the buttons and the gain panel.
    chainChanged (false);
    chainList.repaint();
}

std::unique_ptr<juce::XmlElement> ChainPage::buildChainXml()
{
    auto chain = std::make_unique<juce::XmlElement> ("FXCHAIN");
    chain->setAttribute ("version", 2);

    std::map<int, int> positionOf;
    for (auto& n : nodes)
    {
        // A node whose plugin window is open has its live state copied back first. Changes made in
        // the plugin's editor are then written too.
        if (n->editorInstance != nullptr)
        {
            juce::MemoryBlock state;
            n->editorInstance->getStateInformation (state);
            n->state = state;
        }
        // The map's size before the insert is the node's index. The first node gets 0, the second
        // 1, and so on, matching the order of the EFFECT elements.
        positionOf[n->id] = (int) positionOf.size();
        auto* e = chain->createNewChildElement ("EFFECT");
        writeEffectAttributes (*e, n->bypassed, n->gainDb);
        e->setAttribute ("x", n->x);
        e->setAttribute ("y", n->y);
        if (n->colour != 0)
            e->setAttribute ("colour", colourToText (n->colour));
        writePluginChildren (*e, n->description, n->state);
    }

    // Node ids become their positions. Ends not in the map, the input and output ids, are written
    // unchanged.
    auto positionOfEnd = [&] (int end)
    {
        auto found = positionOf.find (end);
        return found != positionOf.end() ? found->second : end;
    };
    // Every link is written, including links to nodes that no path reaches. validateChain only
    // warns about those.
    for (auto [from, to] : links)
    {
        auto* l = chain->createNewChildElement ("LINK");
        l->setAttribute ("from", positionOfEnd (from));
        l->setAttribute ("to", positionOfEnd (to));
    }

    const auto category = chosenCategory();
    if (category.isNotEmpty())
        chain->setAttribute ("category", category);

    // A style is written only when its link still exists and the style holds something. It is
    // keyed by positions, like the links.
    ChainCableStyles styles;
    for (auto& [key, style] : cableStyles)
        if (! style.isEmpty() && std::find (links.begin(), links.end(), key) != links.end())
            styles[{ positionOfEnd (key.first), positionOfEnd (key.second) }] = style;
    if (! styles.empty())
        chain->setAttribute ("cableStyles", cableStylesToText (styles));

    // The name is written trimmed, and left out when empty.
    const auto name = nameField.getText().trim();
    if (name.isNotEmpty())
        chain->setAttribute ("name", name);
    return chain;
}

// The continuation runs at once unless there are unsaved changes and at least one node. An empty
// chain with an edited name is dropped without asking.
void ChainPage::confirmDiscard (std::function<void()> continuation)
{
    if (dirty && ! nodes.empty())
        confirmThen ("Cambios sin guardar",
                     "La cadena " + quoted (nameField.getText()) + " tiene cambios sin guardar. Si sigues, se perderan.",
                     this, std::move (continuation), "Descartar");
    else
        continuation();
}

//==============================================================================
void ChainPage::refreshChainList()
{
    // Rebuilding reads every chain file and updates components, so it must run on the message
    // thread.
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto filterText = filterBox.getText();
    // The edited chain's category is likewise restored by name after the box is rebuilt.
    const auto editedCategory = chosenCategory();

    categoryNames.clear();
    for (auto& c : library.getCategories())
        categoryNames.add (c.name);

    filterBox.clear (juce::dontSendNotification);
    filterBox.addItem ("Todas las categorias", allCategoriesId);
    filterBox.addItem ("Sin categoria", noCategoryFilterId);
    for (int i = 0; i < categoryNames.size(); ++i)
        filterBox.addItem (categoryNames[i], firstCategoryFilterId + i);
    int filterId = allCategoriesId;
    for (int i = 0; i < filterBox.getNumItems(); ++i)
        if (filterBox.getItemText (i) == filterText)
            filterId = filterBox.getItemId (i);
    filterBox.setSelectedId (filterId, juce::dontSendNotification);

    categoryBox.clear (juce::dontSendNotification);
    categoryBox.addItem ("Sin categoria", noCategoryId);
    for (int i = 0; i < categoryNames.size(); ++i)
        categoryBox.addItem (categoryNames[i], firstCategoryId + i);
    const int kept = categoryNames.indexOf (editedCategory);
    categoryBox.setSelectedId (kept >= 0 ? firstCategoryId + kept : noCategoryId, juce::dontSendNotification);

    listed.clear();
    // Every file is loaded to get its category and summary, so the list shows the folder as it is
    // now.
    for (auto& name : library.getChainNames())
    {
        juce::String problem;
        auto chain = library.loadChain (name, problem);
        // An unreadable chain cannot give its category, so it appears only under the
        // all-categories and uncategorised filters.
        if (chain == nullptr)
        {
            // A damaged file stays in the list, marked, so the user knows it is there.
            if (filterId == allCategoriesId || filterId == noCategoryFilterId)
                listed.push_back ({ name, {}, "no se puede leer" + (problem.isNotEmpty() ? ": " + problem : juce::String()), false });
            continue;
        }
        const auto category = chain->getStringAttribute ("category");
        // A category counts only while the library knows it. A chain tagged with a removed
        // category is listed as uncategorised.
        const bool known = library.categoryColour (category) != 0;
        if (filterId == noCategoryFilterId && known)
            continue;
        // A specific filter matches the chain's category text exactly.
        if (filterId >= firstCategoryFilterId && category != categoryNames[filterId - firstCategoryFilterId])
            continue;
        const auto content = readChainContent (*chain);
        // The summary is prefixed with "con ramas - " when any node starts or ends two links.
        listed.push_back ({ name, known ? category : juce::String(),
                            (linksBranch (content.links) ? "con ramas - " : "") + ChainLibrary::describeChain (*chain), true });
    }
    chainList.updateContent();
    chainList.repaint();
}

void ChainPage::openListedChain (int row)
{
    if (row < 0 || row >= (int) listed.size())
        return;
    const auto name = listed[(size_t) row].name;
    // A click on the chain already open does nothing, so unsaved edits to it are not replaced by
    // the file.
    if (name == savedName)
        return;
    juce::Component::SafePointer<ChainPage> safe (this);
    // The file is read only after any discard confirmation, so its content is taken at that
    // moment.
    confirmDiscard ([safe, name]
    {
        if (safe == nullptr)
            return;
        juce::String problem;
        if (auto chain = safe->library.loadChain (name, problem))
        {
            safe->loadIntoEditor (name, *chain, true);
            safe->setStatus ({});
        }
        else
        {
            safe->setStatus ("No se puede abrir la cadena " + quoted (name) + ": "
                             + (problem.isNotEmpty() ? problem : juce::String ("el archivo no se puede leer.")));
        }
    });
}

void ChainPage::newChain()
{
    juce::XmlElement empty ("FXCHAIN");
    empty.setAttribute ("version", 2);
    // The chain starts from an empty FXCHAIN. loadIntoEditor marks it changed because it is
    // unsaved; clearing that below keeps an untouched new chain from asking to be discarded.
    loadIntoEditor (library.suggestFreeName ("Cadena nueva"), empty, false);
    dirty = false;
    updateButtons();
    setStatus ({});
}

void ChainPage::duplicateChain()
{
    // The copy is built from the graph in the editor, unsaved edits included. It opens unsaved
    // under the first free name from "<name> copia"; nothing is written until Save.
    auto chain = buildChainXml();
    loadIntoEditor (library.suggestFreeName (nameField.getText().trim() + " copia"), *chain, false);
    setStatus ("Copia creada. Pulsa Guardar para conservarla.");
}

void ChainPage::deleteChain()
{
    // Only a chain that came from the library can be deleted.
    if (savedName.isEmpty())
        return;
    juce::Component::SafePointer<ChainPage> safe (this);
    // The name is copied, so the confirmation deletes the chain that was open when asked, even if
    // another one is opened meanwhile.
    const auto name = savedName;
    confirmThen ("Eliminar cadena",
                 "Se eliminara la cadena guardada " + quoted (name) + ". Las tiras que ya la usan no cambian.",
                 this,
                 [safe, name]
                 {
                     if (safe == nullptr)
                         return;
                     // The chain shown no longer has a file afterwards, so the editor moves to a
                     // fresh chain.
                     safe->library.removeChain (name);
                     safe->newChain();
                     safe->setStatus ("Cadena " + quoted (name) + " eliminada.");
                 },
                 "Eliminar");
}

void ChainPage::saveChain()
{
    const auto name = nameField.getText().trim();
    if (name.isEmpty())
    {
        setStatus ("Escribe un nombre para la cadena.");
        return;
    }
    // The XML is built before any confirmation, so the graph as it was when Save was pressed is
    // what gets stored.
    std::shared_ptr<juce::XmlElement> chain (buildChainXml());
    // A graph with silent nodes is saved anyway; the warning is added to the status line.
    const auto warning = validateChain();

    juce::Component::SafePointer<ChainPage> safe (this);
    auto store = [safe, name, chain, warning]
    {
        if (safe == nullptr)
            return;
        if (safe->library.storeChain (name, *chain))
        {
            // savedName takes the typed name. Saving under a new name leaves the old file in
            // place, and the editor follows the new one.
            safe->savedName = name;
            safe->dirty = false;
            safe->refreshChainList();
            safe->updateButtons();
            safe->setStatus ("Cadena " + quoted (name) + " guardada." + (warning.isNotEmpty() ? " Ojo: " + warning : juce::String()));
        }
        else
        {
            safe->setStatus ("No se pudo guardar la cadena.");
        }
    };

    // Overwriting asks only when the name belongs to another existing chain. Saving the open chain
    // again writes directly.
    if (name != savedName && library.chainExists (name))
        confirmThen ("Sobrescribir cadena", "Ya existe una cadena llamada " + quoted (name) + ". Se reemplazara.", this, store,
                     "Sobrescribir");
    else
        store();
}

void ChainPage::captureFromStrip()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Capturar los efectos de:");
    // Menu ids are strip ids. Strips without effects are listed but disabled.
    for (auto& s : rack.getStrips())
        menu.addItem (s->id,
                      s->name + "  (" + juce::String ((int) s->effects.size()) + " efectos" + (s->links.empty() ? ")" : ", con ramas)"),
                      ! s->effects.empty());

    juce::Component::SafePointer<ChainPage> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&captureButton), [safe] (int stripId)
    {
        if (safe == nullptr || stripId <= 0)
            return;
        safe->confirmDiscard ([safe, stripId]
        {
            if (safe == nullptr)
                return;
            // The strip is looked up again, because it may have been removed while the menu or the
            // dialog was open.
            auto* s = safe->rack.findStrip (stripId);
            if (s == nullptr)
                return;
            const auto stripName = s->name;
            auto chain = safe->rack.chainOfStrip (stripId, true);
            // The captured chain opens unsaved under the first free name from "<strip> FX".
            safe->loadIntoEditor (safe->library.suggestFreeName (stripName + " FX"), *chain, false);
            safe->setStatus ("Cadena capturada de " + quoted (stripName) + ". Ponle nombre y pulsa Guardar.");
        });
    });
}

void ChainPage::applyToStrip()
{
    if (nodes.empty())
    {
        setStatus ("La cadena esta vacia: no hay nada que aplicar.");
        return;
    }
    // An incomplete graph is applied anyway, and the warning is shown.
    if (const auto warning = validateChain(); warning.isNotEmpty())
        setStatus ("Ojo: " + warning);

    juce::PopupMenu append, replace;
    for (auto& s : rack.getStrips())
    {
        append.addItem (s->id, s->name);
        // Replace items carry replaceOffset, so one result gives both the strip and the mode.
        // Strip 5 is 5 to append and 100005 to replace.
        replace.addItem (s->id + replaceOffset, s->name + "  (quita sus " + juce::String ((int) s->effects.size()) + " efectos)");
    }
    juce::PopupMenu menu;
    menu.addSubMenu ("Agregar al final de la cadena de...", append);
    menu.addSubMenu ("Reemplazar los efectos de...", replace);

    juce::Component::SafePointer<ChainPage> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&applyButton), [safe] (int result)
    {
        if (safe == nullptr || result <= 0)
            return;
        const bool replacing = result >= replaceOffset;
        const int stripId = replacing ? result - replaceOffset : result;
        auto* s = safe->rack.findStrip (stripId);
        if (s == nullptr)
            return;
        const auto stripName = s->name;
        // The chain is built after the choice, from the graph at that moment. It is shared with
        // the load step, which may wait on a confirmation.
        std::shared_ptr<juce::XmlElement> chain (safe->buildChainXml());
        auto load = [safe, stripId, stripName, chain, replacing]
        {
            if (safe == nullptr)
                return;
            safe->setStatus ("Cargando la cadena en " + quoted (stripName) + "...");
            safe->rack.loadChainIntoStrip (stripId, *chain, replacing, [safe, stripName] (const juce::String& errors)
            {
                if (safe != nullptr)
                    safe->setStatus (errors.isEmpty() ? "Cadena cargada en " + quoted (stripName) + "."
                                                      : "Cargada en " + quoted (stripName) + " con errores: " + errors);
            });
        };
        // Only a replace that would remove existing effects asks for confirmation.
        if (replacing && ! s->effects.empty())
            confirmThen ("Reemplazar efectos", "Se quitaran los efectos de " + quoted (stripName) + " y se cargara esta cadena.",
                         safe.getComponent(), load, "Reemplazar");
        else
            load();
    });
}

// Opens a strip's whole chain for editing. The name "<strip> FX" is used without checking the
// library, and linkedStripId ties the linked apply button to that strip.
void ChainPage::editStripEffects (int stripId)
{
    juce::Component::SafePointer<ChainPage> safe (this);
    confirmDiscard ([safe, stripId]
    {
        if (safe == nullptr)
            return;
        auto* s = safe->rack.findStrip (stripId);
        if (s == nullptr)
            return;
        const auto stripName = s->name;
        auto chain = safe->rack.chainOfStrip (stripId, true);
        safe->loadIntoEditor (stripName + " FX", *chain, false);
        // The graph was just taken from the strip, so nothing is pending yet.
        safe->dirty = false;
        safe->linkedStripId = stripId;
        safe->linkedApplyButton.setButtonText ("Aplicar a " + stripName);
        safe->linkedApplyButton.setVisible (true);
        safe->captureButton.setVisible (false);
        safe->updateButtons();
        // The layout runs again after the capture and linked-apply buttons swapped.
        safe->resized();
        safe->setStatus ("Editando los efectos de " + quoted (stripName) + ". Al terminar, pulsa \"Aplicar a " + stripName
                         + "\" para que suenen en la tira.");
    });
}

void ChainPage::applyToLinkedStrip()
{
    auto* s = rack.findStrip (linkedStripId);
    if (s == nullptr)
    {
        setStatus ("La tira ya no existe.");
        return;
    }
    const auto stripName = s->name;
    const int stripId = linkedStripId;
    // An empty editor clears the strip. Its first effect is removed as many times as the strip had
    // effects.
    if (nodes.empty())
    {
        // Bounded by the count, so an effect that will not go cannot hang the page.
        for (auto count = s->effects.size(); count > 0 && rack.findStrip (stripId) != nullptr; --count)
            rack.removeEffect (stripId, 0);
        // The strip now matches the editor. The chain file itself is not written.
        dirty = false;
        updateButtons();
        setStatus (quoted (stripName) + " quedo sin efectos.");
        return;
    }

    if (const auto warning = validateChain(); warning.isNotEmpty())
        setStatus ("Ojo: " + warning);
    auto chain = buildChainXml();
    setStatus ("Cargando los efectos en " + quoted (stripName) + "...");
    juce::Component::SafePointer<ChainPage> safe (this);
    // The editor holds the strip's whole chain: it replaces what the strip has,
    // or every apply would add the effects once more.
    rack.loadChainIntoStrip (stripId, *chain, true, [safe, stripName] (const juce::String& errors)
    {
        if (safe == nullptr)
            return;
        // The strip now holds the editor's chain, so nothing is pending.
        safe->dirty = false;
        safe->updateButtons();
        safe->setStatus (errors.isEmpty() ? "Efectos aplicados a " + quoted (stripName) + "."
                                          : "Aplicada a " + quoted (stripName) + " con errores: " + errors);
    });
}

//==============================================================================
bool ChainPage::reaches (int from, int to) const
{
    // Depth-first search along the links from "from". seen prevents revisits, so the search ends
    // even on a cycle, and from == to returns true at once.
    std::set<int> seen { from };
    std::vector<int> open { from };
    while (! open.empty())
    {
        const int at = open.back();
        open.pop_back();
        if (at == to)
            return true;
        for (auto [a, b] : links)
            if (a == at && seen.insert (b).second)
                open.push_back (b);
    }
    return false;
}

bool ChainPage::hasBranches() const
{
    return linksBranch (links);
}

juce::String ChainPage::validateChain() const
{
    // First the output must be reachable at all. Then every node must lie on some input-to-output
    // path: reachable from the input and able to reach the output.
    if (! reaches (inputId, outputId))
        return "la Salida no recibe senal: conecta la Entrada con la Salida a traves de los nodos.";
    // For example, input→1→output plus a node 2 fed only by 1 gives one silent node.
    int silent = 0;
    for (auto& n : nodes)
        if (! reaches (inputId, n->id) || ! reaches (n->id, outputId))
            ++silent;
    if (silent == 0)
        return {};
    return juce::String (silent) + (silent == 1 ? " nodo no esta" : " nodos no estan") + " en un camino de la Entrada a la Salida y no "
         + (silent == 1 ? "suena." : "suenan.");
}

void ChainPage::chainChanged (bool markDirty)
{
    // This only ever raises dirty, never clears it.
    dirty = dirty || markDirty;
    const auto warning = validateChain();
    const auto& t = currentTheme();
    if (warning.isNotEmpty())
    {
        infoLabel.setText ("Atencion: " + warning, juce::dontSendNotification);
        infoLabel.setColour (juce::Label::textColourId, juce::Colour (t.warning));
    }
    else
    {
        const int n = (int) nodes.size();
        infoLabel.setText (juce::String (n) + (n == 1 ? " nodo" : " nodos") + (hasBranches() ? ", con ramas en paralelo" : ", en serie"),
                           juce::dontSendNotification);
        infoLabel.setColour (juce::Label::textColourId, juce::Colour (t.positive));
    }
    // Every graph change redraws the canvas and refreshes the buttons and the gain panel, which
    // lists only nodes on a path.
    canvas->graphChanged();
    resizeCanvas();
    canvas->repaint();
    updateButtons();
    updateGainPanel();
}

void ChainPage::resizeCanvas()
{
    // The canvas picks its own size from the viewport's area. The viewport scrolls when the canvas
    // is larger.
    canvas->setBounds (canvas->wantedBounds (canvasViewport.getLocalBounds()));
}

void ChainPage::updateButtons()
{
    const bool nodeSelected = findNode (selectedNode) != nullptr;
    for (auto* b : { &openButton, &bypassButton, &colourButton, &removeButton })
        b->setEnabled (nodeSelected);
    deleteButton.setEnabled (savedName.isNotEmpty());
    for (auto* b : { &duplicateButton, &applyButton, &arrangeButton })
        b->setEnabled (! nodes.empty());
    // "*" marks unsaved changes, or a chain that has no file yet.
    saveButton.setButtonText (dirty || savedName.isEmpty() ? "Guardar *" : "Guardar");
}

juce::StringArray ChainPage::stripsUsingChain() const
{
    // Strips match by their chainName: the saved name, or the typed name for a chain not yet
    // saved.
    const auto name = savedName.isNotEmpty() ? savedName : nameField.getText().trim();
    juce::StringArray entries;
    if (name.isEmpty())
        return entries;
    for (auto& s : rack.getStrips())
    {
        if (s->chainName != name)
            continue;
        juce::StringArray setUps;
        for (auto& song : show.getSongs())
        {
            // A song uses a strip when the strip is global, is the song's master, or is active in
            // any of its parts.
            bool uses = s->global || song.master == s->id;
            for (auto& part : song.parts)
                if (auto found = part.strips.find (s->id); found != part.strips.end() && found->second.active)
                    uses = true;
            if (uses)
                setUps.add (song.name);
        }
        // Each line is the strip name, with the songs that use it in brackets. A strip that no
        // song uses shows only its name.
        entries.add (s->name + (setUps.isEmpty() ? juce::String() : "  (" + setUps.joinIntoString (", ") + ")"));
    }
    return entries;
}

void ChainPage::updateGainPanel()
{
    // Called by the timer and after every graph change. It rebuilds the mixer's channels from
    // scratch: one per node on an input-to-output path, in node order.
    std::vector<VolumeMixer::Spec> specs;
    juce::Component::SafePointer<ChainPage> weak (this);
    for (auto& n : nodes)
    {
        if (! reaches (inputId, n->id) || ! reaches (n->id, outputId))
            continue;
        const int id = n->id;
        VolumeMixer::Spec channelSpec;
        // Channel ids use the same "f" plus node id form as setSelectedNode.
        channelSpec.id = "f" + juce::String (id);
        // Each callback looks the node up again: it may be gone by then.
        auto node = [weak, id]() -> ChainNode* { return weak != nullptr ? weak->findNode (id) : nullptr; };
        channelSpec.name = [node]
        {
            auto* found = node();
            return found == nullptr ? juce::String() : found->description.name + (found->bypassed ? " (bypass)" : "");
        };
        channelSpec.colour = [node, weak]
        {
            auto* found = node();
            if (found == nullptr)
                return juce::Colour();
            // A node's own colour wins. Without one (0), the library's colour for its effect type
            // is used.
            return juce::Colour (found->colour != 0 ? found->colour
                                                    : weak->library.effectTypeColour (effectTypeOf (found->description)));
        };
        channelSpec.gain = [node] { auto* found = node(); return found != nullptr ? found->gainDb : 0.0f; };
        channelSpec.setGain = [node, weak] (float db)
        {
            auto* found = node();
            // Changes of 0.01 dB or less are ignored, so the mixer reporting back the same value
            // does not mark the chain unsaved.
            if (found == nullptr || std::abs (found->gainDb - db) <= 0.01f)
                return;
            found->gainDb = db;
            weak->dirty = true;
            weak->updateButtons();
        };
        channelSpec.active = [node] { auto* found = node(); return found != nullptr && ! found->bypassed; };
        channelSpec.maxDb = 12.0f;
        specs.push_back (std::move (channelSpec));
    }
    const int channels = (int) specs.size();
    gainMixer.setChannels (std::move (specs), {}, "Agrega efectos a la cadena y unelos de la Entrada a la Salida.");
    gainMixer.selectChannel (selectedNode != 0 ? "f" + juce::String (selectedNode) : juce::String());

    juce::StringArray lines;
    const auto category = chosenCategory();
    // Counts only the nodes on a path, so it can be lower than the node count in the info line.
    lines.add (juce::String (channels) + (channels == 1 ? " efecto" : " efectos") + (hasBranches() ? ", con ramas" : ", en serie")
               + (category.isNotEmpty() ? "   " + category : juce::String()));
    if (linkedStripId != 0)
        lines.add ("Editando los efectos de " + linkedStripName());
    lines.add ("Se usa en:");
    const auto users = stripsUsingChain();
    // With no users, the line also says whether the chain has been saved at all.
    if (users.isEmpty())
        lines.add (savedName.isNotEmpty() ? "No se usa en ninguna tira" : "Sin guardar: aun no se usa en ninguna tira");
    for (auto& u : users)
        lines.add ("  " + u);
    const auto name = nameField.getText().trim();
    gainMixer.setHeader ("CADENA", name.isNotEmpty() ? name : "(sin nombre)", lines);
}

//==============================================================================
ChainNode& ChainPage::addNode (const juce::PluginDescription& description, juce::Point<int> position)
{
    auto node = std::make_unique<ChainNode>();
    node->id = nextNodeId++;
    node->description = description;
    // Positions at or left of leftStop, or at or above topStop, snap to those limits.
    node->x = position.x <= leftStop ? leftStop : position.x;
    node->y = position.y <= topStop ? topStop : position.y;
    auto& added = *node;
    nodes.push_back (std::move (node));
    // The new node becomes the selection. Callers add its links and call chainChanged.
    selectedNode = added.id;
    return added;
}

void ChainPage::addEffectBeforeOutput (const juce::PluginDescription& description)
{
    // The node goes one 230-pixel column right of the rightmost node, at the last node's height.
    // On an empty graph it goes to x 230, y 81.
    int x = 230;
    for (auto& n : nodes)
        x = juce::jmax (x, n->x + 230);
    const int y = nodes.empty() ? 81 : nodes.back()->y;
    const bool hadLinks = ! links.empty();
    const int id = addNode (description, { x, y }).id;
    bool redirected = false;
    // With no links yet, the new node is fed straight from the input.
    if (! hadLinks)
        links.emplace_back (inputId, id);
    else
    {
        std::vector<Link> changed;
        // Otherwise every link into the output is bent to end at the new node. Its style is
        // dropped, since that cable no longer exists.
        for (auto& l : links)
            if (l.second == outputId)
            {
                const Link old = l;
                l.second = id;
                redirected = true;
                if (auto style = cableStyles.find (old); style != cableStyles.end())
                {
                    cableStyles.erase (style);
                }
            }
        // Two branches that both ended at the output now both end here once each.
        std::vector<Link> unique;
        for (auto& l : links)
            if (std::find (unique.begin(), unique.end(), l) == unique.end())
                unique.push_back (l);
        links = std::move (unique);
        // When nothing led to the output, the new node is fed from the input instead.
        if (! redirected)
            links.emplace_back (inputId, id);
    }
    // In every case, the new node then feeds the output.
    links.emplace_back (id, outputId);
    chainChanged (true);
    setStatus (description.name + " agregado antes de la Salida.");
}

void ChainPage::addParallelBranch()
{
    // The Level node goes one 92-pixel row below the lowest node, at y 30 or more and x 230. It is
    // wired input→Level→output as a branch of its own.
    int y = 30;
    for (auto& n : nodes)
        y = juce::jmax (y, n->y + 92);
    const int id = addNode (levelPluginDescription(), { 230, y }).id;
    links.emplace_back (inputId, id);
    links.emplace_back (id, outputId);
    chainChanged (true);
    setStatus ("Rama nueva de Entrada a Salida con su Nivel. Arrastra efectos sobre su cable para agregarlos a la rama.");
}

void ChainPage::insertOnCable (const juce::PluginDescription& description, Link link, juce::Point<int> position)
{
    // Splits the cable: from→to becomes from→new→to, and the old cable's style is dropped with it.
    const int id = addNode (description, position).id;
    links.erase (std::remove (links.begin(), links.end(), link), links.end());
    cableStyles.erase (link);
    links.emplace_back (link.first, id);
    links.emplace_back (id, link.second);
    chainChanged (true);
    setStatus (description.name + " insertado en el cable.");
}

juce::String ChainPage::refusalOf (int from, int to) const
{
    // Refuses self-links, links out of the output, links into the input and duplicates.
    if (from == to || from == outputId || to == inputId)
        return "Ese cable no se puede tender.";
    if (std::find (links.begin(), links.end(), Link { from, to }) != links.end())
        return "Esos nodos ya estan conectados.";
    // Also refuses any link whose target already reaches its source. For example, with 1→2
    // present, linking 2→1 is refused because 1 reaches 2.
    if (reaches (to, from))
        return "Ese cable haria que la senal vuelva sobre si misma (un bucle): no se puede.";
    return {};
}

juce::String ChainPage::connectInChain (int from, int to)
{
    // Returns the refusal text, or empty once the link was added.
    auto refusal = refusalOf (from, to);
    if (refusal.isNotEmpty())
        return refusal;
    links.emplace_back (from, to);
    chainChanged (true);
    return {};
}

void ChainPage::removeLink (Link link)
{
    links.erase (std::remove (links.begin(), links.end(), link), links.end());
    cableStyles.erase (link);
    chainChanged (true);
}

void ChainPage::removeNode (int id)
{
    auto it = std::find_if (nodes.begin(), nodes.end(), [id] (auto& n) { return n->id == id; });
    if (it == nodes.end())
        return;
    // Every node that fed the removed node is later linked to every node it fed. For example,
    // removing 2 from 1→2→3 and 1→2→4 leaves 1→3 and 1→4.
    std::vector<int> sources, targets;
    for (auto [from, to] : links)
    {
        if (to == id)
            sources.push_back (from);
        if (from == id)
            targets.push_back (to);
    }
    links.erase (std::remove_if (links.begin(), links.end(), [id] (const Link& l) { return l.first == id || l.second == id; }),
                 links.end());
    for (auto it2 = cableStyles.begin(); it2 != cableStyles.end();)
        it2 = (it2->first.first == id || it2->first.second == id) ? cableStyles.erase (it2) : std::next (it2);
    // Bridging keeps the branch: what fed the node now feeds what it fed.
    for (int s : sources)
        for (int t : targets)
            if (s != t)
                addLinkIfNew ({ s, t });
    // Bridging has used only the copied sources and targets, so the node can go now.
    deleteNode (it);
    selectedNode = 0;
    chainChanged (true);
}

void ChainPage::arrangeNodes()
{
    const int count = (int) nodes.size();
    // Each node's column is its longest path from the input. Depths start at 1 and are raised to
    // the source's depth + 1 over count + 1 passes. For example, input→1→2 plus input→2 puts node
    // 1 in column 1 and node 2 in column 2.
    std::map<int, int> depth;
    for (auto& n : nodes)
        depth[n->id] = 1;
    for (int pass = 0; pass <= count; ++pass)
        for (auto [from, to] : links)
        {
            auto target = depth.find (to);
            if (target == depth.end())
                continue;
            int candidate = 1;
            if (from != inputId)
            {
                auto source = depth.find (from);
                // A source that is not a node counts as depth 0.
                candidate = (source != depth.end() ? source->second : 0) + 1;
            }
            target->second = juce::jmax (target->second, candidate);
        }

    std::vector<ChainNode*> order;
    for (auto& n : nodes)
        order.push_back (n.get());
    // Within a column, nodes keep their previous top-to-bottom order. stable_sort keeps node order
    // for equal heights.
    std::stable_sort (order.begin(), order.end(), [] (auto* a, auto* b) { return a->y < b->y; });
    std::map<int, int> rows;
    for (auto* n : order)
    {
        // Columns are capped at the node count.
        const int column = juce::jmin (depth[n->id], count);
        const int row = rows[column]++;
        // Columns are 230 pixels apart and rows 92 apart, starting at y 30.
        n->x = column * 230;
        n->y = row * 92 + 30;
    }
}

void ChainPage::toggleBypass (int id)
{
    if (auto* n = findNode (id))
    {
        n->bypassed = ! n->bypassed;
        chainChanged (true);
    }
}

void ChainPage::chooseSlotColour (int id, juce::Rectangle<int> screenArea)
{
    auto* n = findNode (id);
    if (n == nullptr)
        return;
    juce::Component::SafePointer<ChainPage> safe (this);
    // The chooser finds the node again by id, so a node removed meanwhile is ignored.
    auto grid = std::make_unique<ColourChooserGrid> ([safe, id] (juce::uint32 colour)
    {
        if (safe == nullptr)
            return;
        if (auto* found = safe->findNode (id))
        {
            found->colour = colour;
            safe->chainChanged (true);
        }
    }, n->colour);
    grid->setSize (ColourChooserGrid::gridWidth, ColourChooserGrid::gridHeight);
    // The call-out box takes ownership of the grid.
    juce::CallOutBox::launchAsynchronously (std::move (grid), screenArea, nullptr);
}

void ChainPage::setChainCableStyle (Link link, const RackEngine::CableStyle& style)
{
    // An empty style removes any stored one. Style edits only resize and redraw the canvas; they
    // do not mark the chain unsaved.
    if (style.isEmpty())
        cableStyles.erase (link);
    else
        cableStyles[link] = style;
    resizeCanvas();
    canvas->repaint();
}

void ChainPage::openEditor (int id)
{
    auto* n = findNode (id);
    // A node whose instance is still being created ignores further requests.
    if (n == nullptr || n->loading)
        return;
    if (n->editorWindow != nullptr)
    {
        n->editorWindow->setVisible (true);
        n->editorWindow->toFront (true);
        return;
    }

    juce::Component::SafePointer<ChainPage> safe (this);
    // finish serves both the built-in and the asynchronous path. It finds the node again by id,
    // since the node may have been removed while loading.
    auto finish = [safe, id] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
    {
        if (safe == nullptr)
            return;
        auto* node = safe->findNode (id);
        if (node == nullptr)
            return;
        node->loading = false;
        if (instance == nullptr)
        {
            safe->setStatus ("No se pudo abrir " + node->description.name + ": " + error);
            safe->chainChanged (false);
            return;
        }
        // The stored state goes into the new instance before its window opens. An empty state
        // leaves the plugin's defaults.
        if (node->state.getSize() > 0)
            instance->setStateInformation (node->state.getData(), (int) node->state.getSize());
        // The editor's instance is prepared at a fixed 48000 Hz with 512-sample blocks.
        instance->prepareToPlay (48000.0, 512);
        // The old window goes before the instance it shows is replaced.
        node->editorWindow.reset();
        node->editorInstance = std::move (instance);
        node->editorWindow = std::make_unique<PluginEditorWindow> ("Cadena - " + node->description.name, *node->editorInstance);
        // Opening an editor marks the chain unsaved. The node's state will be read back from this
        // instance on the next build.
        safe->dirty = true;
        safe->chainChanged (false);
    };

    if (n->isLevel())
    {
        // Level nodes are created synchronously. The error text is used only if
        // createBuiltinPlugin returns nothing.
        auto instance = createBuiltinPlugin (n->description, 48000.0, 512);
        finish (std::move (instance), "plugin interno desconocido");
        return;
    }
    // The loading mark is set and shown before the asynchronous request starts.
    n->loading = true;
    chainChanged (false);
    rack.getFormatManager().createPluginInstanceAsync (n->description, 48000.0, 512,
        [finish] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
        {
            finish (std::move (instance), error);
        });
}

void ChainPage::chooseEffect (juce::Component& button, std::function<void (const juce::PluginDescription&)> then)
{
    const auto effects = PluginFilter::filterPlugins (rack.getKnownPlugins().getTypes(), PluginFilter::effects, {}, {});
    std::map<juce::String, juce::PopupMenu> byCompany;
    for (int i = 0; i < effects.size(); ++i)
        byCompany[PluginFilter::companyOf (effects[i])].addItem (i + 1, effects[i].name);

    juce::PopupMenu menu;
    menu.addItem (levelItemId, "Nivel (volumen y pan de una rama)");
    menu.addSeparator();
    // std::map orders its keys by plain character order.
    for (auto& [company, sub] : byCompany)
        menu.addSubMenu (company, sub);

    juce::Component::SafePointer<ChainPage> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button), [safe, effects, then] (int result)
    {
        if (safe == nullptr || result <= 0)
            return;
        if (result == levelItemId)
            then (levelPluginDescription());
        else if (result - 1 < effects.size())
            then (effects[result - 1]);
    });
}

//==============================================================================
void ChainPage::showCategoriesMenu()
{
    const auto& categories = library.getCategories();
    const bool any = ! categories.empty();
    juce::PopupMenu rename, recolour, remove, typeColours;
    for (int i = 0; i < (int) categories.size(); ++i)
    {
        // Ids carry both action and index: 10000 + i renames, 20000 + i recolours and 30000 + i
        // removes category i. 40000 + i colours effect type i, and 1 and 2 are the two single
        // items.
        rename.addItem (10000 + i, categories[(size_t) i].name);
        recolour.addColouredItem (20000 + i, categories[(size_t) i].name, juce::Colour (categories[(size_t) i].colour));
        remove.addItem (30000 + i, categories[(size_t) i].name);
    }
    const auto& types = ChainLibrary::effectTypeNames();
    for (int i = 0; i < types.size(); ++i)
        typeColours.addColouredItem (40000 + i, types[i], juce::Colour (library.effectTypeColour (types[i])));

    juce::PopupMenu menu;
    menu.addItem (1, "Nueva categoria...");
    menu.addSubMenu ("Renombrar", rename, any);
    menu.addSubMenu ("Cambiar color", recolour, any);
    menu.addSubMenu ("Eliminar", remove, any);
    menu.addSeparator();
    menu.addItem (2, "Colorear nodos por tipo de efecto", true, library.getColourByEffectType());
    menu.addSubMenu ("Colores por tipo de efecto", typeColours);

    juce::Component::SafePointer<ChainPage> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&categoriesButton), [safe] (int result)
    {
        if (safe == nullptr || result <= 0)
            return;
        auto& lib = safe->library;
        auto categoryAt = [&lib] (int index) -> juce::String
        {
            const auto& list = lib.getCategories();
            // The index is resolved against the library's list when the result arrives. An index
            // past its end gives an empty name, and the action is skipped.
            return index >= 0 && index < (int) list.size() ? list[(size_t) index].name : juce::String();
        };
        auto chooseColour = [safe] (std::function<void (juce::uint32)> use)
        {
            // A colour of 0 from the grid is ignored.
            auto grid = std::make_unique<ColourChooserGrid> ([use] (juce::uint32 colour) { if (colour != 0) use (colour); });
            grid->setSize (ColourChooserGrid::gridWidth, ColourChooserGrid::gridHeight);
            juce::CallOutBox::launchAsynchronously (std::move (grid), safe->categoriesButton.getScreenBounds(), nullptr);
        };
        juce::WeakReference<ChainLibrary> weakLibrary (&lib);

        if (result == 2)
            lib.setColourByEffectType (! lib.getColourByEffectType());
        else if (result == 1)
        {
            askForText ("Nueva categoria", "Nombre de la categoria (por ejemplo Voces, Guitarras, Master):", {}, safe.getComponent(),
                        [safe] (const juce::String& text)
                        {
                            if (safe == nullptr)
                                return;
                            auto& l = safe->library;
                            // The new category's swatch is picked from the number of categories
                            // that exist now.
                            const auto colour = ColourChooserGrid::swatches()[(size_t) paletteIndexForNewCategory ((int) l.getCategories().size())];
                            // A refusal from addCategory is reported as a name already in use.
                            if (! l.addCategory (text, colour))
                                safe->setStatus ("Ya existe una categoria llamada " + quoted (text) + ".");
                        });
        }
        else if (result >= 10000 && result < 20000)
        {
            const auto name = categoryAt (result - 10000);
            if (name.isNotEmpty())
                askForText ("Renombrar categoria", {}, name, safe.getComponent(), [weakLibrary, name] (const juce::String& text)
                {
                    if (weakLibrary != nullptr)
                        weakLibrary->renameCategory (name, text);
                });
        }
        else if (result >= 20000 && result < 30000)
        {
            const auto name = categoryAt (result - 20000);
            if (name.isNotEmpty())
                chooseColour ([weakLibrary, name] (juce::uint32 c) { if (weakLibrary != nullptr) weakLibrary->setCategoryColour (name, c); });
        }
        else if (result >= 30000 && result < 40000)
        {
            const auto name = categoryAt (result - 30000);
            if (name.isNotEmpty())
                confirmThen ("Eliminar categoria",
                             "Se eliminara la categoria " + quoted (name) + ". Sus cadenas quedan sin categoria; no se borra ninguna.",
                             safe.getComponent(),
                             [weakLibrary, name] { if (weakLibrary != nullptr) weakLibrary->removeCategory (name); }, "Eliminar");
        }
        else if (result >= 40000 && result - 40000 < ChainLibrary::effectTypeNames().size())
        {
            const auto type = ChainLibrary::effectTypeNames()[result - 40000];
            chooseColour ([weakLibrary, type] (juce::uint32 c) { if (weakLibrary != nullptr) weakLibrary->setEffectTypeColour (type, c); });
        }
    });
}

//==============================================================================
void ChainPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Any library change rebuilds the list, since it may concern files, categories or colours.
    refreshChainList();
    chainList.repaint();
    // Effect-type colours may have changed.
    canvas->repaint();
}

void ChainPage::timerCallback()
{
    // Each tick rebuilds the gain panel, including the list of strips and songs that use the
    // chain.
    updateGainPanel();
}

void ChainPage::lookAndFeelChanged()
{
    // The info line's colour comes from the theme.
    chainChanged (false);
}

void ChainPage::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    paintIsland (g, leftCard.toFloat(), t.panelRadius, juce::Colours::transparentBlack);
    paintIsland (g, rightCard.toFloat(), t.panelRadius, juce::Colours::transparentBlack);
}

void ChainPage::resized()
{
    auto area = getLocalBounds().reduced (12);

    // The left card is at most 280 pixels wide, or a third of the area. After a 12-pixel gap, the
    // rest is the right card.
    auto left = area.removeFromLeft (juce::jmin (280, area.getWidth() / 3));
    leftCard = left;
    area.removeFromLeft (12);
    rightCard = area;
    left = left.reduced (8);

    auto headingRow = left.removeFromTop (28);
    categoriesButton.setBounds (headingRow.removeFromRight (juce::jmin (104, headingRow.getWidth() / 2)));
    heading.setBounds (headingRow);
    left.removeFromTop (4);
    filterBox.setBounds (left.removeFromTop (28));
    left.removeFromTop (6);
    auto buttons = left.removeFromBottom (30);
    const int third = buttons.getWidth() / 3;
    newButton.setBounds (buttons.removeFromLeft (third).reduced (2, 0));
    duplicateButton.setBounds (buttons.removeFromLeft (third).reduced (2, 0));
    deleteButton.setBounds (buttons.reduced (2, 0));
    left.removeFromBottom (6);
    chainList.setBounds (left);

    auto right = area.reduced (8);
    pluginPanel.setBounds (right.removeFromRight (pluginPanel.getSize()));
    right.removeFromRight (8);
    gainPanel.setBounds (right.removeFromBottom (gainPanel.getSize()));
    right.removeFromBottom (6);

    auto tools = right.removeFromTop (28);
    // Tool buttons are placed from right to left. Each is capped in width and takes at most a
    // share of what remains; the hint label gets the rest.
    arrangeButton.setBounds (tools.removeFromRight (juce::jmin (190, tools.getWidth() / 4)));
    tools.removeFromRight (4);
    cablesButton.setBounds (tools.removeFromRight (juce::jmin (140, tools.getWidth() / 4)));
    tools.removeFromRight (4);
    addBranchButton.setBounds (tools.removeFromRight (juce::jmin (160, tools.getWidth() / 3)));
    tools.removeFromRight (4);
    addEffectButton.setBounds (tools.removeFromRight (juce::jmin (100, tools.getWidth() / 2)));
    tools.removeFromRight (6);
    hintLabel.setBounds (tools);

    right.removeFromTop (6);
    auto header = right.removeFromTop (46).withSizeKeepingCentre (right.getWidth(), 32);
    chainLabel.setBounds (header.removeFromLeft (64));
    auto applyArea = header.removeFromRight (juce::jmin (170, header.getWidth() / 5));
    applyButton.setBounds (applyArea);
    header.removeFromRight (4);
    auto captureArea = header.removeFromRight (juce::jmin (170, header.getWidth() / 4));
    // captureButton and linkedApplyButton share one place, and only one of them is visible at a
    // time.
    captureButton.setBounds (captureArea);
    linkedApplyButton.setBounds (captureArea);
    header.removeFromRight (4);
    saveButton.setBounds (header.removeFromRight (juce::jmin (100, header.getWidth() / 3)));
    header.removeFromRight (4);
    categoryBox.setBounds (header.removeFromRight (juce::jmin (170, header.getWidth() / 2)));
    header.removeFromRight (6);
    nameField.setBounds (header);

    statusLabel.setBounds (right.removeFromTop (22));
    auto bottom = right.removeFromBottom (44).withSizeKeepingCentre (right.getWidth(), 30);
    openButton.setBounds (bottom.removeFromLeft (130));
    for (auto* b : { &bypassButton, &colourButton, &removeButton })
    {
        bottom.removeFromLeft (6);
        b->setBounds (bottom.removeFromLeft (90));
    }
    bottom.removeFromLeft (12);
    infoLabel.setBounds (bottom);
    canvasViewport.setBounds (right);
    resizeCanvas();
}
} // namespace brenvik
