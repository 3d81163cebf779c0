#ifndef TAVRIN_TEST_LIB_FAILINGWRITES_H
#define TAVRIN_TEST_LIB_FAILINGWRITES_H

// A LevelDB environment whose files refuse every write and sync while it
// fails (reads and everything else pass through), as a full disk or a broken
// device makes a database's writes fail while it stays open.

#include <leveldb/env.h>

#include <atomic>
#include <string>

class FailingWritesEnv : public leveldb::EnvWrapper
{
public:
    // Refused writes report strReason as the IO error's text.
    explicit FailingWritesEnv(const std::string& strReasonIn = "injected write failure")
        : leveldb::EnvWrapper(leveldb::Env::Default()), strReason(strReasonIn)
    {
    }

    // Writes fail while it is set (and Failing is not replaced).
    std::atomic<bool> fFailWrites{false};
    // The syncs (flushes to disk) asked of its files, refused or not.
    std::atomic<int> nSyncs{0};

    leveldb::Status NewWritableFile(const std::string& f, leveldb::WritableFile** r) override
    {
        return Wrap(target()->NewWritableFile(f, r), r);
    }
    leveldb::Status NewAppendableFile(const std::string& f, leveldb::WritableFile** r) override
    {
        return Wrap(target()->NewAppendableFile(f, r), r);
    }

protected:
    // Asked before every write and sync.
    virtual bool Failing() const { return fFailWrites; }

private:
    class File : public leveldb::WritableFile
    {
    public:
        File(leveldb::WritableFile* pInner, FailingWritesEnv& envIn) : inner(pInner), env(envIn) {}
        ~File() override { delete inner; }
        leveldb::Status Append(const leveldb::Slice& data) override
        {
            return env.Failing() ? Refused() : inner->Append(data);
        }
        leveldb::Status Close() override { return inner->Close(); }
        leveldb::Status Flush() override { return env.Failing() ? Refused() : inner->Flush(); }
        leveldb::Status Sync() override
        {
            env.nSyncs++;
            return env.Failing() ? Refused() : inner->Sync();
        }

    private:
        leveldb::Status Refused() const { return leveldb::Status::IOError(env.strReason); }
        leveldb::WritableFile* inner;
        FailingWritesEnv& env;
    };

    leveldb::Status Wrap(leveldb::Status status, leveldb::WritableFile** r)
    {
        if (status.ok())
            *r = new File(*r, *this);
        return status;
    }

    const std::string strReason;
};

#endif // TAVRIN_TEST_LIB_FAILINGWRITES_H
