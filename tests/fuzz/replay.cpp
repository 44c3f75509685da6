// Without libFuzzer: runs the target once on every file named on the command
// line or found in the folders named there, so the corpus is a regression test.
// A name that is neither, a folder with no inputs in it or a file that cannot
// be read fails the run: a corpus that went missing must not pass as tested.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The inputs `name` stands for; false, with the reason told, when it holds none.
bool inputsOf(const std::filesystem::path& name, std::vector<std::filesystem::path>& files)
{
    std::error_code error;
    if (std::filesystem::is_directory(name, error)) {
        size_t before = files.size();
        for (const auto& entry : std::filesystem::directory_iterator(name, error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        if (error || files.size() == before) {
            std::fprintf(stderr, "%s: a corpus folder with no inputs in it\n", name.c_str());
            return false;
        }
        return true;
    }
    if (std::filesystem::is_regular_file(name, error)) {
        files.push_back(name);
        return true;
    }
    std::fprintf(stderr, "%s: no such corpus file or folder\n", name.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s CORPUS-FOLDER-OR-FILE...\n", argv[0]);
        return 1;
    }
    std::vector<std::filesystem::path> files;
    bool complete = true;
    for (int i = 1; i < argc; i++)
        complete = inputsOf(argv[i], files) && complete;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
            complete = false;
            continue;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return complete ? 0 : 1;
}
