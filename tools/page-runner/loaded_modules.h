// What the runner can tell about the plug-in modules in its process: the counts each loaded plug-in module gives when asked through its
// NP_GetValue (NpapiCore/ModuleCounts.h). For pages that soak a plug-in.
#pragma once

#include <string>
#include <vector>

#include "NpapiCore/ModuleCounts.h"

namespace sirko_page {

struct LoadedModule {
  std::string file;  // the module's file name, without its folder
  FB::Npapi::ModuleCounts counts;
};

// Every module loaded in this process that answers the counts query; a
// module that does not know it answers with an error and is left out.
std::vector<LoadedModule> loaded_module_counts();

// "libx.so: 0 scriptable objects, 0 browser objects, ..."
std::string describe(const LoadedModule& module);

}  // namespace sirko_page
