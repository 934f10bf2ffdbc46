#include "export/OutputPlugin.h"

#include "textio/AtomicFile.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace nexal {

namespace {

// The file of the object that holds the engine: libnexal.so, or the program
// or module that links the engine's objects.
std::filesystem::path engineObject() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&defaultOutputPluginFolder), &info) != 0 &&
        info.dli_fname != nullptr && info.dli_fname[0] == '/')
        return info.dli_fname;
    // The main program is named as it was started, perhaps relative to a
    // folder it has left since.
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::string pluginPath(const OutputPluginName& plugin, const std::string& folder) {
    return (std::filesystem::path(folder.empty() ? defaultOutputPluginFolder() : folder) /
            plugin.file)
        .string();
}

} // namespace

std::string defaultOutputPluginFolder() {
    std::filesystem::path folder = engineObject().parent_path();
    std::error_code error;
    if (const auto canonical = std::filesystem::weakly_canonical(folder, error); !error)
        folder = canonical;
    if (folder.filename() == "bin") return (folder.parent_path() / "lib" / "nexal").string();
    return (folder / "nexal").string();
}

void* outputPluginEntry(const OutputPluginName& plugin, const std::string& folder) {
    const std::string path = pluginPath(plugin, folder);
    static std::mutex mutex;
    static std::map<std::string, void*> entries;
    const std::lock_guard lock(mutex);
    if (const auto found = entries.find(path); found != entries.end()) return found->second;

    // dlerror's text lives only until the next call into the dynamic
    // linker (dlclose included): it is copied at once.
    const auto lastError = [] {
        const char* text = dlerror();
        return std::string(text != nullptr ? text : "");
    };
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw OutputFileError(std::string(plugin.what) + " " + path +
                              " cannot be loaded (dlerror: " + lastError() + ")");
    dlerror();
    void* entry = dlsym(handle, plugin.entry);
    if (entry == nullptr) {
        const std::string reason = lastError();
        dlclose(handle);
        throw OutputFileError(std::string(plugin.what) + " " + path + " has no function " +
                              plugin.entry + " (dlerror: " + reason + ")");
    }
    entries.emplace(path, entry);
    return entry;
}

void refuseOutputPluginVersion(const OutputPluginName& plugin, const std::string& folder,
                               unsigned found, unsigned needed) {
    throw OutputFileError(std::string(plugin.what) + " " + pluginPath(plugin, folder) +
                          " is of version " + std::to_string(found) +
                          "; this engine needs version " + std::to_string(needed));
}

} // namespace nexal
