#ifndef TAVRIN_ALLOCATORS_H
#define TAVRIN_ALLOCATORS_H

#include "check.h"
#include "sync.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Overwrites [ptr, ptr + len) in a way the compiler cannot drop as a dead store.
void memory_cleanse(void* ptr, size_t len);

// Counts, per page, how many locked ranges touch it, so that a page shared by
// several small secure blocks is locked by the first and unlocked by the last.
// Locker must offer bool Lock(const void*, size_t) and bool Unlock(const void*, size_t).
// Thread-safe: all bookkeeping happens under the manager's own (plain) mutex.
template <class Locker>
class LockedPageManagerBase
{
public:
    // page_size must be a power of two.
    explicit LockedPageManagerBase(size_t page_sizeIn) : page_size(page_sizeIn)
    {
        ALWAYS_ASSERT(page_size != 0 && !(page_size & (page_size-1)));
        page_mask = ~(page_size - 1);
    }

    // Does not check that every page was unlocked: at process exit secure
    // objects may legitimately still be alive, and stopping the process there
    // would turn a clean shutdown into a crash.
    ~LockedPageManagerBase() = default;

    LockedPageManagerBase(const LockedPageManagerBase&) = delete;
    LockedPageManagerBase& operator=(const LockedPageManagerBase&) = delete;

    // Counts every page that [p, p + size) touches as locked once more; the
    // first count of a page locks it. A refused lock is ignored: the page is
    // still counted and the memory still usable, only swappable.
    void LockRange(const void* p, size_t size) LOCKS_EXCLUDED(mutex)
    {
        ExclusiveLock<Mutex> lock(mutex);
        ForEachPage(p, size, [this](uintptr_t page) EXCLUSIVE_LOCKS_REQUIRED(mutex) {
            auto it = histogram.find(page);
            if (it == histogram.end()) {
                locker.Lock(reinterpret_cast<const void*>(page), page_size);
                histogram.insert(std::make_pair(page, 1));
            } else {
                it->second += 1;
            }
        });
    }

    // The reverse of LockRange over the same range. Unlocking a page that was
    // never locked is a programming error and stops the process.
    void UnlockRange(const void* p, size_t size) LOCKS_EXCLUDED(mutex)
    {
        ExclusiveLock<Mutex> lock(mutex);
        ForEachPage(p, size, [this](uintptr_t page) EXCLUSIVE_LOCKS_REQUIRED(mutex) {
            auto it = histogram.find(page);
            ALWAYS_ASSERT(it != histogram.end());
            it->second -= 1;
            if (it->second == 0) {
                locker.Unlock(reinterpret_cast<const void*>(page), page_size);
                histogram.erase(it);
            }
        });
    }

    // Number of pages currently counted as locked (diagnostics).
    int GetLockedPageCount() LOCKS_EXCLUDED(mutex)
    {
        ExclusiveLock<Mutex> lock(mutex);
        return static_cast<int>(histogram.size());
    }

private:
    // Calls f with the start of every page that [p, p + size) touches.
    template <typename F>
    void ForEachPage(const void* p, size_t size, F f) EXCLUSIVE_LOCKS_REQUIRED(mutex)
    {
        if (!size)
            return;
        const uintptr_t base_addr = reinterpret_cast<uintptr_t>(p);
        const uintptr_t start_page = base_addr & page_mask;
        const uintptr_t end_page = (base_addr + size - 1) & page_mask;
        for (uintptr_t page = start_page;; page += page_size) {
            f(page);
            if (page == end_page) // also stops at the top of the address space
                break;
        }
    }

    Locker locker GUARDED_BY(mutex);
    Mutex mutex;
    size_t page_size;
    uintptr_t page_mask;
    std::map<uintptr_t, int> histogram GUARDED_BY(mutex);
};

// Locks pages with mlock and unlocks them with munlock.
class MemoryPageLocker
{
public:
    bool Lock(const void* addr, size_t len);
    bool Unlock(const void* addr, size_t len);
};

// The process-wide page manager over the platform's page size.
//
// The one instance is created on first use and deliberately never destroyed:
// secure objects with static storage (or ones freed by other static
// destructors) may release their memory after any destructor of ours would
// have run, so the manager must outlive every other static object.
class LockedPageManager : public LockedPageManagerBase<MemoryPageLocker>
{
public:
    static LockedPageManager& Instance()
    {
        std::call_once(init_flag, LockedPageManager::CreateInstance);
        return *_instance;
    }

private:
    LockedPageManager();

    static void CreateInstance();

    static LockedPageManager* _instance;
    static std::once_flag init_flag;
};

// Allocator for key material: every block lies on pages locked into RAM and is
// wiped before it is unlocked and freed.
template <typename T>
struct secure_allocator {
    typedef T value_type;

    secure_allocator() noexcept {}
    template <typename U>
    secure_allocator(const secure_allocator<U>&) noexcept {}

    template <typename U>
    struct rebind {
        typedef secure_allocator<U> other;
    };

    T* allocate(std::size_t n)
    {
        T* p = std::allocator<T>().allocate(n);
        if (p != nullptr)
            LockedPageManager::Instance().LockRange(p, sizeof(T) * n);
        return p;
    }

    void deallocate(T* p, std::size_t n)
    {
        if (p != nullptr) {
            memory_cleanse(p, sizeof(T) * n);
            LockedPageManager::Instance().UnlockRange(p, sizeof(T) * n);
        }
        std::allocator<T>().deallocate(p, n);
    }
};

template <typename T, typename U>
bool operator==(const secure_allocator<T>&, const secure_allocator<U>&) noexcept { return true; }
template <typename T, typename U>
bool operator!=(const secure_allocator<T>&, const secure_allocator<U>&) noexcept { return false; }

// Allocator that only wipes each block before freeing it (stream buffers,
// which often carry serialised keys).
template <typename T>
struct wipe_on_free_allocator {
    typedef T value_type;

    wipe_on_free_allocator() noexcept {}
    template <typename U>
    wipe_on_free_allocator(const wipe_on_free_allocator<U>&) noexcept {}

    template <typename U>
    struct rebind {
        typedef wipe_on_free_allocator<U> other;
    };

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }

    void deallocate(T* p, std::size_t n)
    {
        if (p != nullptr)
            memory_cleanse(p, sizeof(T) * n);
        std::allocator<T>().deallocate(p, n);
    }
};

template <typename T, typename U>
bool operator==(const wipe_on_free_allocator<T>&, const wipe_on_free_allocator<U>&) noexcept { return true; }
template <typename T, typename U>
bool operator!=(const wipe_on_free_allocator<T>&, const wipe_on_free_allocator<U>&) noexcept { return false; }

// A text in locked, wiped memory (passphrases). Short contents may sit in the
// string object itself rather than in allocated storage; holders of secrets
// reserve capacity first so the characters go to the allocator's block.
typedef std::basic_string<char, std::char_traits<char>, secure_allocator<char> > SecureString;

// Byte vector in locked, wiped memory.
typedef std::vector<unsigned char, secure_allocator<unsigned char> > SecureVector;

#endif // TAVRIN_ALLOCATORS_H
