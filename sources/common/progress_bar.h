#ifndef COMMON_PROGRESS_BAR_H
#define COMMON_PROGRESS_BAR_H

#include <cstdio>

// A console progress bar: a frame of width columns, filled from the left
// with the fill character drawn in the terminal's alternate character set
// (SO ... SI), where 'a' shows as a shaded block. Nothing is written for
// updates before the frame, nor for updates that fill no new column.
class ProgressBar {
public:
    ProgressBar(unsigned width, unsigned total, FILE* out = stdout)
        : width_(width), total_(total), out_(out) {}
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void setTotal(unsigned total) { total_ = total; }
    void drawFrame();
    void update(unsigned value);
    // Ends the bar's line once; also done when the bar goes.
    void finish();

    bool drawn() const { return drawn_; }
    unsigned filled() const { return last_; }

private:
    unsigned width_;
    unsigned total_;
    FILE* out_;
    char fill_ = 'a';
    bool drawn_ = false;
    bool finished_ = false;
    unsigned last_ = 0;
};

#endif
