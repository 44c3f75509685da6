/*
 * The constructor creates the folder and keeps its name in `path`; file, write and read build
 * their full names from it, and the destructor deletes whatever stands there.
 */
#pragma once

// A fresh folder under /tmp for one test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X's in this buffer, so it has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "brenmo-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        // A test may have taken permissions away, which would block the removal; errors are
        // dropped because a destructor must not throw.
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }

    std::string write(const std::string& name, const std::string& text) const
    {
        // The temporary stream closes at the end of this statement, so the text is flushed before
        // the name is returned.
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string path;
};
