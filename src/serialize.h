#ifndef TAVRIN_SERIALIZE_H
#define TAVRIN_SERIALIZE_H

#include "allocators.h"
#include "uint256.h"
#include "version.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ios>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

// Stream type bits: what the bytes are for. Records test SER_GETHASH to leave
// out fields that do not enter a hash.
enum {
    SER_NETWORK = (1 << 0),
    SER_DISK = (1 << 1),
    SER_GETHASH = (1 << 2),
};

// Largest length or count any reader accepts.
static const unsigned int MAX_SIZE = 0x02000000;

// Containers are read in chunks of about this many bytes, so a forged length
// costs at most one chunk before the read runs out of data.
static const unsigned int MAX_VECTOR_ALLOCATE = 5000000;

// The stream failure exception, with the message beginning with `what`.
inline std::ios_base::failure StreamFailure(const char* what)
{
    return std::ios_base::failure(what, std::make_error_code(std::io_errc::stream));
}

//
// Compact size: the variable-length form of every length and count.
//

inline unsigned int GetSizeOfCompactSize(uint64_t nSize)
{
    if (nSize < 253)
        return 1;
    if (nSize <= 0xFFFFu)
        return 3;
    if (nSize <= 0xFFFFFFFFu)
        return 5;
    return 9;
}

template <typename Stream>
inline void WriteCompactSize(Stream& os, uint64_t nSize)
{
    unsigned char buf[9];
    unsigned int len;
    if (nSize < 253) {
        buf[0] = (unsigned char)nSize;
        len = 1;
    } else if (nSize <= 0xFFFFu) {
        buf[0] = 253;
        len = 3;
    } else if (nSize <= 0xFFFFFFFFu) {
        buf[0] = 254;
        len = 5;
    } else {
        buf[0] = 255;
        len = 9;
    }
    for (unsigned int i = 1; i < len; i++)
        buf[i] = (unsigned char)(nSize >> (8 * (i - 1)));
    os.write(reinterpret_cast<const char*>(buf), len);
}

template <typename Stream>
inline uint64_t ReadLittleEndian(Stream& is, unsigned int nBytes)
{
    unsigned char buf[8] = {};
    is.read(reinterpret_cast<char*>(buf), nBytes);
    uint64_t v = 0;
    for (unsigned int i = 0; i < nBytes; i++)
        v |= (uint64_t)buf[i] << (8 * i);
    return v;
}

// Reads a compact size in its shortest form and of at most MAX_SIZE. The
// "non-canonical ReadCompactSize()" and "ReadCompactSize() : size too large"
// failures are thrown whatever the stream's exception mask.
template <typename Stream>
inline uint64_t ReadCompactSize(Stream& is)
{
    uint64_t nSizeRet;
    unsigned char chSize = (unsigned char)ReadLittleEndian(is, 1);
    if (chSize < 253) {
        nSizeRet = chSize;
    } else if (chSize == 253) {
        nSizeRet = ReadLittleEndian(is, 2);
        if (nSizeRet < 253)
            throw StreamFailure("non-canonical ReadCompactSize()");
    } else if (chSize == 254) {
        nSizeRet = ReadLittleEndian(is, 4);
        if (nSizeRet < 0x10000u)
            throw StreamFailure("non-canonical ReadCompactSize()");
    } else {
        nSizeRet = ReadLittleEndian(is, 8);
        if (nSizeRet < 0x100000000ULL)
            throw StreamFailure("non-canonical ReadCompactSize()");
    }
    if (nSizeRet > (uint64_t)MAX_SIZE)
        throw StreamFailure("ReadCompactSize() : size too large");
    return nSizeRet;
}

//
// Basic types: fixed-width little-endian bytes, no prefix. bool is one byte.
//

template <typename Stream, typename I>
inline void WriteInteger(Stream& s, I v)
{
    typedef typename std::make_unsigned<I>::type U;
    U u = (U)v;
    unsigned char buf[sizeof(I)];
    for (unsigned int i = 0; i < sizeof(I); i++)
        buf[i] = (unsigned char)(u >> (8 * i));
    s.write(reinterpret_cast<const char*>(buf), sizeof(I));
}

