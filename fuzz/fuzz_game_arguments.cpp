// The game host's argument filtering, for any command line. The input is the process's own
// arguments separated by NUL bytes; its first byte chooses whether this is a first launch.
#include "FuzzCheck.h"
#include "game/Game.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> splitAtNul(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back().push_back(static_cast<char>(data[i]));
    }
    return pieces;
}

bool isRemoved(const std::string& argument) {
    return argument.rfind("-psn_", 0) == 0 || argument == "--setup";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool firstLaunch = data[0] & 1;
    const std::vector<std::string> own = splitAtNul(data + 1, size - 1);
    const std::string gameFolder = "/game folder";
    const auto result = Game::arguments(own, gameFolder, firstLaunch);

    const std::vector<std::string> fixed{own.front(), "--game", gameFolder, "--run"};
    check(result.size() >= fixed.size());
    check(std::equal(fixed.begin(), fixed.end(), result.begin()));
    size_t next = fixed.size();
    if (firstLaunch) {
        check(result.size() >= next + 2 && result[next] == "--resolution" &&
              result[next + 1] == "native");
        next += 2;
    }
    // The rest is exactly the own arguments after argv[0] that are kept, in order, byte for byte.
    for (size_t i = 1; i < own.size(); ++i) {
        if (isRemoved(own[i])) continue;
        check(next < result.size() && result[next] == own[i]);
        ++next;
    }
    check(next == result.size());
    return 0;
}
