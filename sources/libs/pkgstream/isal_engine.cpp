#include "inflate_engine.h"

#include <cstring>
#include <isa-l/igzip_lib.h>

namespace {

// The zlib wrapper is read here, by zlib's rules and in zlib's order, so
// that a bad header gets zlib's text; the deflate data and the Adler-32
// trailer go to the library's inflate, which checks the trailer itself.
class IsalEngine : public InflateEngine {
public:
    IsalEngine()
    {
        isal_inflate_init(&state_);
        state_.crc_flag = ISAL_ZLIB_NO_HDR_VER;
    }

    Progress inflate(const unsigned char* in, unsigned inLength, unsigned char* out,
                     unsigned outLength) override
    {
        unsigned taken = 0;
        if (!inDeflate_) {
            taken = readHeader(in, inLength);
            if (!inDeflate_)
                return {taken, 0};
        }
        state_.next_in = const_cast<unsigned char*>(in + taken);
        state_.avail_in = inLength - taken;
        state_.next_out = out;
        state_.avail_out = outLength;
        int result = isal_inflate(&state_);
        unsigned consumed = inLength - state_.avail_in;
        remember(in + taken, consumed - taken);
        if (result < 0)
            throw DecompressionError(zlibMessage(result));
        return {consumed, outLength - state_.avail_out};
    }

    bool ended() const override { return state_.block_state == ISAL_BLOCK_FINISH; }

private:
    static constexpr unsigned recentSize = 16;

    inflate_state state_;
    unsigned char header_[6];          // CMF, FLG and a preset dictionary's id
    unsigned headerHave_ = 0;
    bool inDeflate_ = false;
    // The last bytes handed to inflate: the bits just behind the point
    // where it stopped tell which of zlib's texts fits a fault.
    unsigned char recent_[recentSize];
    unsigned recentHave_ = 0;

    unsigned readHeader(const unsigned char* in, unsigned n)
    {
        unsigned taken = 0;
        for (;;) {
            unsigned need = headerHave_ >= 2 && (header_[1] & 0x20) ? 6 : 2;
            while (taken < n && headerHave_ < need)
                header_[headerHave_++] = in[taken++];
            if (headerHave_ < need)
                return taken;
            if (need == 6)   // zlib asks for the dictionary and gives no text
                throw DecompressionError(nullptr);
            unsigned cmf = header_[0], flg = header_[1];
            if ((cmf * 256 + flg) % 31 != 0)
                throw DecompressionError("incorrect header check");
            if ((cmf & 0x0F) != 8)
                throw DecompressionError("unknown compression method");
            if ((cmf >> 4) + 8 > 15)
                throw DecompressionError("invalid window size");
            if (!(flg & 0x20)) {
                inDeflate_ = true;
                return taken;
            }
        }
    }

    void remember(const unsigned char* bytes, unsigned n)
    {
        if (n >= recentSize) {
            memcpy(recent_, bytes + n - recentSize, recentSize);
        } else {
            memmove(recent_, recent_ + n, recentSize - n);
            memcpy(recent_ + recentSize - n, bytes, n);
        }
        recentHave_ = recentHave_ + n < recentSize ? recentHave_ + n : recentSize;
    }

    // The deflate bits around the point where inflate stopped: those it
    // took (from recent_) and those it had not yet taken (still in the
    // input). at is relative to that point.
    class Bits {
    public:
        explicit Bits(const IsalEngine& e)
        {
            memcpy(bytes_, e.recent_, recentSize);
            unsigned ahead = e.state_.avail_in < recentSize ? e.state_.avail_in : recentSize;
            memcpy(bytes_ + recentSize, e.state_.next_in, ahead);
            first_ = int(recentSize - e.recentHave_) * 8;
            end_ = int(recentSize + ahead) * 8;
            point_ = int(recentSize) * 8 - e.state_.read_in_length;
        }
        bool aligned() const { return point_ % 8 == 0; }
        // n bits from at, the first one read as the lowest (deflate's
        // order for header fields and lengths); -1 where unknown.
        long field(int at, int n) const
        {
            long value = 0;
            for (int i = 0; i < n; i++) {
                int bit = point_ + at + i;
                if (bit < first_ || bit >= end_)
                    return -1;
                value |= long(bytes_[bit / 8] >> (bit % 8) & 1) << i;
            }
            return value;
        }
        // n bits from at, the first one read as the highest (Huffman codes).
        long code(int at, int n) const
        {
            long value = 0;
            for (int i = 0; i < n; i++) {
                long bit = field(at + i, 1);
                if (bit < 0)
                    return -1;
                value = value << 1 | bit;
            }
            return value;
        }

    private:
        unsigned char bytes_[2 * recentSize];
        int first_, end_, point_;
    };

    // zlib names the fault where the library only gives its class. The
    // bits at the point of failure tell the cases apart: a stored block
    // stops right after its two lengths, a block of the reserved type
    // right after the type; a fixed code's literal/length symbols 286 and
    // 287 are the codes 1100011x, and inflate stops in front of the symbol
    // it cannot use.
    const char* zlibMessage(int result) const
    {
        Bits bits(*this);
        switch (result) {
        case ISAL_INVALID_BLOCK: {
            long length = bits.field(-32, 16), check = bits.field(-16, 16);
            if (state_.read_in_length >= 0 && bits.aligned() && length >= 0 && check >= 0 &&
                length != (~check & 0xFFFF))
                return "invalid stored block lengths";
            if (bits.field(-2, 2) == 3)
                return "invalid block type";
            return "invalid code lengths set";
        }
        case ISAL_INVALID_SYMBOL:
            if (bits.code(0, 7) == 0x63)
                return "invalid literal/length code";
            return "invalid distance code";
        case ISAL_INVALID_LOOKBACK:
            return "invalid distance too far back";
        case ISAL_INCORRECT_CHECKSUM:
            return "incorrect data check";
        default:
            return nullptr;
        }
    }
};

}  // namespace

std::unique_ptr<InflateEngine> makeIsalEngine()
{
    return std::make_unique<IsalEngine>();
}
