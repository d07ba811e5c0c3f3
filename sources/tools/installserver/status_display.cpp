/*
 * Prints the state of the installations to a screen or a log. One call to show() takes the
 * sessions from inOrder() and either redraws a terminal block in place or appends lines for
 * sessions whose stage() changed. Between calls it keeps the height of the last drawing, the last
 * stage logged per serial and the time of the last output.
 */
#include "status_display.h"

#include <unistd.h>

StatusDisplay::StatusDisplay(FILE* screen) : screen_(screen), terminal_(isatty(fileno(screen)))
{
}

void StatusDisplay::show(const Installations& installations, uint64_t now, bool force)
{
    if (!force && now < lastShown_ + 250000)
        return;
    lastShown_ = now;
    auto entries = installations.inOrder();
    if (terminal_) {
        // Drawn over the previous drawing, whatever its height.
        if (linesDrawn_)
            fprintf(screen_, "\033[%uA", linesDrawn_);
        unsigned lines = 0, offered = 0;
        for (auto& entry : entries) {
            if (entry.session->phase() == Session::Phase::offered) {
                offered++;
                continue;
            }
            fprintf(screen_, "\r\033[K%s\n", entry.session->statusLine(now).c_str());
            lines++;
        }
        if (offered || installations.passedOver()) {
            fprintf(screen_, "\r\033[K%u offered, %lu discoveries passed over\n", offered,
                    installations.passedOver());
            lines++;
        }
        // Clears what is left below when this drawing is shorter than the previous one.
        fprintf(screen_, "\033[J");
        linesDrawn_ = lines;
    } else {
        std::map<uint64_t, std::string> logged;
        for (auto& entry : entries) {
            auto previous = logged_.find(entry.serial);
            if (entry.session->phase() == Session::Phase::offered) {
                // A session back at the offer keeps its logged stage, so returning to that same
                // stage prints nothing new.
                if (previous != logged_.end())
                    logged[entry.serial] = previous->second;
                continue;
            }
            std::string stage = entry.session->stage();
            if (previous == logged_.end() || previous->second != stage)
                fprintf(screen_, "%s\n", entry.session->statusLine(now).c_str());
            logged[entry.serial] = stage;
        }
        // Replacing the whole map drops serials that are no longer listed.
        logged_ = std::move(logged);
    }
    fflush(screen_);
}
