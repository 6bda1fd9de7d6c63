#include "base/CommandLine.h"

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

} // namespace CommandLine