template <typename Stream, typename I>
inline void ReadInteger(Stream& s, I& v)
{
    typedef typename std::make_unsigned<I>::type U;
    unsigned char buf[sizeof(I)];
    s.read(reinterpret_cast<char*>(buf), sizeof(I));
    U u = 0;
    for (unsigned int i = 0; i < sizeof(I); i++)
        u |= (U)((U)buf[i] << (8 * i));
    v = (I)u;
}

#define TAVRIN_SERIALIZE_INTEGER(T)                                              \
    template <typename Stream>                                                   \
    inline void Serialize(Stream& s, T a) { WriteInteger(s, a); }                \
    template <typename Stream>                                                   \
    inline void Unserialize(Stream& s, T& a) { ReadInteger(s, a); }

TAVRIN_SERIALIZE_INTEGER(char)
TAVRIN_SERIALIZE_INTEGER(signed char)
TAVRIN_SERIALIZE_INTEGER(unsigned char)
TAVRIN_SERIALIZE_INTEGER(short)
TAVRIN_SERIALIZE_INTEGER(unsigned short)
TAVRIN_SERIALIZE_INTEGER(int)
TAVRIN_SERIALIZE_INTEGER(unsigned int)
TAVRIN_SERIALIZE_INTEGER(long)
TAVRIN_SERIALIZE_INTEGER(unsigned long)
TAVRIN_SERIALIZE_INTEGER(long long)
TAVRIN_SERIALIZE_INTEGER(unsigned long long)

#undef TAVRIN_SERIALIZE_INTEGER

template <typename Stream>
inline void Serialize(Stream& s, bool a)
{
    unsigned char c = a ? 1 : 0;
    Serialize(s, c);
}
template <typename Stream>
inline void Unserialize(Stream& s, bool& a)
{
    unsigned char c;
    Unserialize(s, c);
    a = (c != 0);
}

//
// Containers. All prototypes first, so that nested containers find each other.
//

// A text: compact size of its byte length, then the bytes.
template <typename Stream, typename C, typename Tr, typename A>
void Serialize(Stream& os, const std::basic_string<C, Tr, A>& str);
template <typename Stream, typename C, typename Tr, typename A>
void Unserialize(Stream& is, std::basic_string<C, Tr, A>& str);

// A vector: compact size of the item count, then each item.
template <typename Stream, typename T, typename A>
void Serialize(Stream& os, const std::vector<T, A>& v);
template <typename Stream, typename T, typename A>
void Unserialize(Stream& is, std::vector<T, A>& v);

template <typename Stream, typename K, typename T>
void Serialize(Stream& os, const std::pair<K, T>& item);
template <typename Stream, typename K, typename T>
void Unserialize(Stream& is, std::pair<K, T>& item);

template <typename Stream, typename K, typename T, typename Pred, typename A>
void Serialize(Stream& os, const std::map<K, T, Pred, A>& m);
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Unserialize(Stream& is, std::map<K, T, Pred, A>& m);

template <typename Stream, typename K, typename Pred, typename A>
void Serialize(Stream& os, const std::set<K, Pred, A>& m);
template <typename Stream, typename K, typename Pred, typename A>
void Unserialize(Stream& is, std::set<K, Pred, A>& m);

// Records (and uint256/uint160): their own Serialize/Unserialize members.
template <typename Stream, typename T>
inline void Serialize(Stream& os, const T& a)
{
    a.Serialize(os);
}
template <typename Stream, typename T>
inline void Unserialize(Stream& is, T& a)
{
    a.Unserialize(is);
}

template <typename Stream, typename C, typename Tr, typename A>
void Serialize(Stream& os, const std::basic_string<C, Tr, A>& str)
{
    static_assert(sizeof(C) == 1, "texts are byte strings");
    WriteCompactSize(os, str.size());
    if (!str.empty())
        os.write(reinterpret_cast<const char*>(str.data()), str.size());
}

