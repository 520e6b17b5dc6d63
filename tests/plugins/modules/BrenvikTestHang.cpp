// A module whose factory never arrives, so scanners can prove they time out.
#include "pluginterfaces/base/ipluginbase.h"

#include <chrono>
#include <thread>

extern "C"
{
SMTG_EXPORT_SYMBOL bool ModuleEntry (void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}
}
