// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace brenvik
{
class Show;
class MidiLearn;

// "session.xml" and "session.bak" in the settings folder: the rack, the
// setlist and the MIDI-learn bindings in one document, saved on demand, every
// minute and at close, and restored at start-up behind a settings flag, so a
// plug-in that takes the process down while loading is not loaded again by
// the next start.
//
// Message thread only.
class SessionFiles
{
public:
    static constexpr const char* sessionFileName = "session.xml";
    static constexpr const char* backupFileName = "session.bak";
    // Larger files count as damaged: far beyond any rack's plug-in states.
    static constexpr juce::int64 maxFileBytes = (juce::int64) 1024 * 1024 * 1024;

    // Texts for the Rack page's status line.
    static constexpr const char* savedText = "Sesion guardada.";
    static constexpr const char* saveFailedText = "No se pudo guardar la sesion.";
    static constexpr const char* busyRestoringText =
        "La sesion todavia se esta cargando: espera a que terminen de cargar los plugins y vuelve a guardar.";
    static constexpr const char* skippedText =
        "La ultima vez el programa se cerro mientras cargaba la sesion, asi que no se restauro. "
        "Vuelve a armar el rack o reinicia el programa para reintentarlo.";
    static constexpr const char* fromBackupText =
        "El archivo de sesion estaba danado: se cargo la copia de respaldo.";
    static constexpr const char* bothDamagedText =
        "El archivo de sesion estaba danado y la copia de respaldo tampoco se pudo leer: se empezo con el rack vacio. "
        "El archivo danado no se sobrescribe mientras el rack siga vacio.";
    static constexpr const char* restoreFailedPrefix = "No se pudo restaurar la sesion: ";

    // `folder` is the settings folder; the settings hold "restoringSession".
    SessionFiles (juce::PropertiesFile& settings, RackEngine&, Show&, MidiLearn&, const juce::File& folder);
    ~SessionFiles();

    // Receives every message meant for the status line.
    std::function<void (const juce::String&)> onMessage;
    // While a restore loads its plug-ins: restoreProgressText before each
    // one, and an empty text once the restore has ended.
    std::function<void (const juce::String&)> onProgress;
    // "Cargando la sesion: plugin 2 de 5 (Piano)..."
    static juce::String restoreProgressText (int number, int count, const juce::String& name);

    juce::File getSessionFile() const { return folder.getChildFile (sessionFileName); }
    juce::File getBackupFile() const  { return folder.getChildFile (backupFileName); }

    // SESSION + SETLIST + MIDILEARN through a temporary file that replaces
    // "session.xml". With captureStates every plug-in is asked for its state.
    bool saveSession (bool captureStates);

    // Once, after the rack, the setlist and MIDI learn exist.
    void restoreSession();

    // The save command: refuses while a restore is loading, else saves with
    // fresh plug-in states; says how it went either way.
    bool saveOnRequest();

    // The minute timer: silent, keeps the plug-ins' last captured states.
    bool autosave();

    // The main component's destruction. An unfinished restore is not a
    // crash: its flag is cleared so the next start tries again.
    bool saveAtClose();

    bool isRestoreInProgress() const noexcept { return restoreInProgress; }
    bool wasRestoreSkipped() const noexcept   { return restoreSkipped; }
    bool wereBothFilesDamaged() const noexcept { return bothFilesDamaged; }

    // False while "session.xml" must be kept for a later start: a restore is
    // loading, or the start did not restore it and nothing has been built.
    bool mayOverwriteSessionFile() const;

private:
    void finishRestore (const juce::XmlElement& document, bool refreshBackup,
                        const juce::MemoryBlock& restoredBytes, const juce::String& error);
    void setRestoringFlag (bool restoring);
    void tell (const juce::String& text);

    juce::PropertiesFile& settings;
    RackEngine& rack;
    Show& show;
    MidiLearn& midiLearn;
    const juce::File folder;

    bool restoreSkipped = false;
    bool restoreInProgress = false;
    bool bothFilesDamaged = false;
    bool closed = false;
    // Held from reading the document to the end of its setlist.
    std::unique_ptr<RackEngine::RewireBatch> restoreBatch;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SessionFiles)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionFiles)
};
} // namespace brenvik
