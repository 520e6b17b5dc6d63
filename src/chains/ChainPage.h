// SPDX-License-Identifier: GPL-3.0-or-later
// The "Fx Mixer" page: the saved chains of the library on the left, and on
// the right one chain being edited as a graph of effect nodes between the
// input and the output. The edited chain is a working copy that lives only
// here until it is saved to the library or applied to a strip; the page can
// also edit one strip's effects directly and write them back (linked
// editing). Message thread only.
#pragma once

#include "chains/ChainLibrary.h"
#include "engine/PluginEditorWindow.h"
#include "engine/RackEngine.h"
#include "graph/VolumeMixer.h"
#include "plugins/PluginPalette.h"
#include "ui/CollapsiblePanel.h"
#include "ui/ShowingWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace brenvik
{
class Show;

// One effect of the edited chain.
struct ChainNode
{
    int id = 0;
    juce::PluginDescription description;
    juce::MemoryBlock state;
    bool bypassed = false;
    int x = 190, y = 8;
    juce::uint32 colour = 0;
    float gainDb = 0.0f;
    bool loading = false;
    // Made only to show the plug-in's window; never part of the rack's graph.
    std::unique_ptr<juce::AudioPluginInstance> editorInstance;
    std::unique_ptr<PluginEditorWindow> editorWindow;

    bool isLevel() const;
};

class ChainPage : public juce::Component,
                  public juce::DragAndDropContainer,
                  private juce::ChangeListener,
                  private juce::Timer
{
public:
    class Canvas;

    // -1 is the input ("Entrada"), -2 the output ("Salida").
    static constexpr int inputId = -1;
    static constexpr int outputId = -2;
    using Link = std::pair<int, int>;
    using CableStyles = std::map<Link, RackEngine::CableStyle>;

    // Nodes never go further left or higher than this.
    static constexpr int leftStop = 190;
    static constexpr int topStop = 8;

    ChainPage (RackEngine&, ChainLibrary&, Show&);
    ~ChainPage() override;

    //==============================================================================
    // The working copy
    void loadIntoEditor (const juce::String& name, const juce::XmlElement& chain, bool saved);
    std::unique_ptr<juce::XmlElement> buildChainXml();
    void confirmDiscard (std::function<void()> continuation);

    void newChain();
    void duplicateChain();
    void deleteChain();
    void saveChain();
    void captureFromStrip();
    void applyToStrip();
    // Linked editing: the strip's effects in the editor, written back by applyToLinkedStrip.
    void editStripEffects (int stripId);
    void applyToLinkedStrip();
    // Opens a listed chain, as a click on its row does.
    void openListedChain (int row);
    void showCategoriesMenu();

    void refreshChainList();
    void chainChanged (bool markDirty);
    void updateButtons();
    void updateGainPanel();
    juce::String validateChain() const;
    juce::StringArray stripsUsingChain() const;
    void setStatus (const juce::String&);

    //==============================================================================
    // Graph operations (each ends in chainChanged (true) unless said otherwise)
    ChainNode& addNode (const juce::PluginDescription&, juce::Point<int> position); // no chainChanged
    void addEffectBeforeOutput (const juce::PluginDescription&);
    void addParallelBranch();
    void insertOnCable (const juce::PluginDescription&, Link, juce::Point<int> position);
    juce::String connectInChain (int from, int to);
    void removeLink (Link);
    void removeNode (int id);
    void arrangeNodes(); // no chainChanged
    void toggleBypass (int id);
    void chooseSlotColour (int id, juce::Rectangle<int> screenArea);
    void setChainCableStyle (Link, const RackEngine::CableStyle&);
    void openEditor (int id);
    void chooseEffect (juce::Component& button, std::function<void (const juce::PluginDescription&)> then);

    bool reaches (int from, int to) const;
    // Some end starts or ends more than one link.
    bool hasBranches() const;
    // Why a connection is refused, empty when it may be made.
    juce::String refusalOf (int from, int to) const;

    //==============================================================================
    // Read access, for the canvas and for tests.
    const std::vector<std::unique_ptr<ChainNode>>& getNodes() const noexcept { return nodes; }
    const std::vector<Link>& getLinks() const noexcept { return links; }
    const CableStyles& getCableStyles() const noexcept { return cableStyles; }
    ChainNode* findNode (int id) const;
    int getSelectedNode() const noexcept { return selectedNode; }
    void setSelectedNode (int id);
    const juce::String& getSavedName() const noexcept { return savedName; }
    bool isDirty() const noexcept { return dirty; }
    int getLinkedStripId() const noexcept { return linkedStripId; }
    bool getOrthogonalCables() const noexcept { return orthogonalCables; }
    RackEngine& getRack() noexcept { return rack; }
    ChainLibrary& getLibrary() noexcept { return library; }

    struct ListedChain
    {
        juce::String name, category, summary;
        bool readable = true;
    };
    const std::vector<ListedChain>& getListedChains() const noexcept { return listed; }

    Canvas& getCanvas() noexcept { return *canvas; }
    juce::Viewport& getCanvasViewport() noexcept { return canvasViewport; }
    juce::ListBox& getChainList() noexcept { return chainList; }
    juce::ComboBox& getFilterBox() noexcept { return filterBox; }
    juce::ComboBox& getCategoryBox() noexcept { return categoryBox; }
    juce::TextEditor& getNameField() noexcept { return nameField; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getNewButton() noexcept { return newButton; }
    juce::TextButton& getDuplicateButton() noexcept { return duplicateButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }
    juce::TextButton& getCaptureButton() noexcept { return captureButton; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    juce::TextButton& getLinkedApplyButton() noexcept { return linkedApplyButton; }
    juce::TextButton& getAddEffectButton() noexcept { return addEffectButton; }
    juce::TextButton& getAddBranchButton() noexcept { return addBranchButton; }
    juce::TextButton& getCablesButton() noexcept { return cablesButton; }
    juce::TextButton& getArrangeButton() noexcept { return arrangeButton; }
    juce::TextButton& getCategoriesButton() noexcept { return categoriesButton; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getBypassButton() noexcept { return bypassButton; }
    juce::TextButton& getColourButton() noexcept { return colourButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Label& getInfoLabel() noexcept { return infoLabel; }
    VolumeMixer& getGainMixer() noexcept { return gainMixer; }
    PluginPalette& getPalette() noexcept { return palette; }

    static constexpr int listRowHeight = 46;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    class ListModel;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void clearGraph();
    void deleteNode (std::vector<std::unique_ptr<ChainNode>>::iterator);
    juce::String chosenCategory() const;
    juce::String linkedStripName() const;
    void leaveLinkedEditing();
    void addLinkIfNew (Link);
    void resizeCanvas();

    RackEngine& rack;
    ChainLibrary& library;
    Show& show;

    std::vector<std::unique_ptr<ChainNode>> nodes;
    std::vector<Link> links;
    CableStyles cableStyles;
    int nextNodeId = 1;
    int selectedNode = 0;
    juce::String savedName;
    bool dirty = false;
    int linkedStripId = 0;
    bool orthogonalCables = true;

    std::vector<ListedChain> listed;
    juce::StringArray categoryNames;

    std::unique_ptr<ListModel> listModel;
    juce::Label heading { {}, "Cadenas guardadas" };
    juce::TextButton categoriesButton { "Categorias..." };
    juce::ComboBox filterBox;
    juce::ListBox chainList;
    juce::TextButton newButton { "Nueva" }, duplicateButton { "Duplicar" }, deleteButton { "Eliminar" };

    juce::Label chainLabel { {}, "Cadena:" };
    juce::TextEditor nameField;
    juce::ComboBox categoryBox;
    juce::TextButton saveButton { "Guardar *" };
    juce::TextButton captureButton { "Capturar de una tira..." };
    juce::TextButton applyButton { "Aplicar a una tira..." };
    juce::TextButton linkedApplyButton;
    juce::Label hintLabel;
    juce::TextButton addEffectButton { "+ Efecto" }, addBranchButton { "+ Rama en paralelo" };
    juce::TextButton cablesButton { "Cables: 90 grados" }, arrangeButton { "Ordenar automaticamente" };
    juce::Label statusLabel;
    std::unique_ptr<Canvas> canvas;
    juce::Viewport canvasViewport;
    juce::TextButton openButton { "Abrir ventana" }, bypassButton { "Bypass" }, colourButton { "Color" }, removeButton { "Quitar" };
    juce::Label infoLabel;

    PluginPalette palette;
    CollapsiblePanel pluginPanel;
    VolumeMixer gainMixer;
    CollapsiblePanel gainPanel;

    juce::Rectangle<int> leftCard, rightCard;
    // Last: it may read the gains at once.
    TimerWhileShowing gainsWhileShowing { *this, *this, 500, [this] { updateGainPanel(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainPage)
};
} // namespace brenvik
