// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HangOffer.h"

#include "app/EventLog.h"
#include "app/ProgramContext.h"
#include "engine/HangWatchdog.h"

namespace brenvik
{
void offerHangRecoveryThenStart (ProgramContext& program, juce::Component& window, std::function<void()> start)
{
    const auto file = program.getHangRecordFile();
    juce::String problem;
    const auto record = HangRecord::read (file, problem);
    if (problem.isNotEmpty())
    {
        logLine (problem);
        file.deleteFile();
    }
    if (! record)
    {
        start();
        return;
    }

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle (record->offerTitle())
                             .withMessage (record->offerText())
                             .withButton ("Si, en bypass")
                             .withButton ("No, inicio normal")
                             .withAssociatedComponent (&window);

    // The window owns the program: while it is there, so is the program.
    juce::Component::SafePointer<juce::Component> safeWindow (&window);
    // The framework reports the first of two buttons as 1, the second as 0.
    juce::AlertWindow::showAsync (options, [safeWindow, &program, file, hang = *record, start = std::move (start)] (int result)
    {
        if (safeWindow == nullptr)
            return;
        answerHangOffer (file, hang, result == 1, program.getRack());
        start();
    });
}
} // namespace brenvik
