#include "game/CommandLine.h"

#include <algorithm>

namespace {
std::vector<std::string>& storage() {
    static std::vector<std::string> arguments;
    return arguments;
}
} // namespace

namespace CommandLine {

void store(int argc, char** argv) {
    storage().assign(argv, argv + argc);
}

const std::vector<std::string>& arguments() {
    return storage();
}

bool has(const char* argument) {
    const auto& all = storage();
    return all.size() > 1 && std::find(all.begin() + 1, all.end(), argument) != all.end();
}

} // namespace CommandLine
