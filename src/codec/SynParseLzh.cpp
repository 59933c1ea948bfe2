#include "codec/SynParseLzh.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace lzh {
namespace {

constexpr int N = 4096;       // window size
constexpr int F = 60;         // look-ahead
constexpr int THRESHOLD = 2;  // matches longer than this are coded
constexpr int NIL = N;
constexpr int N_CHAR = 256 - THRESHOLD + F;  // 314 symbols
constexpr int T = N_CHAR * 2 - 1;            // 627 tree nodes
constexpr int R = T - 1;                     // root
constexpr unsigned MAX_FREQ = 0x8000;

// The fixed code of the upper 6 bits of a match position: canonical, with
// 1, 3, 8, 12, 24 and 16 codes of lengths 3 to 8.
struct TPositionTables {
    uint8_t pLen[64], pCode[64];    // encoder: length and left-aligned 8-bit code
    uint8_t dCode[256], dLen[256];  // decoder: by the next 8 bits
    TPositionTables() {
        const int counts[] = {1, 3, 8, 12, 24, 16};
        int code = 0, i = 0;
        for (int len = 3; len <= 8; ++len) {
            for (int k = 0; k < counts[len - 3]; ++k, ++i, ++code) {
                pLen[i] = static_cast<uint8_t>(len);
                pCode[i] = static_cast<uint8_t>(code << (8 - len));
                for (int v = 0; v < (1 << (8 - len)); ++v) {
                    dCode[pCode[i] + v] = static_cast<uint8_t>(i);
                    dLen[pCode[i] + v] = static_cast<uint8_t>(len);
                }
            }
            code <<= 1;
        }
    }
};
const TPositionTables kPos;

// Adaptive Huffman tree shared by both directions.
struct THuffman {
    unsigned freq[T + 1];
    int prnt[T + N_CHAR];
    int son[T];

    void Start() {
        for (int i = 0; i < N_CHAR; ++i) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        freq[T] = 0xFFFF;
        prnt[R] = 0;
    }

    // Halves the frequencies and rebuilds the tree.
    void Reconstruct() {
        int j = 0;
        for (int i = 0; i < T; ++i) {
            if (son[i] >= T) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                ++j;
            }
        }
        for (int i = 0, jj = N_CHAR; jj < T; i += 2, ++jj) {
            const unsigned f = freq[i] + freq[i + 1];
            freq[jj] = f;
            int k = jj - 1;
            while (f < freq[k])
                --k;
            ++k;
            std::memmove(&freq[k + 1], &freq[k], sizeof(unsigned) * (jj - k));
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], sizeof(int) * (jj - k));
            son[k] = i;
        }
        for (int i = 0; i < T; ++i) {
            const int k = son[i];
            if (k >= T)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }

    void Update(int c) {
        if (freq[R] == MAX_FREQ) Reconstruct();
        Climb(prnt[c + T]);
    }

    // The same update for a leaf whose path the decoder just walked: path[0..depth)
    // are the nodes from below the root down to the leaf's own node. Until the first
    // swap the parents are known in advance, which saves chasing them one by one.
    void UpdateAlong(int c, const int* path, int depth) {
        if (freq[R] == MAX_FREQ) {
            Reconstruct();
            Climb(prnt[c + T]);
            return;
        }
        for (int i = depth - 1; i >= 0; --i) {
            const int n = path[i];
            const unsigned k = ++freq[n];
            if (k > freq[n + 1]) {
                Climb(n, true);
                return;
            }
        }
        ++freq[R];  // the root never swaps: freq[T] is the sentinel
    }

    // Raises the frequencies from node c up to the root, keeping the sibling
    // property by swapping a node past the run of equal frequencies after it.
    // counted: c's frequency was already raised.
    void Climb(int c, bool counted = false) {
        do {
            const unsigned k = counted ? freq[c] : ++freq[c];
            counted = false;
            int l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {}
                --l;
                freq[c] = freq[l];
                freq[l] = k;
                const int i = son[c];
                prnt[i] = l;
                if (i < T) prnt[i + 1] = l;
                const int j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < T) prnt[j + 1] = c;
                son[c] = j;
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }
};

