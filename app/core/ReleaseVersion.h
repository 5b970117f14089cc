#pragma once

// Ordering of release versions, shared by the update check and the updater.

#include <string>

// True when published is a newer release than installed. Versions are dotted
// decimal numbers ("1.2.10"), optionally led by 'v' or 'V'; missing trailing
// parts count as 0. An empty installed version makes any well-formed published
// one newer; a published or installed text that is no version is never
// newer (nothing can be told).
bool IsNewerVersion(const std::string& published, const std::string& installed);
