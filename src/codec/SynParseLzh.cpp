#include "codec/SynParseLzh.h"

#include <cstring>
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

struct TEncoder {
    uint8_t text[N + F - 1];
    int lson[N + 1], rson[N + 257], dad[N + 1];
    int matchPosition = 0, matchLength = 0;
    THuffman huff;

    void InitTree() {
        for (int i = N + 1; i <= N + 256; ++i)
            rson[i] = NIL;
        for (int i = 0; i < N; ++i)
            dad[i] = NIL;
    }

    void InsertNode(int r) {
        int cmp = 1;
        const uint8_t* key = &text[r];
        int p = N + 1 + key[0];
        rson[r] = lson[r] = NIL;
        matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] != NIL) {
                    p = rson[p];
                } else {
                    rson[p] = r;
                    dad[r] = p;
                    return;
                }
            } else {
                if (lson[p] != NIL) {
                    p = lson[p];
                } else {
                    lson[p] = r;
                    dad[r] = p;
                    return;
                }
            }
            int i;
            for (i = 1; i < F; ++i)
                if ((cmp = key[i] - text[p + i]) != 0) break;
            if (i > THRESHOLD) {
                if (i > matchLength) {
                    matchPosition = ((r - p) & (N - 1)) - 1;
                    if ((matchLength = i) >= F) break;
                }
                if (i == matchLength) {
                    const int c = ((r - p) & (N - 1)) - 1;
                    if (c < matchPosition) matchPosition = c;
                }
            }
        }
        // Replace p by r.
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = r;
        dad[rson[p]] = r;
        if (rson[dad[p]] == p)
            rson[dad[p]] = r;
        else
            lson[dad[p]] = r;
        dad[p] = NIL;
    }

    void DeleteNode(int p) {
        if (dad[p] == NIL) return;
        int q;
        if (rson[p] == NIL) {
            q = lson[p];
        } else if (lson[p] == NIL) {
            q = rson[p];
        } else {
            q = lson[p];
            if (rson[q] != NIL) {
                do {
                    q = rson[q];
                } while (rson[q] != NIL);
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p)
            rson[dad[p]] = q;
        else
            lson[dad[p]] = q;
        dad[p] = NIL;
    }

    void EncodeChar(TBitWriter& out, int c) {
        // Collect the path from the leaf up, then emit it root first, 32 bits
        // at a time (a path may in principle be longer than 32 steps).
        uint32_t path[T / 32 + 2] = {};
        int len = 0;
        int k = prntOf(c);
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
    int prntOf(int c) const { return huff.prnt[c + T]; }

    void EncodePosition(TBitWriter& out, int c) {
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
    e.InitTree();
    int s = 0, r = N - F;
    std::memset(e.text, ' ', r);
    int len = 0, c;
    for (; len < F && (c = next()) >= 0; ++len)
        e.text[r + len] = static_cast<uint8_t>(c);
    int64_t coded = len;
    if (len == 0) return 0;
    for (int i = 1; i <= F; ++i)
        e.InsertNode(r - i);
    e.InsertNode(r);
    do {
        if (e.matchLength > len) e.matchLength = len;
        if (e.matchLength <= THRESHOLD) {
            e.matchLength = 1;
            e.EncodeChar(out, e.text[r]);
        } else {
            e.EncodeChar(out, 255 - THRESHOLD + e.matchLength);
            e.EncodePosition(out, e.matchPosition);
        }
        const int last = e.matchLength;
        int i = 0;
        for (; i < last && (c = next()) >= 0; ++i) {
            e.DeleteNode(s);
            e.text[s] = static_cast<uint8_t>(c);
            if (s < F - 1) e.text[s + N] = static_cast<uint8_t>(c);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            e.InsertNode(r);
        }
        coded += i;
        while (i++ < last) {
            e.DeleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) e.InsertNode(r);
        }
    } while (len > 0);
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
