/*
 * Lists the modules loaded in the process and asks each one, through its own NP_GetValue, for its
 * object counts. Modules that answer without an error are kept; describe turns one entry into a
 * line of text.
 */
#include "loaded_modules.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <set>

#include "NpapiCore/NpapiTypes.h"

namespace sirko_page {

namespace {

using GetValue = NPError (*)(void*, NPPVariable, void*);

int note_object(dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
    static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
  // Returning 0 lets dl_iterate_phdr go on to the next object. Entries with an empty name are left
  // out, and the set sorts the paths and drops duplicates.
  return 0;
}

std::string file_name(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  // For example, "/usr/lib/libx.so" gives "libx.so", and a path with no slash is returned
  // unchanged.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<LoadedModule> loaded_module_counts() {
  std::set<std::string> paths;
  dl_iterate_phdr(note_object, &paths);
  std::vector<LoadedModule> modules;
  for (const std::string& path : paths) {
    // Only a handle on what is loaded already: nothing is loaded here.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // With RTLD_NOLOAD, a path that is not already loaded under that name gives null and is
    // skipped.
    if (handle == nullptr) continue;
    void* symbol = dlsym(handle, "NP_GetValue");
    Dl_info where{};
    // The symbol must be the module's own, not one of its dependencies'.
    if (symbol != nullptr && dladdr(symbol, &where) != 0 && where.dli_fname != nullptr &&
        path == where.dli_fname) {
      LoadedModule module{file_name(path), {}};
      module.counts.size = sizeof module.counts;
      const auto get_value = reinterpret_cast<GetValue>(symbol);
      // A null instance makes this a module-wide query, not one for a plug-in instance.
      if (get_value(nullptr, static_cast<NPPVariable>(FB::Npapi::kModuleCountsVariable),
                    &module.counts) == NPERR_NO_ERROR)
        modules.push_back(module);
    }
    // Releases the reference the RTLD_NOLOAD open took, so the module's load count ends where it
    // started.
    dlclose(handle);
  }
  return modules;
}

std::string describe(const LoadedModule& module) {
  const FB::Npapi::ModuleCounts& c = module.counts;
  char text[320];
  // A line longer than 320 bytes is cut short by snprintf rather than written past the buffer.
  std::snprintf(text, sizeof text,
                "%s: %d scriptable objects, %d browser objects, %d page objects held, %d hosts, "
                "%d plug-in cores, %d module objects",
                module.file.c_str(), c.scriptable_objects, c.browser_objects, c.page_objects,
                c.hosts, c.plugin_cores, c.modules);
  return text;
}

}  // namespace sirko_page
