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

// A text in locked, wiped memory (passphrases, and secrets in text form).
//
// A standard string keeps short contents in the object itself (15 characters
// or fewer in libstdc++), where they are neither locked nor wiped. This one
// reserves more than any such inline buffer when it is made, and never gives
// that reservation back (reserve does not shrink, and shrink_to_fit is not
// offered), so its characters always live in the allocator's block, however
// short the text. The base is private for the same reason: what would hand
// out a plain string (substr, operator+, the base's own swap) is not
// offered. Copies are made the same way; there is no moving constructor, as
// a string left behind by a move would fall back to its inline buffer.
class SecureString : private std::basic_string<char, std::char_traits<char>, secure_allocator<char> >
{
    typedef std::basic_string<char, std::char_traits<char>, secure_allocator<char> > Base;

public:
    using Base::allocator_type;
    using Base::const_iterator;
    using Base::const_pointer;
    using Base::const_reference;
    using Base::difference_type;
    using Base::iterator;
    using Base::npos;
    using Base::pointer;
    using Base::reference;
    using Base::size_type;
    using Base::traits_type;
    using Base::value_type;

    SecureString() { Base::reserve(MIN_CAPACITY); }
    SecureString(const char* psz) : SecureString() { Base::assign(psz); }
    SecureString(const char* p, size_type n) : SecureString() { Base::assign(p, n); }
    SecureString(size_type n, char c) : SecureString() { Base::assign(n, c); }
    template <typename InputIt>
    SecureString(InputIt first, InputIt last) : SecureString()
    {
        Base::assign(first, last);
    }
    SecureString(const SecureString& other) : SecureString() { Base::assign(other); }
    ~SecureString() = default;

    SecureString& operator=(const SecureString& other)
    {
        Base::assign(other);
        return *this;
    }
    SecureString& operator=(const char* psz)
    {
        Base::assign(psz);
        return *this;
    }

    using Base::back;
    using Base::begin;
    using Base::c_str;
    using Base::capacity;
    using Base::cbegin;
    using Base::cend;
    using Base::clear;
    using Base::data;
    using Base::empty;
    using Base::end;
    using Base::front;
    using Base::length;
    using Base::max_size;
    using Base::pop_back;
    using Base::push_back;
    using Base::size;
    using Base::operator[];
    using Base::at;
    using Base::erase;
    using Base::find;
    using Base::resize;

    // Growing takes a larger block from the allocator (the old one is wiped);
    // a smaller request keeps the block.
    void reserve(size_type n) { Base::reserve(n > capacity() ? n : capacity()); }

    SecureString& assign(const SecureString& other)
    {
        Base::assign(other);
        return *this;
    }
    SecureString& assign(const char* psz)
    {
        Base::assign(psz);
        return *this;
    }
    SecureString& assign(const char* p, size_type n)
    {
        Base::assign(p, n);
        return *this;
    }
    SecureString& append(const SecureString& other)
    {
        Base::append(other);
        return *this;
    }
    SecureString& append(const char* psz)
    {
        Base::append(psz);
        return *this;
    }
    SecureString& append(const char* p, size_type n)
    {
        Base::append(p, n);
        return *this;
    }
    SecureString& append(size_type n, char c)
    {
        Base::append(n, c);
        return *this;
    }
    SecureString& operator+=(const SecureString& other) { return append(other); }
    SecureString& operator+=(const char* psz) { return append(psz); }
    SecureString& operator+=(char c)
    {
        Base::push_back(c);
        return *this;
    }

    // Both strings keep their blocks; only the blocks change hands.
    void swap(SecureString& other) { Base::swap(other); }

    friend bool operator==(const SecureString& a, const SecureString& b)
    {
        return static_cast<const Base&>(a) == static_cast<const Base&>(b);
    }
    friend bool operator!=(const SecureString& a, const SecureString& b) { return !(a == b); }

private:
    // Larger than the inline buffer of any standard string, which lies within
    // the object.
    static const size_type MIN_CAPACITY = sizeof(Base);
};

// Byte vector in locked, wiped memory.
typedef std::vector<unsigned char, secure_allocator<unsigned char> > SecureVector;

#endif // TAVRIN_ALLOCATORS_H