class TBitWriter {
public:
    explicit TBitWriter(const TWriteFn& write) : write_(write), buf_(kIoBuffer) {}
    // Appends the n low bits of code, most significant first (n <= 32).
    void Put(unsigned n, uint32_t code) {
        acc_ = (acc_ << n) | (code & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1)));
        bits_ += n;
        while (bits_ >= 8) {
            bits_ -= 8;
            Byte(static_cast<uint8_t>(acc_ >> bits_));
        }
    }
    void Finish() {
        if (bits_ > 0) Byte(static_cast<uint8_t>(acc_ << (8 - bits_)));
        bits_ = 0;
        if (fill_) write_(buf_.data(), fill_);
        fill_ = 0;
    }

private:
    void Byte(uint8_t b) {
        buf_[fill_++] = b;
        if (fill_ == kIoBuffer) {
            write_(buf_.data(), fill_);
            fill_ = 0;
        }
    }
    const TWriteFn& write_;
    std::vector<uint8_t> buf_;
    int fill_ = 0;
    uint64_t acc_ = 0;
    unsigned bits_ = 0;
};

class TBufferedReader {
public:
    explicit TBufferedReader(const TReadFn& read) : read_(read), buf_(kIoBuffer) {}
    int Get() {
        if (pos_ == len_) {
            if (end_) return -1;
            len_ = read_(buf_.data(), kIoBuffer);
            pos_ = 0;
            if (len_ <= 0) {
                len_ = 0;
                end_ = true;
                return -1;
            }
        }
        return buf_[pos_++];
    }

private:
    const TReadFn& read_;
    std::vector<uint8_t> buf_;
    int pos_ = 0, len_ = 0;
    bool end_ = false;
};

// LZSS match finding over hash chains of three-byte prefixes. Positions are
// absolute stream positions (the prefilled blanks before the first byte included),
// so a chain needs no deletions: an entry older than the window simply ends it.
constexpr int kHashBits = 13;
constexpr int kMaxChain = 64;    // candidates tried at one position
constexpr int kGoodLength = 16;  // past this, a quarter of the chain is enough
constexpr int kLazyLimit = 32;   // a match this long is taken without looking one byte on
// The oldest byte a match may start at: one byte less than the history the ring
// keeps, so that a match found before a one-byte look-ahead step still holds.
constexpr int kMaxDistance = N - F - 1;

struct TMatch {
    int length = 0;    // 0: no match longer than THRESHOLD
    int distance = 0;  // 1 .. kMaxDistance
};

struct TEncoder {
    uint8_t text[N + F - 1] = {};  // the ring, its first F-1 bytes mirrored at the end
    int64_t head[1 << kHashBits];
    int64_t prev[N];  // by ring slot: the previous position with the same hash
    THuffman huff;

    TEncoder() {
        std::fill(std::begin(head), std::end(head), int64_t{-1});
        std::fill(std::begin(prev), std::end(prev), int64_t{-1});
    }