// Grows in chunks of MAX_VECTOR_ALLOCATE bytes like a byte vector: a few
// bytes claiming MAX_SIZE would otherwise cost a 32 MiB allocation and fill
// each time a peer sends them.
template <typename Stream, typename C, typename Tr, typename A>
void Unserialize(Stream& is, std::basic_string<C, Tr, A>& str)
{
    static_assert(sizeof(C) == 1, "texts are byte strings");
    str.clear();
    const uint64_t nSize = ReadCompactSize(is);
    uint64_t nHeld = 0;
    while (nHeld < nSize) {
        const uint64_t nChunk = std::min<uint64_t>(nSize - nHeld, MAX_VECTOR_ALLOCATE);
        str.resize(nHeld + nChunk);
        is.read(reinterpret_cast<char*>(&str[nHeld]), nChunk);
        nHeld += nChunk;
    }
}

template <typename T>
struct is_byte_item
    : std::integral_constant<bool, std::is_integral<T>::value && sizeof(T) == 1 && !std::is_same<T, bool>::value> {
};

template <typename Stream, typename T, typename A>
void Serialize(Stream& os, const std::vector<T, A>& v)
{
    WriteCompactSize(os, v.size());
    if constexpr (is_byte_item<T>::value) {
        if (!v.empty())
            os.write(reinterpret_cast<const char*>(v.data()), v.size());
    } else {
        for (const T& item : v)
            Serialize(os, item);
    }
}

// Grows in chunks (MAX_VECTOR_ALLOCATE bytes, or that many bytes' worth of
// items), so memory is bounded by the data actually present, not the claim.
template <typename Stream, typename T, typename A>
void Unserialize(Stream& is, std::vector<T, A>& v)
{
    v.clear();
    const uint64_t nSize = ReadCompactSize(is);
    if constexpr (is_byte_item<T>::value) {
        uint64_t nHeld = 0;
        while (nHeld < nSize) {
            uint64_t nChunk = std::min<uint64_t>(nSize - nHeld, MAX_VECTOR_ALLOCATE);
            v.resize(nHeld + nChunk);
            is.read(reinterpret_cast<char*>(&v[nHeld]), nChunk);
            nHeld += nChunk;
        }
    } else {
        const uint64_t nBatch = std::max<uint64_t>(1, MAX_VECTOR_ALLOCATE / sizeof(T));
        uint64_t nHeld = 0;
        while (nHeld < nSize) {
            uint64_t nNext = std::min<uint64_t>(nSize, nHeld + nBatch);
            v.resize(nNext);
            for (; nHeld < nNext; nHeld++)
                Unserialize(is, v[nHeld]);
        }
    }
}

template <typename Stream, typename K, typename T>
void Serialize(Stream& os, const std::pair<K, T>& item)
{
    Serialize(os, item.first);
    Serialize(os, item.second);
}
template <typename Stream, typename K, typename T>
void Unserialize(Stream& is, std::pair<K, T>& item)
{
    Unserialize(is, item.first);
    Unserialize(is, item.second);
}

template <typename Stream, typename K, typename T, typename Pred, typename A>
void Serialize(Stream& os, const std::map<K, T, Pred, A>& m)
{
    WriteCompactSize(os, m.size());
    for (const auto& item : m)
        Serialize(os, item);
}
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Unserialize(Stream& is, std::map<K, T, Pred, A>& m)
{
    m.clear();
    uint64_t nSize = ReadCompactSize(is);
    auto mi = m.begin();
    for (uint64_t i = 0; i < nSize; i++) {
        std::pair<K, T> item;
        Unserialize(is, item);
        mi = m.insert(mi, std::move(item));
    }
}

