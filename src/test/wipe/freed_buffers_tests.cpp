// Secrets do not outlive their use in freed memory: this binary replaces the
// global operator new and delete, so that while a test watches, every block
// given back is searched for the secrets before it is freed. Its own binary,
// so that no other test runs without the sanitizer's own new and delete.

#include "base58.h"
#include "db.h"
#include "key.h"
#include "utilstrencodings.h"
#include "wallet.h"
#include "walletdb.h"

#include "test/rpc/wallet_rpc_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// What is watched for; set only while nothing watches.
const std::vector<std::string>* pvWatched = nullptr;
std::atomic<bool> fWatching{false};
// Sizes of the blocks freed holding a secret (no allocation while watching).
std::atomic<size_t> nFound{0};
size_t vFoundSizes[64];

void Inspect(const void* p, size_t n)
{
    for (const std::string& secret : *pvWatched) {
        if (memmem(p, n, secret.data(), secret.size()) != nullptr) {
            const size_t i = nFound++;
            if (i < sizeof(vFoundSizes) / sizeof(vFoundSizes[0]))
                vFoundSizes[i] = n;
            return;
        }
    }
}

void* Allocate(std::size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void Release(void* p) noexcept
{
    if (p != nullptr && fWatching)
        Inspect(p, malloc_usable_size(p));
    std::free(p);
}

// Watches the frees of one scope for the secrets given, which must outlive it
// (a copy made here would be freed while watching).
class FreedMemoryWatch
{
public:
    explicit FreedMemoryWatch(const std::vector<std::string>& vSecrets)
    {
        nFound = 0;
        pvWatched = &vSecrets;
        fWatching = true;
    }
    ~FreedMemoryWatch() { Stop(); }

    // How many blocks were freed holding a secret, with their sizes.
    std::string Stop()
    {
        fWatching = false;
        std::string strFound;
        for (size_t i = 0; i < nFound && i < sizeof(vFoundSizes) / sizeof(vFoundSizes[0]); i++)
            strFound += " " + std::to_string(vFoundSizes[i]);
        return nFound ? std::to_string(nFound) + " blocks of sizes" + strFound : "";
    }
};

} // namespace

// Every form a library may call, so that no block is made by one allocator
// and freed by the other (the aligned forms stay the sanitizer's, as a pair).
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return n ? std::malloc(n) : std::malloc(1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return n ? std::malloc(n) : std::malloc(1); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

// One request on a connection of its own, from and into buffers on the stack,
// so the client's side frees nothing; the reply's text.
std::string Exchange(int nPort, const char* pszBody)
{
    char request[2048];
    const int nRequest = snprintf(request, sizeof(request),
                                  "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\n"
                                  "Content-Type: application/json\r\nConnection: close\r\nContent-Length: %u\r\n\r\n%s",
                                  EncodeBase64("rpctester:short-secret").c_str(), (unsigned)strlen(pszBody), pszBody);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char reply[8192];
    size_t nReply = 0;
    if (connect(fd, (sockaddr*)&addr, sizeof(addr)) == 0 && send(fd, request, (size_t)nRequest, 0) == nRequest) {
        ssize_t n;
        while (nReply < sizeof(reply) && (n = recv(fd, reply + nReply, sizeof(reply) - nReply, 0)) > 0)
            nReply += (size_t)n;
    }
    close(fd);
    const char* pBody = (const char*)memmem(reply, nReply, "\r\n\r\n", 4);
    return pBody ? std::string(pBody + 4, (const char*)reply + nReply) : std::string();
}

class FreedBuffers : public WalletRPCTest
{
};

} // namespace

// The server's buffers of a call carrying a passphrase or a key (the body,
// its parsed values, the reply and the connection's stream) are wiped before
// they are freed: here while the server runs and until it has stopped.
TEST_F(FreedBuffers, TheRPCServerWipesSecretRequestsAndReplies)
{
    StartServer();
    const int nPort = atoi(mapArgs["-rpcport"].c_str());
    const CKey key = TestKey(1);
    const std::string strSecret = CtavrincoinSecret(key).ToString();
    const std::string strPassphrase = "a passphrase long enough for a heap buffer";
    const std::string strUnlock = "{\"method\":\"walletpassphrase\",\"params\":[\"" + strPassphrase + "\",60],\"id\":1}";
    const std::string strDump = "{\"method\":\"dumpprivkey\",\"params\":[\"" + KeyAddress(1) + "\"],\"id\":2}";
    const std::vector<std::string> vSecrets{strPassphrase, strSecret};
    std::string strUnlockReply, strDumpReply;
    {
        FreedMemoryWatch watch(vSecrets);
        strUnlockReply = Exchange(nPort, strUnlock.c_str());
        strDumpReply = Exchange(nPort, strDump.c_str());
        StopRPCThreads();
        EXPECT_EQ(watch.Stop(), "");
    }
    EXPECT_EQ(strUnlockReply, "{\"result\":null,\"error\":{\"code\":-15,\"message\":\"Error: running with an unencrypted "
                              "wallet, but walletpassphrase was called.\"},\"id\":1}\n");
    EXPECT_EQ(strDumpReply, "{\"result\":\"" + strSecret + "\",\"error\":null,\"id\":2}\n");
}

// The salvage of a plain wallet reads every key as hex through a dump of the
// library's: neither the dump nor the records it yields are freed unwiped.
TEST_F(FreedBuffers, TheSalvageWipesTheDumpOfAPlainWallet)
{
    std::vector<std::string> vSecrets;
    {
        LOCK(pwallet->cs_wallet);
        for (int i = 0; i < 30; i++)
            pwallet->GenerateNewKey();
        std::set<CKeyID> ids;
        pwallet->GetKeys(ids);
        for (const CKeyID& id : ids) {
            CKey key;
            ASSERT_TRUE(pwallet->GetKey(id, key));
            vSecrets.emplace_back((const char*)key.begin(), 32);
            vSecrets.push_back(HexStr(key.begin(), key.end()));
        }
    }
    bitdb.Flush(false); // the file detached, as before a start-up salvage
    {
        FreedMemoryWatch watch(vSecrets);
        EXPECT_TRUE(CWalletDB::Recover(bitdb, WALLET_FILE, true));
        EXPECT_EQ(watch.Stop(), "");
    }
    EXPECT_EQ(CWalletDB::LastRecovery().nKeys, 31u);
}
