/*
 * Draws an empty frame, then redraws the filled part from the line's start whenever a new column
 * fills, and ends the line once.
 */
#include "progress_bar.h"

static constexpr char shiftOut = 0x0E;  // select the line-drawing set
static constexpr char shiftIn = 0x0F;   // back to the normal set

void ProgressBar::drawFrame()
{
    fputc('[', out_);
    for (unsigned i = 0; i < width_; i++)
        fputc(' ', out_);
    fputc(']', out_);
    fflush(out_);
    drawn_ = true;
}

void ProgressBar::update(unsigned value)
{
    if (!drawn_ || total_ == 0)
        return;
    // Integer division rounds down: with width 40 and total 160, value 7 fills 1 column.
    unsigned filled = value * width_ / total_;
    if (filled > width_)
        filled = width_;
    if (filled <= last_)
        return;
    last_ = filled;
    fputs("\r[", out_);
    fputc(shiftOut, out_);
    for (unsigned i = 0; i < filled; i++)
        fputc(fill_, out_);
    fputc(shiftIn, out_);
    fflush(out_);
}

void ProgressBar::finish()
{
    if (drawn_ && !finished_) {
        fputc('\n', out_);
        fflush(out_);
    }
    finished_ = true;
}
