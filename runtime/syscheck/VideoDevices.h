#pragma once

// The video capture devices as the checker sees them: every /dev/video* node
// asked for its capabilities. A node that cannot be opened or asked does not
// work; a node that answers without the capture capability (metadata and
// output nodes) is no capture device; the loopback driver's nodes are
// virtual. The system calls go through a table that tests replace.

#include <string>
#include <vector>

struct VideoCapDevice {
    std::string name;  // the card name, or the node path when it cannot be asked
    std::string node;
    bool works = false;
    bool isVirtual = false;
};

struct VideoCapOps {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    int (*close)(int fd);
    // The video nodes of the machine, in name order.
    std::vector<std::string> (*listNodes)();
};

const VideoCapOps& SystemVideoCapOps();
// Null restores the system table.
void SetVideoCapOps(const VideoCapOps* ops);

std::vector<VideoCapDevice> EnumVideoCaptureDevices();
