#ifndef INSTALLSERVER_STATUS_DISPLAY_H
#define INSTALLSERVER_STATUS_DISPLAY_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "installations.h"

// The server's screen: on a terminal, one line per router redrawn in
// place; into a log, a router's line each time its phase or its file
// changes. Routers that were only offered a place are counted, not listed:
// a flood of discoveries must not flood the screen.
class StatusDisplay {
public:
    explicit StatusDisplay(FILE* screen);
    // At most four times a second unless forced.
    void show(const Installations& installations, uint64_t now, bool force);

private:
    FILE* screen_;
    bool terminal_;
    unsigned linesDrawn_ = 0;
    uint64_t lastShown_ = 0;
    std::map<uint64_t, std::string> logged_;   // serial: the stage last logged
};

#endif