    static unsigned Hash(const uint8_t* p) {
        const uint32_t v = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    void Insert(int64_t pos) {
        const int slot = static_cast<int>(pos & (N - 1));
        const unsigned h = Hash(&text[slot]);
        prev[slot] = head[h];
        head[h] = pos;
    }

    // The longest match for the bytes at pos, at most avail long; of equal lengths
    // the nearest, whose position code is the shortest.
    TMatch Find(int64_t pos, int avail) const {
        TMatch m;
        if (avail <= THRESHOLD) return m;
        const int maxLen = avail < F ? avail : F;
        const uint8_t* key = &text[pos & (N - 1)];
        int best = THRESHOLD;
        int chain = kMaxChain;
        for (int64_t q = head[Hash(key)]; q >= 0 && pos - q <= kMaxDistance && chain > 0; q = prev[q & (N - 1)]) {
            --chain;
            const uint8_t* cand = &text[q & (N - 1)];
            if (cand[best] != key[best] || cand[0] != key[0] || cand[1] != key[1] || cand[2] != key[2]) continue;
            int i = 3;
            while (i < maxLen && cand[i] == key[i])
                ++i;
            if (i > best) {
                best = i;
                m.length = i;
                m.distance = static_cast<int>(pos - q);
                if (i >= maxLen) break;
                if (i >= kGoodLength && chain > kMaxChain / 4) chain = kMaxChain / 4;
            }
        }
        return m;
    }

    void EncodeChar(TBitWriter& out, int c) {
        // Collect the path from the leaf up, then emit it root first, 32 bits
        // at a time (a path may in principle be longer than 32 steps).
        uint32_t path[T / 32 + 2] = {};
        int len = 0;
        int k = huff.prnt[c + T];
        do {
            if (k & 1) path[len / 32] |= 1u << (len % 32);
            ++len;
        } while ((k = huff.prnt[k]) != R);
        // Path bit j sits at bit j % 32 of its word, so each word, emitted most
        // significant bit first, gives its steps root-most first.
        for (int hi = len; hi > 0;) {
            const int lo = ((hi - 1) / 32) * 32;
            out.Put(static_cast<unsigned>(hi - lo), path[lo / 32]);
            hi = lo;
        }
        huff.Update(c);
    }

    void EncodeMatch(TBitWriter& out, const TMatch& m) {
        EncodeChar(out, 255 - THRESHOLD + m.length);
        const int c = m.distance - 1;  // the stream's position: distance less one
        const int i = c >> 6;
        out.Put(kPos.pLen[i], kPos.pCode[i] >> (8 - kPos.pLen[i]));
        out.Put(6, c & 0x3F);
    }
};

struct TDecoder {
    uint8_t text[N];
    THuffman huff;
};

}  // namespace

int64_t Encode(const TReadFn& read, const TWriteFn& write, uint32_t size) {
    if (size == 0) return 0;
    auto st = std::make_unique<TEncoder>();
    TEncoder& e = *st;
    TBufferedReader in(read);
    TBitWriter out(write);
    int64_t remaining = size;  // input bytes still to take
    auto next = [&]() -> int {
        if (remaining == 0) return -1;
        const int c = in.Get();
        if (c >= 0)
            --remaining;
        else
            remaining = 0;
        return c;
    };

    e.huff.Start();
    // The window starts as N-F blanks (the decoder's prefill); the first F input
    // bytes follow as the look-ahead.
    constexpr int kStart = N - F;
    std::memset(e.text, ' ', kStart);
    int len = 0, c;  // len: bytes of look-ahead from pos
    for (; len < F && (c = next()) >= 0; ++len)
        e.text[kStart + len] = static_cast<uint8_t>(c);
    int64_t coded = len;
    if (len == 0) return 0;
    for (int i = F; i >= 1; --i)  // the F blanks just before the input may be matched
        e.Insert(kStart - i);

    int64_t pos = kStart;
    // Moves one byte on: pos goes into the chains, and the byte F ahead of the new
    // position takes the slot of the oldest one.
    auto step = [&] {
        e.Insert(pos);
        const int slot = static_cast<int>((pos + F) & (N - 1));
        if ((c = next()) >= 0) {
            e.text[slot] = static_cast<uint8_t>(c);
            if (slot < F - 1) e.text[slot + N] = static_cast<uint8_t>(c);
            ++coded;
        } else {
            --len;
        }
        ++pos;
    };

    TMatch m = e.Find(pos, len);
    while (len > 0) {
        if (m.length == 0) {
            e.EncodeChar(out, e.text[pos & (N - 1)]);
            step();
            m = e.Find(pos, len);
            continue;
        }
        int done = 0;  // bytes of the match already stepped over
        if (m.length < kLazyLimit) {
            // One byte on may start a longer match: then this byte goes as a literal.
            step();
            done = 1;
            const TMatch later = e.Find(pos, len);
            if (later.length > m.length) {
                e.EncodeChar(out, e.text[(pos - 1) & (N - 1)]);
                m = later;
                continue;
            }
        }
        e.EncodeMatch(out, m);
        for (; done < m.length; ++done)
            step();
        m = e.Find(pos, len);
    }
    out.Finish();
    return coded;
}

