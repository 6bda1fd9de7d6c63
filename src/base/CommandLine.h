#pragma once

#include <string>
#include <vector>

// The process's own command line, kept byte for byte as the system gave it: the game host and
// the game supervisor pass arguments on unchanged, whatever their encoding.
namespace CommandLine {

// Called once by the entry point, before anything reads the arguments.
void store(int argc, char** argv);

// argv[0] onward; empty when store() was never called.
const std::vector<std::string>& arguments();

} // namespace CommandLine