template <typename Stream, typename K, typename Pred, typename A>
void Serialize(Stream& os, const std::set<K, Pred, A>& m)
{
    WriteCompactSize(os, m.size());
    for (const K& item : m)
        Serialize(os, item);
}
template <typename Stream, typename K, typename Pred, typename A>
void Unserialize(Stream& is, std::set<K, Pred, A>& m)
{
    m.clear();
    uint64_t nSize = ReadCompactSize(is);
    auto it = m.begin();
    for (uint64_t i = 0; i < nSize; i++) {
        K key;
        Unserialize(is, key);
        it = m.insert(it, std::move(key));
    }
}

//
// Size computation without writing.
//

// A write-only stream that only counts bytes.
class CSizeComputer
{
private:
    size_t nSize;
    int nType;
    int nVersion;

public:
    CSizeComputer(int nTypeIn, int nVersionIn) : nSize(0), nType(nTypeIn), nVersion(nVersionIn) {}

    void write(const char*, size_t nBytes) { nSize += nBytes; }

    template <typename T>
    CSizeComputer& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }

    size_t size() const { return nSize; }
    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
};

// Number of bytes obj serialises to with this type and version.
template <typename T>
inline unsigned int GetSerializeSize(const T& obj, int nType, int nVersion)
{
    CSizeComputer s(nType, nVersion);
    s << obj;
    return (unsigned int)s.size();
}

//
// CDataStream: an in-memory buffer with a read position.
//

// State bits, as the standard stream bits.
enum {
    STREAM_BADBIT = 1,
    STREAM_EOFBIT = 2,
    STREAM_FAILBIT = 4,
};

// The state word and exception mask of the reading streams. Setting state bits
// that are also in the mask throws the stream failure with the given text.
class CStreamState
{
protected:
    short state;
    short exceptmask;

    CStreamState() : state(0), exceptmask(STREAM_BADBIT | STREAM_FAILBIT) {}

public:
    void setstate(short bits, const char* psz)
    {
        state |= bits;
        if (state & exceptmask)
            throw StreamFailure(psz);
    }
    bool fail() const { return (state & (STREAM_BADBIT | STREAM_FAILBIT)) != 0; }
    short rdstate() const { return state; }
    // Sets the state word outright (0 clears it).
    void clearstate(short n = 0) { state = n; }
    short exceptions() const { return exceptmask; }
    // Sets the mask; throws at once when the current state already hits it.
    short exceptions(short mask)
    {
        short prev = exceptmask;
        exceptmask = mask;
        setstate(0, "stream state hits the new exception mask");
        return prev;
    }
};

// Owned by one thread at a time. The buffer is wiped before any storage of it
// is freed. A read that ends exactly at (or fails beyond) the end of the data
// empties the buffer and resets the read position.
class CDataStream : public CStreamState
{
public:
    typedef std::vector<char, wipe_on_free_allocator<char> > vector_type;
    typedef vector_type::allocator_type allocator_type;
    typedef vector_type::size_type size_type;
    typedef vector_type::difference_type difference_type;
    typedef vector_type::reference reference;
    typedef vector_type::const_reference const_reference;
    typedef vector_type::value_type value_type;
    typedef vector_type::iterator iterator;
    typedef vector_type::const_iterator const_iterator;

private:
    vector_type vch;
    unsigned int nReadPos;
    int nType;
    int nVersion;

public:
    CDataStream(int nTypeIn, int nVersionIn) { Init(nTypeIn, nVersionIn); }

    // A copy of the bytes [pbegin, pend) (any iterators over byte-sized items).
    template <typename It>
    CDataStream(It pbegin, It pend, int nTypeIn, int nVersionIn) : vch(pbegin, pend)
    {
        Init(nTypeIn, nVersionIn);
    }

    template <typename A>
    CDataStream(const std::vector<unsigned char, A>& vchIn, int nTypeIn, int nVersionIn)
        : vch(reinterpret_cast<const char*>(vchIn.data()), reinterpret_cast<const char*>(vchIn.data()) + vchIn.size())
    {
        Init(nTypeIn, nVersionIn);
    }

