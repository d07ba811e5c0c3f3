// A kernel of tuning parameters in memory that records every call and
// refuses the functions it is told to refuse.
#pragma once

#include "kernel.h"

#include <cerrno>
#include <map>
#include <string>
#include <vector>

// Functions from 2 up come in pairs, read then write, so parameter n is read by 2n+2 and written
// by 2n+3.
class FakeKernel : public Kernel {
public:
    int params[9] = {60, 500, 64, 256, 15, 3000, 500, 1884, 2};
    std::map<int, int> refuse;  // function -> errno
    std::vector<std::string> calls;

    int bdflush(int function, long data) override
    {
        // Recorded before the refusal check, so refused calls show up in the list too. Even
        // functions from 2 up carry an address, which would differ between runs, so it is logged
        // as "&".
        calls.push_back("bdflush(" + std::to_string(function) + "," +
                        (function >= 2 && function % 2 == 0 ? std::string("&")
                                                            : std::to_string(data)) + ")");
        if (auto r = refuse.find(function); r != refuse.end()) {
            errno = r->second;
            return -1;
        }
        if (function >= 2) {
            // Functions 8 and 9 both give 3, the read and the write of params[3]; function 20
            // gives 9, past the last index, and fails with EINVAL.
            int n = (function - 2) / 2;
            if (n > 8) {
                errno = EINVAL;
                return -1;
            }
            if (function % 2 == 0)
                *reinterpret_cast<int *>(data) = params[n];
            else
                params[n] = static_cast<int>(data);
        }
        return 0;
    }
    void sync() override { calls.push_back("sync"); }
    void sleep(unsigned seconds) override { calls.push_back("sleep(" + std::to_string(seconds) + ")"); }
};
