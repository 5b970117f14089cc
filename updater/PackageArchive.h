#pragma once

// The checks a package passes before it is unpacked: every entry lies inside
// the item the package is for (the item's name itself, or below it when the
// item is a folder), is a plain file or folder (links, devices, pipes and
// sockets are refused), and its name holds no absolute path, drive, ".." or
// "." element. Names are UTF-8 when the entry says so, else GBK. Any thread.

#include <string>
#include <vector>

struct PackageEntry {
    std::string path;  // relative to the program folder, UTF-8, '/' between elements
    bool folder = false;
    unsigned mode = 0;  // permission bits to give it; 0: the default
};

// Reads and checks the entries of the zip at zipPath (UTF-8) for the item
// itemName (UTF-8). False with *why at the first refused entry, for an
// archive that cannot be read, and for one that does not make the item.
bool CheckPackage(const std::string& zipPath, const std::string& itemName, std::vector<PackageEntry>* entries,
                  std::string* why);

// Unpacks a checked package below folder (UTF-8, the item's staging root)
// and gives the files and folders their permission bits (execute kept,
// write for the owner only). False when unpacking fails.
bool UnpackCheckedPackage(const std::string& zipPath, const std::string& folder,
                          const std::vector<PackageEntry>& entries);