    template <typename A>
    CDataStream(const std::vector<char, A>& vchIn, int nTypeIn, int nVersionIn)
        : vch(vchIn.begin(), vchIn.end())
    {
        Init(nTypeIn, nVersionIn);
    }

    void Init(int nTypeIn, int nVersionIn)
    {
        nReadPos = 0;
        nType = nTypeIn;
        nVersion = nVersionIn;
        state = 0;
        exceptmask = STREAM_BADBIT | STREAM_FAILBIT;
    }

    // Appends the unread part of b.
    CDataStream& operator+=(const CDataStream& b)
    {
        vch.insert(vch.end(), b.begin(), b.end());
        return *this;
    }

    friend CDataStream operator+(const CDataStream& a, const CDataStream& b)
    {
        CDataStream ret = a;
        ret += b;
        return ret;
    }

    // The unread bytes as a text copy.
    std::string str() const { return std::string(begin(), end()); }

    //
    // Vector-like access to the unread part.
    //
    const_iterator begin() const { return vch.begin() + nReadPos; }
    iterator begin() { return vch.begin() + nReadPos; }
    const_iterator end() const { return vch.end(); }
    iterator end() { return vch.end(); }
    size_type size() const { return vch.size() - nReadPos; }
    bool empty() const { return vch.size() == nReadPos; }
    void resize(size_type n, value_type c = 0) { vch.resize(n + nReadPos, c); }
    void reserve(size_type n) { vch.reserve(n + nReadPos); }
    const_reference operator[](size_type pos) const { return vch[pos + nReadPos]; }
    reference operator[](size_type pos) { return vch[pos + nReadPos]; }
    // Drops all bytes, read or not.
    void clear()
    {
        vch.clear();
        nReadPos = 0;
    }
    iterator insert(iterator it, const char& x) { return vch.insert(it, x); }
    void insert(iterator it, size_type n, const char& x) { vch.insert(it, n, x); }
    void insert(iterator it, const char* first, const char* last)
    {
        if (it == vch.begin() + nReadPos && (size_type)(last - first) <= nReadPos) {
            // Room before the read position: reuse it instead of shifting the data.
            nReadPos -= (unsigned int)(last - first);
            std::copy(first, last, vch.begin() + nReadPos);
        } else {
            vch.insert(it, first, last);
        }
    }
    void insert(iterator it, const_iterator first, const_iterator last)
    {
        if (first == last)
            return;
        insert(it, &*first, &*first + (last - first));
    }
    iterator erase(iterator it)
    {
        if (it == vch.begin() + nReadPos) {
            // Erasing at the read position only advances it.
            if (++nReadPos >= vch.size()) {
                nReadPos = 0;
                return vch.erase(vch.begin(), vch.end());
            }
            return vch.begin() + nReadPos;
        }
        return vch.erase(it);
    }
    iterator erase(iterator first, iterator last)
    {
        if (first == vch.begin() + nReadPos) {
            if (last == vch.end()) {
                nReadPos = 0;
                return vch.erase(vch.begin(), vch.end());
            }
            nReadPos = (unsigned int)(last - vch.begin());
            return last;
        }
        return vch.erase(first, last);
    }
    void Compact()
    {
        vch.erase(vch.begin(), vch.begin() + nReadPos);
        nReadPos = 0;
    }
    // Moves the read position n bytes back; false (and nothing changed) when
    // fewer than n bytes were read since the buffer was last emptied.
    bool Rewind(size_type n)
    {
        if (n > nReadPos)
            return false;
        nReadPos -= (unsigned int)n;
        return true;
    }

    //
    // Stream state.
    //
    bool eof() const { return size() == 0; }
    bool good() const { return !eof() && state == 0; }
    CDataStream* rdbuf() { return this; }
    int in_avail() const { return (int)size(); }

    void SetType(int n) { nType = n; }
    int GetType() const { return nType; }
    void SetVersion(int n) { nVersion = n; }
    int GetVersion() const { return nVersion; }

