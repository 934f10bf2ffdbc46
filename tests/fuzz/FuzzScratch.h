// Scratch folder of the fuzz targets that write files.
//
// Files are written and replaced thousands of times a second. On ext4,
// replacing a file's content by truncation makes the kernel push the data
// to the disk at close, which costs milliseconds; a tmpfs costs nothing. So
// the folder goes below /dev/shm when it is there and writable, otherwise
// below the system's temporary folder. It is made once per process and
// removed with its content when the process exits normally.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace nexal::fuzz {

inline std::filesystem::path& scratchFolderToRemove() {
    static std::filesystem::path path;
    return path;
}

inline std::filesystem::path makeScratchFolder(const char* prefix) {
    std::filesystem::path root = "/dev/shm";
    if (access(root.c_str(), W_OK) != 0) root = std::filesystem::temp_directory_path();
    std::string pattern = (root / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratchFolderToRemove() = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolderToRemove(), ignored);
    });
    return pattern;
}

} // namespace nexal::fuzz
