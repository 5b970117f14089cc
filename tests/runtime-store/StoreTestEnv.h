#pragma once

#include <filesystem>
#include <string>

namespace storetest {

// Scratch root of this test executable; the user's folders (config, data,
// temp, common data) point below it for the whole run.
const std::filesystem::path& Root();

}  // namespace storetest
