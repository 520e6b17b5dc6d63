// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/WindowMap.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace brenvik
{
namespace
{
// Fields are tab-separated and each component ends with a newline, so tabs and line breaks inside
// a text become spaces to keep one line per component with fixed columns.
juce::String field (const juce::String& text)
{
    return text.replaceCharacter ('\t', ' ').replaceCharacter ('\n', ' ').replaceCharacter ('\r', ' ');
}

juce::String className (const juce::Component& c)
{
    int status = 0;
    const char* raw = typeid (c).name();
    // This demangles the type name through the Itanium ABI. When status is nonzero the raw mangled
    // name is used, and the buffer demangling allocates is freed with std::free.
    char* readable = abi::__cxa_demangle (raw, nullptr, nullptr, &status);
    juce::String name (status == 0 && readable != nullptr ? readable : raw);
    std::free (readable);
    return name;
}

// Only buttons, labels, text editors and combo boxes give text; any other component leaves this
// column empty.
juce::String textOf (juce::Component& c)
{
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        return b->getButtonText();
    if (auto* l = dynamic_cast<juce::Label*> (&c))
        return l->getText();
    if (auto* e = dynamic_cast<juce::TextEditor*> (&c))
        return e->getText();
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        return box->getText();
    return {};
}

void describe (juce::Component& c, juce::String& out)
{
    // Returning here skips a hidden component together with all its children.
    if (! c.isShowing())
        return;

    const auto bounds = c.getScreenBounds();
    juce::String tooltip;
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        tooltip = client->getTooltip();
    // Menu items and list rows name themselves only to accessibility.
    juce::String title = c.getTitle();
    if (auto* handler = c.getAccessibilityHandler())
        title = handler->getTitle();
    const auto* toggle = dynamic_cast<juce::Button*> (&c);

    // The columns are screen x, y, width and height, then class, name, ID, text, tooltip, title,
    // the "midiLearn" property, and "on" for a toggled button.
    out << bounds.getX() << ' ' << bounds.getY() << ' ' << bounds.getWidth() << ' ' << bounds.getHeight() << '\t'
        << field (className (c)) << '\t' << field (c.getName()) << '\t' << field (c.getComponentID()) << '\t'
        << field (textOf (c)) << '\t' << field (tooltip) << '\t' << field (title) << '\t'
        << field (c.getProperties()["midiLearn"].toString()) << '\t'
        << (toggle != nullptr && toggle->getToggleState() ? "on" : "") << '\n';

    // Children come after their parent, depth first, so the order follows the component tree.
    for (auto* child : c.getChildren())
        describe (*child, out);
}
} // namespace

WindowMap::WindowMap (const juce::File& mapFile)
    : map (mapFile), request (mapFile.getSiblingFile (mapFile.getFileName() + ".request"))
{
    startTimer (100);
}

WindowMap::~WindowMap()
{
    stopTimer();
}

std::unique_ptr<WindowMap> WindowMap::fromEnvironment()
{
    const auto path = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    // Only an absolute path turns the map on; otherwise there is no WindowMap at all.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return nullptr;
    return std::make_unique<WindowMap> (juce::File (path));
}

juce::String WindowMap::describeDesktop()
{
    juce::String out;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* top = desktop.getComponent (i))
            describe (*top, out);
    return out;
}

void WindowMap::timerCallback()
{
    if (! request.existsAsFile())
        return;
    // The request is removed before writing, so one request gives one map, and a request arriving
    // meanwhile gives another.
    request.deleteFile();
    // Whole or not at all: the reader waits for the file to appear.
    auto partial = map.getSiblingFile (map.getFileName() + ".partial");
    // If writing fails, the move never happens and any earlier map stays as it was.
    if (partial.replaceWithText (describeDesktop()))
        partial.moveFileTo (map);
}
} // namespace brenvik