    // Reads exactly nSize bytes. A read reaching the end empties the buffer.
    // Past the end: the target is zero-filled and gets whatever bytes remained,
    // the buffer is emptied, then the fail bit is set with
    // "CDataStream::read() : end of data" (which throws under the default mask).
    CDataStream& read(char* pch, size_t nSize)
    {
        const size_t nAvail = vch.size() - nReadPos;
        if (nSize < nAvail) {
            if (nSize != 0)
                std::memcpy(pch, &vch[nReadPos], nSize);
            nReadPos += (unsigned int)nSize;
            return *this;
        }
        const bool fShort = nSize > nAvail;
        if (fShort) {
            std::memset(pch, 0, nSize);
            nSize = nAvail;
        }
        if (nSize != 0)
            std::memcpy(pch, &vch[nReadPos], nSize);
        nReadPos = 0;
        vch.clear();
        // Only now, so that a throwing failure has given up the buffer too.
        if (fShort)
            setstate(STREAM_FAILBIT, "CDataStream::read() : end of data");
        return *this;
    }

    // Skips nSize bytes, with the same end-of-data rule as read.
    CDataStream& ignore(size_t nSize)
    {
        const size_t nAvail = vch.size() - nReadPos;
        if (nSize < nAvail) {
            nReadPos += (unsigned int)nSize;
            return *this;
        }
        nReadPos = 0;
        vch.clear();
        if (nSize > nAvail)
            setstate(STREAM_FAILBIT, "CDataStream::ignore() : end of data");
        return *this;
    }

    CDataStream& write(const char* pch, size_t nSize)
    {
        vch.insert(vch.end(), pch, pch + nSize);
        return *this;
    }

    // Written into another stream: every byte of the buffer, no length prefix.
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        if (!vch.empty())
            s.write(vch.data(), vch.size());
    }

    template <typename T>
    CDataStream& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }

    template <typename T>
    CDataStream& operator>>(T& obj)
    {
        ::Unserialize(*this, obj);
        return *this;
    }

    void GetAndClear(std::vector<unsigned char>& out)
    {
        out.assign(begin(), end());
        clear();
    }
};

//
// CAutoFile: a stream over a C file handle it owns.
//

// Closes the file on destruction (never stdin, stdout or stderr). Without a
// file every operation throws, whatever the mask. Not copyable.
class CAutoFile : public CStreamState
{
protected:
    FILE* file;
    int nType;
    int nVersion;

public:
    CAutoFile(FILE* filenew, int nTypeIn, int nVersionIn)
        : file(filenew), nType(nTypeIn), nVersion(nVersionIn)
    {
    }

    ~CAutoFile() { fclose(); }

    CAutoFile(const CAutoFile&) = delete;
    CAutoFile& operator=(const CAutoFile&) = delete;

    void fclose()
    {
        if (file != nullptr && file != stdin && file != stdout && file != stderr)
            ::fclose(file);
        file = nullptr;
    }

    // Gives up ownership: the caller closes the returned handle.
    FILE* release()
    {
        FILE* ret = file;
        file = nullptr;
        return ret;
    }

    // The raw handle (for ftell, fflush, fsync); ownership stays here.
    FILE* Get() const { return file; }
    FILE& operator*() { return *file; }
    FILE* operator->() { return file; }
    bool operator!() const { return file == nullptr; }
    bool IsNull() const { return file == nullptr; }

    bool good() const { return state == 0; }

    void SetType(int n) { nType = n; }
    int GetType() const { return nType; }
    void SetVersion(int n) { nVersion = n; }
    int GetVersion() const { return nVersion; }

    CAutoFile& read(char* pch, size_t nSize)
    {
        if (!file)
            throw StreamFailure("CAutoFile::read : file handle is NULL");
        if (nSize != 0 && fread(pch, 1, nSize, file) != nSize)
            setstate(STREAM_FAILBIT, feof(file) ? "CAutoFile::read : end of file" : "CAutoFile::read : fread failed");
        return *this;
    }