bool Decode(const TReadFn& read, const TWriteFn& write, uint32_t size) {
    if (size == 0) return true;
    auto st = std::make_unique<TDecoder>();
    TDecoder& d = *st;
    std::vector<uint8_t> inBuf(kIoBuffer), outBuf(kIoBuffer);

    // Bit reader and output state live in locals: byte stores into the buffers
    // could otherwise alias them and force reloads on every step.
    const uint8_t* ip = inBuf.data();
    int inPos = 0, inLen = 0;
    bool inEnd = false;
    int64_t past = 0;  // zero bytes supplied after the input ended
    uint64_t acc = 0;
    unsigned bits = 0;
    uint8_t* op = outBuf.data();
    int fill = 0;

    auto refill = [&] {
        if (inPos == inLen && !inEnd) {
            inLen = read(inBuf.data(), kIoBuffer);
            inPos = 0;
            if (inLen <= 0) {
                inLen = 0;
                inEnd = true;
            }
        }
        if (inLen - inPos >= 4) {
            acc = (acc << 32) | (uint32_t(ip[inPos]) << 24) | (uint32_t(ip[inPos + 1]) << 16) |
                  (uint32_t(ip[inPos + 2]) << 8) | ip[inPos + 3];
            inPos += 4;
            bits += 32;
            return;
        }
        uint8_t b = 0;
        if (inPos < inLen)
            b = ip[inPos++];
        else
            ++past;
        acc = (acc << 8) | b;
        bits += 8;
    };
    auto getBits = [&](unsigned n) -> unsigned {  // n <= 24
        while (bits < n)
            refill();
        bits -= n;
        return static_cast<unsigned>(acc >> bits) & ((1u << n) - 1);
    };

    d.huff.Start();
    std::memset(d.text, ' ', N - F);
    std::memset(d.text + N - F, 0, F);
    uint8_t* text = d.text;
    const int* son = d.huff.son;
    constexpr int kMaxPath = 64;
    int path[kMaxPath];
    int r = N - F;
    uint32_t count = 0;
    bool complete = true;
    while (count < size) {
        int c = son[R];
        int depth = 0;
        while (c < T) {
            if (bits == 0) refill();
            --bits;
            const int node = c + static_cast<int>((acc >> bits) & 1);
            if (depth < kMaxPath) path[depth] = node;
            ++depth;
            c = son[node];
        }
        c -= T;
        if (depth <= kMaxPath)
            d.huff.UpdateAlong(c, path, depth);
        else
            d.huff.Update(c);
        if (c < 256) {
            op[fill++] = static_cast<uint8_t>(c);
            text[r] = static_cast<uint8_t>(c);
            r = (r + 1) & (N - 1);
            ++count;
            if (fill == kIoBuffer) {
                write(op, fill);
                fill = 0;
            }
        } else {
            const unsigned top = getBits(8);
            const unsigned len = kPos.dLen[top];
            const unsigned rest = getBits(len - 2);  // the remaining code bits and 6 plain bits
            const unsigned pos = (static_cast<unsigned>(kPos.dCode[top]) << 6) | (((top << (len - 2)) | rest) & 0x3F);
            int from = (r - static_cast<int>(pos) - 1) & (N - 1);
            int n = c - 255 + THRESHOLD;
            if (static_cast<uint32_t>(n) > size - count) n = static_cast<int>(size - count);
            if (n >= kIoBuffer - fill) {
                write(op, fill);
                fill = 0;
            }
            for (int k = 0; k < n; ++k) {
                const uint8_t b = text[from];
                from = (from + 1) & (N - 1);
                op[fill++] = b;
                text[r] = b;
                r = (r + 1) & (N - 1);
            }
            count += static_cast<uint32_t>(n);
        }
        if (past * 8 > bits) {  // more bits taken than the input holds
            complete = false;
            break;
        }
    }
    if (fill) write(op, fill);
    return complete;
}

}  // namespace lzh
