#include "allocators.h"

#include <openssl/crypto.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>

void memory_cleanse(void* ptr, size_t len)
{
    if (ptr != nullptr && len != 0)
        OPENSSL_cleanse(ptr, len);
}

bool MemoryPageLocker::Lock(const void* addr, size_t len)
{
    return mlock(addr, len) == 0;
}

bool MemoryPageLocker::Unlock(const void* addr, size_t len)
{
    return munlock(addr, len) == 0;
}

static size_t GetSystemPageSize()
{
    long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0)
        page_size = 4096; // sysconf gave nothing usable; the usual page size
    return static_cast<size_t>(page_size);
}

LockedPageManager* LockedPageManager::_instance = nullptr;
std::once_flag LockedPageManager::init_flag;

LockedPageManager::LockedPageManager() : LockedPageManagerBase<MemoryPageLocker>(GetSystemPageSize())
{
}

void LockedPageManager::CreateInstance()
{
    // Never freed: see the class comment. Still reachable through _instance,
    // so leak checkers do not report it.
    _instance = new LockedPageManager();
}