    CAutoFile& write(const char* pch, size_t nSize)
    {
        if (!file)
            throw StreamFailure("CAutoFile::write : file handle is NULL");
        if (nSize != 0 && fwrite(pch, 1, nSize, file) != nSize)
            setstate(STREAM_FAILBIT, "CAutoFile::write : write failed");
        return *this;
    }

    template <typename T>
    CAutoFile& operator<<(const T& obj)
    {
        if (!file)
            throw StreamFailure("CAutoFile::operator<< : file handle is NULL");
        ::Serialize(*this, obj);
        return *this;
    }

    template <typename T>
    CAutoFile& operator>>(T& obj)
    {
        if (!file)
            throw StreamFailure("CAutoFile::operator>> : file handle is NULL");
        ::Unserialize(*this, obj);
        return *this;
    }
};

//
// CHashStream: a write-only sink yielding the double SHA-256 of what was written.
//

class CHashStream
{
private:
    SHA256_CTX ctx;
    int nType;
    int nVersion;
    // Serialisation writes a few bytes at a time (a signature hash of a
    // 100-input spend makes about 500 writes); gathering them here keeps the
    // per-call cost of SHA256_Update off each one.
    unsigned char buffer[256];
    size_t nBuffered = 0;

    void Flush()
    {
        if (nBuffered != 0)
            SHA256_Update(&ctx, buffer, nBuffered);
        nBuffered = 0;
    }

public:
    CHashStream(int nTypeIn = SER_GETHASH, int nVersionIn = PROTOCOL_VERSION) : nType(nTypeIn), nVersion(nVersionIn)
    {
        SHA256_Init(&ctx);
    }

    ~CHashStream()
    {
        memory_cleanse(&ctx, sizeof(ctx));
        memory_cleanse(buffer, sizeof(buffer));
    }

    CHashStream& write(const char* pch, size_t nSize)
    {
        if (nSize == 0)
            return *this; // an empty vector's data() may be null
        if (nBuffered + nSize > sizeof(buffer))
            Flush();
        if (nSize >= sizeof(buffer)) {
            SHA256_Update(&ctx, pch, nSize);
        } else {
            memcpy(buffer + nBuffered, pch, nSize);
            nBuffered += nSize;
        }
        return *this;
    }

    // SHA-256 of the SHA-256 of everything written; the digest bytes become
    // the number's bytes, byte 0 first. Finishes the stream: write nothing more.
    uint256 GetHash()
    {
        Flush();
        unsigned char hash1[SHA256_DIGEST_LENGTH];
        SHA256_Final(hash1, &ctx);
        uint256 hash2;
        // The one-shot SHA256() looks the digest up by name on every call in
        // OpenSSL 3; a context keeps transaction and block hashing cheap.
        SHA256_Init(&ctx);
        SHA256_Update(&ctx, hash1, sizeof(hash1));
        SHA256_Final(hash2.begin(), &ctx);
        memory_cleanse(hash1, sizeof(hash1));
        return hash2;
    }

    void SetType(int n) { nType = n; }
    int GetType() const { return nType; }
    void SetVersion(int n) { nVersion = n; }
    int GetVersion() const { return nVersion; }

    template <typename T>
    CHashStream& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
};

//
// Named container readers and writers.
//

template <typename Stream>
inline void UnserializeString(Stream& is, std::string& str)
{
    Unserialize(is, str);
}

template <typename Stream, typename A>
inline void UnserializeByteVector(Stream& is, std::vector<unsigned char, A>& v)
{
    Unserialize(is, v);
}

template <typename Stream>
inline void UnserializeUint256Vector(Stream& is, std::vector<uint256>& v)
{
    Unserialize(is, v);
}

// Database key of a text and a 160-bit number: the text, then the 20 bytes.
template <typename Stream>
inline void SerializeStringUint160Key(Stream& os, const std::string& str, const uint160& key)
{
    Serialize(os, str);
    Serialize(os, key);
}

#endif // TAVRIN_SERIALIZE_H
