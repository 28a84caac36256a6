// The file menu of both transfer directions.
#pragma once
#include <array>
#include <string>

constexpr int kFileSlots = 80;  // slot 0 is the cancel entry, 1..78 hold names, 79 stays empty

struct FileMenu {
    std::array<std::string, kFileSlots> file_names{};
};
