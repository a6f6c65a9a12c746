// A shared library the door loads only when a feature needs it (dlopen), so that a node
// that never uses the feature never maps it: the local screen's terminal library, the
// sound library.
#pragma once

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace pc {

// The table of name's entry points, or null when the library cannot be loaded or lacks one
// of them (why says so). bind_all(table, bind) calls bind(table.entry, "symbol") for each
// entry of the table. Loaded once for each table type; it stays loaded, as a linked library would.
template <class Table, class BindAll>
const Table* load_library(const char* name, std::string& why, BindAll bind_all) {
  static const Table* loaded = nullptr;
  static std::string failure;
  if (!loaded && failure.empty()) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      failure = error ? error : name;
    } else {
      static Table table;
      bool complete = true;
      bind_all(table, [&](auto& entry, const char* symbol) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, symbol));
        if (!entry) complete = false;
      });
      if (complete) {
        loaded = &table;
      } else {
        failure = std::string(name) + ": an entry point is missing";
        dlclose(handle);
      }
    }
  }
  if (!loaded) why = failure;
  return loaded;
}

}  // namespace pc
