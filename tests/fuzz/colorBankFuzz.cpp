// The palette reader on arbitrary bytes: it keeps only complete colors.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "files/colorBank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ColorBank bank("/nonexistent/colorBank.txt"); // built-in colors; listed once
    bank.colors.clear();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string problem = bank.read(in);
    if (!problem.empty() && problem.rfind("line ", 0) != 0)
        std::abort();
    return 0;
}
