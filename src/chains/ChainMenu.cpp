// SPDX-License-Identifier: GPL-3.0-or-later
#include "chains/ChainMenu.h"

#include "engine/ChainDocument.h"
#include "ui/Dialogs.h"

namespace brenvik::ChainMenu
{
namespace
{
    // Wraps the text in plain double quotes. Quotes inside the text are not escaped; the result is
    // only shown in status lines and dialogs.
    juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }

    // A status callback that stays quiet once its component is gone: it
    // usually writes into that component.
    StatusCallback guarded (juce::Component* parent, StatusCallback status)
    {
        // With no parent to watch, or no callback at all, the callback is returned as it is. An
        // empty std::function stays empty, so the callers still test it before calling it.
        if (parent == nullptr || ! status)
            return status;
        // The SafePointer is checked on every call, not once. Status text that arrives after the
        // component was deleted is dropped, for example the end of an asynchronous chain load.
        return [safe = juce::Component::SafePointer<juce::Component> (parent), status] (const juce::String& text)
        {
            if (safe != nullptr)
                status (text);
        };
    }

    // A strip id the engine does not know counts as having no effects. buildMenu then shows the
    // save item disabled.
    bool hasEffects (const RackEngine& engine, int stripId)
    {
        auto* s = engine.findStrip (stripId);
        return s != nullptr && ! s->effects.empty();
    }

    // EFFECT elements that cannot become an effect are skipped when a chain
    // is read; say so rather than drop them silently.
    juce::String damagedEffectsText (const juce::XmlElement& chain)
    {
        // Counts the EFFECT children written in the file, then subtracts the entries
        // readChainContent could build from them. For example, 5 written and 3 read gives 2
        // damaged.
        int written = 0;
        for (auto* effect : chain.getChildWithTagNameIterator ("EFFECT"))
            written += effect != nullptr ? 1 : 0;
        const int damaged = written - (int) readChainContent (chain).entries.size();
        // A zero or negative difference means nothing to report. The status line then carries only
        // the engine's own errors.
        if (damaged <= 0)
            return {};
        return damaged == 1 ? juce::String ("1 efecto de la cadena esta danado y no se cargo")
                            : juce::String (damaged) + " efectos de la cadena estan danados y no se cargaron";
    }
} // namespace

// The caller's items come first, above a separator. Their ids must stay below 100 and differ from
// saveItemId and noChainsItemId, or handleResult would route them to the chain actions.
juce::PopupMenu buildMenu (const RackEngine& engine, int stripId, const juce::StringArray& chainNames, const AddItems& addOwnItems)
{
    juce::PopupMenu menu;
    if (addOwnItems)
    {
        addOwnItems (menu);
        menu.addSeparator();
    }

    menu.addSectionHeader ("Cadenas de efectos");
    menu.addItem (saveItemId, "Guardar la cadena de esta tira...", hasEffects (engine, stripId));

    juce::PopupMenu append, replace;
    // The append and replace submenus hold the same names at parallel ids. Name i is firstAppendId
    // + i or firstReplaceId + i, so the third name gives 1002 and 2002.
    for (int i = 0; i < chainNames.size(); ++i)
    {
        append.addItem (firstAppendId + i, chainNames[i]);
        replace.addItem (firstReplaceId + i, chainNames[i]);
    }
    // With no saved chains, both submenus are shown disabled, and a disabled placeholder line says
    // why.
    const bool any = ! chainNames.isEmpty();
    menu.addSubMenu ("Agregar una cadena guardada", append, any);
    menu.addSubMenu ("Reemplazar por una cadena guardada", replace, any);
    if (! any)
        menu.addItem (noChainsItemId, "(todavia no hay cadenas guardadas)", false);
    return menu;
}

void handleResult (int result, ChainLibrary& library, RackEngine& engine, int stripId, const juce::StringArray& chainNames,
                   juce::Component* parent, StatusCallback status, const ItemHandler& handleOwnItem)
{
    // Zero means the menu was dismissed without a choice.
    if (result <= 0)
        return;

    // Ranges are tested from the highest down, so an id at or above firstReplaceId is always a
    // replace and never an append.
    if (result >= firstReplaceId)
    {
        // The index is checked against the names the menu was built from. An id past the end of
        // that list is ignored.
        if (result - firstReplaceId < chainNames.size())
            applyChain (library, engine, stripId, chainNames[result - firstReplaceId], true, parent, std::move (status));
    }
    else if (result >= firstAppendId)
    {
        if (result - firstAppendId < chainNames.size())
            applyChain (library, engine, stripId, chainNames[result - firstAppendId], false, parent, std::move (status));
    }
    else if (result == saveItemId)
    {
        saveChainOf (library, engine, stripId, parent, std::move (status));
    }
    else if (result < 100 && handleOwnItem)
    {
        handleOwnItem (result);
    }
}

