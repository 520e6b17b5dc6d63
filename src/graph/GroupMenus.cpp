// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/GroupMenus.h"

#include "engine/RackEngine.h"
#include "ui/ColourChooserGrid.h"
#include "ui/Dialogs.h"

namespace brenvik
{
const std::array<juce::uint32, 16>& GroupMenus::cablePalette()
{
    // Cable colours and group colours share the colour chooser's swatch list.
    return ColourChooserGrid::swatches();
}

void GroupMenus::createGroup (RackEngine& rack, juce::Component* attachedTo, std::function<void (int)> onCreated)
{
    // The count only shapes the suggested name: with 2 groups the dialog proposes "Grupo 3".
    const auto count = (int) rack.getGroups().size();
    juce::WeakReference<RackEngine> weakRack (&rack);
    askForText ("Nuevo grupo", "Nombre del grupo (por ejemplo Teclados, Voces, Guitarras):", "Grupo " + juce::String (count + 1),
                attachedTo, [weakRack, onCreated = std::move (onCreated)] (const juce::String& name)
    {
        // The rack may have been destroyed while the dialog was open; then nothing is added and
        // onCreated is not called.
        if (weakRack == nullptr)
            return;
        // The group count is read again when the name comes back, because groups can change while
        // the dialog is open.
        const auto groups = (int) weakRack->getGroups().size();
        // A stride of 3 through 16 swatches: groups take swatches 0, 3, 6, ... 15, then 2, 5, ...;
        // as 3 and 16 share no factor, the first 16 groups get 16 different colours.
        const auto colour = cablePalette()[(size_t) ((3 * groups) % 16)];
        const int id = weakRack->addGroup (name, colour);
        if (onCreated)
            onCreated (id);
    });
}

void GroupMenus::showManageMenu (RackEngine& rack, juce::Component& button, std::function<void()> afterChange)
{
    const auto& groups = rack.getGroups();
    juce::PopupMenu rename, colour, remove;
    for (auto& g : groups)
    {
        // Item ids encode action and group: 10000 + id renames, 20000 + id recolours, 30000 + id
        // deletes; 1 is "new group".
        rename.addItem (10000 + g.id, g.name);
        colour.addColouredItem (20000 + g.id, g.name, juce::Colour (g.colour));
        remove.addItem (30000 + g.id, g.name);
    }
    const bool any = ! groups.empty();

    juce::PopupMenu menu;
    menu.addItem (1, "Nuevo grupo...");
    // With no groups the three submenus are shown disabled.
    menu.addSubMenu ("Renombrar", rename, any);
    menu.addSubMenu ("Cambiar color", colour, any);
    menu.addSubMenu ("Eliminar", remove, any);

    juce::Component::SafePointer<juce::Component> safe (&button);
    juce::WeakReference<RackEngine> weakRack (&rack);
    // afterChange is held in a shared_ptr so the nested dialog callbacks all share one function
    // object instead of each moving it.
    auto done = std::make_shared<std::function<void()>> (std::move (afterChange));
    auto changed = [safe, done]
    {
        // afterChange runs only while the button still exists.
        if (safe != nullptr && *done)
            (*done)();
    };

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button),
                        [safe, weakRack, changed] (int result)
    {
        // A result of 0 means the menu was dismissed without a choice.
        if (safe == nullptr || weakRack == nullptr || result == 0)
            return;
        auto& r = *weakRack;
        if (result == 1)
        {
            createGroup (r, safe.getComponent(), [changed] (int) { changed(); });
            return;
        }

        // The group id is the remainder, e.g. 30012 gives group 12.
        const int groupId = result % 10000;
        const RackEngine::Group* group = nullptr;
        for (auto& g : r.getGroups())
            if (g.id == groupId)
                group = &g;
        // The group may have been removed while the menu was open; then the choice is ignored.
        if (group == nullptr)
            return;

        // The highest range is tested first, since a delete id such as 30012 is also at least
        // 20000.
        if (result >= 30000)
        {
            confirmThen ("Eliminar grupo",
                         "Se eliminara el grupo \"" + group->name + "\". Sus tiras quedan sin grupo; no se borra ninguna.",
                         safe.getComponent(), [weakRack, groupId, changed]
            {
                if (weakRack != nullptr)
                    weakRack->removeGroup (groupId);
                // changed() is called even if the rack is gone; it checks only the button.
                changed();
            }, "Eliminar");
        }
        else if (result >= 20000)
        {
            auto grid = std::make_unique<ColourChooserGrid> ([weakRack, groupId, changed] (juce::uint32 chosen)
            {
                if (weakRack != nullptr)
                    weakRack->setGroupColour (groupId, chosen);
                changed();
            }, group->colour);
            grid->setSize (ColourChooserGrid::gridWidth, ColourChooserGrid::gridHeight);
            // The call-out box takes ownership of the grid and points at the button's screen
            // bounds.
            juce::CallOutBox::launchAsynchronously (std::move (grid), safe->getScreenBounds(), nullptr);
        }
        else
        {
            // The rename dialog has no prompt text and starts with the current name.
            askForText ("Renombrar grupo", {}, group->name, safe.getComponent(), [weakRack, groupId, changed] (const juce::String& name)
            {
                if (weakRack != nullptr)
                    weakRack->renameGroup (groupId, name);
                changed();
            });
        }
    });
}
} // namespace brenvik
