// Build-time tool: writes the program's version-information block.
//
//   versionblock-gen VALUES OUTPUT
//
// VALUES holds one "Key=Text" line per string value, in UTF-8, in the order the
// block should list them (the build writes it from the CMake project's values).
// The FileVersion text also gives the binary version numbers.

#include "VersionInfo.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: versionblock-gen VALUES OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "versionblock-gen: cannot read " << argv[1] << '\n';
        return 1;
    }

    VersionInfo::Resource resource;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t eq = line.find('=');
        if (line.empty() || eq == std::string::npos || eq == 0)
            continue;
        VersionInfo::StringValue value{line.substr(0, eq), line.substr(eq + 1)};
        if (value.key == "FileVersion")
            resource.fileVersion = VersionInfo::versionNumbers(value.text);
        resource.strings.push_back(std::move(value));
    }

    const std::vector<std::uint8_t> block = VersionInfo::buildBlock(resource);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size()));
    out.close();
    if (!out) {
        std::cerr << "versionblock-gen: cannot write " << argv[2] << '\n';
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