void show (ChainLibrary& library, RackEngine& engine, int stripId, juce::Component* attachTo, StatusCallback status,
           AddItems addOwnItems, ItemHandler handleOwnItem)
{
    // The names are read once and captured by value. The chosen id then maps to the list the user
    // saw, even if the folder changes while the menu is open.
    const auto names = library.getChainNames();
    auto menu = buildMenu (engine, stripId, names, addOwnItems);

    juce::WeakReference<ChainLibrary> weakLibrary (&library);
    juce::WeakReference<RackEngine> weakEngine (&engine);
    // Remembers whether a component was given at all. A null target in the callback then means the
    // component was deleted, not that there never was one.
    const bool attached = attachTo != nullptr;
    juce::Component::SafePointer<juce::Component> target (attachTo);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (attachTo),
                        [=] (int result)
                        {
                            // The callback runs after the menu closes, and by then the library,
                            // the engine or the target may be gone. In that case nothing happens.
                            if (weakLibrary == nullptr || weakEngine == nullptr || (attached && target == nullptr))
                                return;
                            handleResult (result, *weakLibrary, *weakEngine, stripId, names, target.getComponent(), status, handleOwnItem);
                        });
}

void applyChain (ChainLibrary& library, RackEngine& engine, int stripId, const juce::String& chainName, bool replace,
                 juce::Component* parent, StatusCallback status)
{
    // Wrapped so that no status text reaches a deleted parent. The confirmation dialog and the
    // engine's completion both run later.
    const auto report = guarded (parent, std::move (status));
    auto say = [report] (const juce::String& text) { if (report) report (text); };

    // The loaded element is held in a shared_ptr so the load step can be copied into the
    // confirmation callback and still share the one element.
    std::shared_ptr<juce::XmlElement> chain = library.loadChain (chainName);
    if (chain == nullptr)
    {
        say ("No se pudo leer la cadena " + quoted (chainName) + ".");
        return;
    }

    juce::WeakReference<RackEngine> weakEngine (&engine);
    // Everything is captured by value. The engine is checked again through the weak reference,
    // because this may run only after the user confirms.
    auto load = [weakEngine, stripId, chain, chainName, replace, say]
    {
        if (weakEngine == nullptr)
            return;
        say ("Cargando la cadena " + quoted (chainName) + "...");
        // The damaged count is taken before the engine reads the chain. It is then reported in the
        // same status line as the engine's own errors.
        const auto damaged = damagedEffectsText (*chain);
        weakEngine->loadChainIntoStrip (stripId, *chain, replace, [chainName, damaged, say] (const juce::String& errors)
        {
            // Empty parts are dropped, so "cargada con errores" appears only when the engine or
            // the damaged count reported something.
            juce::StringArray all;
            all.add (errors);
            all.add (damaged);
            all.removeEmptyStrings();
            if (all.isEmpty())
                say ("Cadena " + quoted (chainName) + " cargada.");
            else
                say ("Cadena " + quoted (chainName) + " cargada con errores: " + all.joinIntoString ("; "));
        });
    };

    // Confirmation is asked only when replacing would remove existing effects. Appending, or
    // replacing on an empty or unknown strip, loads at once.
    auto* strip = engine.findStrip (stripId);
    if (replace && strip != nullptr && ! strip->effects.empty())
    {
        confirmThen ("Reemplazar efectos",
                     "Se quitaran los efectos de " + quoted (strip->name) + " y se cargara la cadena " + quoted (chainName) + ".",
                     parent, load, "Reemplazar");
        return;
    }
    load();
}

void saveChainOf (ChainLibrary& library, RackEngine& engine, int stripId, juce::Component* parent, StatusCallback status)
{
    const auto report = guarded (parent, std::move (status));
    auto say = [report] (const juce::String& text) { if (report) report (text); };

    auto* strip = engine.findStrip (stripId);
    if (strip == nullptr || strip->effects.empty())
    {
        say ("Esa tira no tiene efectos que guardar.");
        return;
    }

    // The strip's chain is taken when saving starts. What gets stored is the strip as it was then,
    // not as it is when the dialog closes.
    std::shared_ptr<juce::XmlElement> chain = engine.chainOfStrip (stripId, true);
    juce::WeakReference<ChainLibrary> weakLibrary (&library);
    juce::Component::SafePointer<juce::Component> safeParent (parent);

    // The suggestion is the strip name plus " FX", moved by suggestFreeName to the first name no
    // chain has. For example, "Voz FX 2" when "Voz FX" exists.
    askForText ("Guardar cadena",
                "Nombre de la cadena (podras usarla en cualquier tira y en otras configuraciones):",
                library.suggestFreeName (strip->name + " FX"), parent,
                [weakLibrary, chain, safeParent, say] (const juce::String& name)
                {
                    if (weakLibrary == nullptr)
                        return;

                    // A name that leaves no file name would become a hidden, nameless file.
                    if (auto problem = ChainLibrary::checkChainName (name); problem.isNotEmpty())
                    {
                        say (problem);
                        return;
                    }

                    // The write is wrapped so it can run at once, or only after the overwrite
                    // confirmation.
                    auto store = [weakLibrary, chain, name, say]
                    {
                        if (weakLibrary == nullptr)
                            return;
                        if (weakLibrary->storeChain (name, *chain))
                            say ("Cadena " + quoted (name) + " guardada.");
                        else
                            say ("No se pudo guardar la cadena.");
                    };

                    // chainExists compares the trimmed name. An existing name typed with extra
                    // spaces still asks before overwriting.
                    if (weakLibrary->chainExists (name))
                        confirmThen ("Sobrescribir cadena",
                                     "Ya existe una cadena llamada " + quoted (name) + ". Se reemplazara.",
                                     safeParent.getComponent(), store, "Sobrescribir");
                    else
                        store();
                });
}
} // namespace brenvik::ChainMenu
