// A module that takes its host down with a genuine SIGSEGV as soon as the
// factory is asked for, so scanners can prove they survive it.
#include "pluginterfaces/base/ipluginbase.h"

namespace
{
// Read through a volatile so the compiler cannot see the null and turn the
// store into a trap instruction (SIGILL) or drop it.
int* volatile target = nullptr;
}

extern "C"
{
SMTG_EXPORT_SYMBOL bool ModuleEntry (void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    *target = 42;
    return nullptr;
}
}
