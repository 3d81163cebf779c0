// Stream readers on forged lengths: what a few bytes from a peer may cost.

#include "serialize.h"

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <string>
#include <vector>

namespace {

CDataStream StreamOf(const std::vector<unsigned char>& bytes)
{
    return CDataStream(bytes, SER_NETWORK, PROTOCOL_VERSION);
}

// Reads one value of the container from the stream and reports the failure
// text ("" for none) and the capacity the container was left with.
struct Reader {
    const char* name;
    std::function<std::string(CDataStream&, size_t&)> read;
};

template <typename T>
Reader MakeReader(const char* name)
{
    return Reader{name, [](CDataStream& ss, size_t& nCapacity) {
                      T target;
                      std::string err;
                      try {
                          ss >> target;
                      } catch (const std::ios_base::failure& e) {
                          err = e.what();
                      }
                      nCapacity = target.capacity() * sizeof(typename T::value_type);
                      return err;
                  }};
}

} // namespace

// Each claims MAX_SIZE items and carries ten bytes: the read fails as a short
// message, having set aside at most one chunk.
TEST(HostileStreams, ForgedLengthCostsOneChunk)
{
    const Reader readers[] = {
        MakeReader<std::string>("text"),
        MakeReader<std::vector<unsigned char> >("byte vector"),
        MakeReader<std::vector<uint256> >("hash vector"),
        MakeReader<std::vector<std::string> >("text vector"),
    };
    for (const Reader& r : readers) {
        std::vector<unsigned char> msg = {0xfe, 0x00, 0x00, 0x00, 0x02};
        msg.insert(msg.end(), 10, 0x01);
        CDataStream ss = StreamOf(msg);
        size_t nCapacity = 0;
        std::string err = r.read(ss, nCapacity);
        EXPECT_EQ(err.rfind("CDataStream::read() : end of data", 0), 0u) << r.name << ": " << err;
        EXPECT_LE(nCapacity, (size_t)MAX_VECTOR_ALLOCATE) << r.name;
    }
}

// Texts read in chunks come back whole across the chunk boundaries, and one
// missing byte still fails the read.
TEST(HostileStreams, ChunkedTextsRoundTrip)
{
    const size_t chunk = MAX_VECTOR_ALLOCATE;
    const size_t lengths[] = {chunk - 1, chunk, chunk + 1, 2 * chunk + 7};
    for (size_t n : lengths) {
        std::string text(n, '\0');
        for (size_t i = 0; i < n; i++)
            text[i] = (char)(i * 131 + (i >> 16));
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << text << std::string("tail");
        std::string back = "stale", tail;
        ss >> back >> tail;
        EXPECT_TRUE(back == text) << n;
        EXPECT_EQ(tail, "tail") << n;

        CDataStream shortOne(SER_DISK, CLIENT_VERSION);
        shortOne << text;
        shortOne.resize(shortOne.size() - 1);
        std::string err;
        try {
            shortOne >> back;
        } catch (const std::ios_base::failure& e) {
            err = e.what();
        }
        EXPECT_EQ(err.rfind("CDataStream::read() : end of data", 0), 0u) << n << ": " << err;
    }
}
