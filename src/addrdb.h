#ifndef TAVRIN_ADDRDB_H
#define TAVRIN_ADDRDB_H

// peers.dat, and the file form it shares with banlist.dat: the active
// network's four message-start bytes, a body, then the double SHA-256 of
// everything before it. A file is written to a temporary name beside it and
// renamed over the old one, so a crash leaves either file whole.

#include "serialize.h"

#include <boost/filesystem/path.hpp>

#include <string>

class CAddrMan;

// Why writing or reading a checksummed network file failed.
enum class NetFileResult {
    OK,
    OPEN_FAILED,       // the file (or, writing, its temporary file) cannot be opened
    IO_ERROR,          // a short read, or a failed write
    RENAME_FAILED,     // writing only
    CHECKSUM_MISMATCH, // reading only
    BAD_MAGIC,         // reading only: no or another network's message start
};

// Writes magic, ssBody's bytes and the checksum to "<file name>.%04x" (a
// random 16-bit value) beside path, forces it to disk and renames it over
// path. On any failure the temporary file is removed and path is untouched.
// strTempPath names the temporary file; strError holds an exception's text.
NetFileResult WriteNetworkFile(const boost::filesystem::path& path, const CDataStream& ssBody,
                               std::string& strTempPath, std::string& strError);

// Writes ss's bytes as they stand to pathTmp, forces them to disk and renames
// the file over path. On any failure pathTmp is removed and path is untouched:
// OPEN_FAILED, IO_ERROR (strError says why) or RENAME_FAILED.
NetFileResult WriteFileOver(const boost::filesystem::path& pathTmp, const boost::filesystem::path& path,
                            const CDataStream& ss, std::string& strError);

// Reads path whole and checks its checksum, then its magic; on OK ssBody
// (disk type, client version) holds the bytes between magic and checksum.
// strError holds an exception's text.
NetFileResult ReadNetworkFile(const boost::filesystem::path& path, CDataStream& ssBody, std::string& strError);

// peers.dat in the network-specific data directory.
class CAddrDB
{
private:
    boost::filesystem::path pathPeersFile;

public:
    CAddrDB();
    // Writes the manager (holding its lock only while it is serialised).
    // False, after logging, on any failure.
    bool Write(const CAddrMan& addr);
    // Replaces the manager's content from the file. False, after logging,
    // when the file is missing, short, corrupt, of another network or its
    // body is malformed; the manager is untouched unless the body was reached,
    // and empty after a body that failed.
    bool Read(CAddrMan& addr);
};

// Writes the global manager, logging the count and time under "net".
void DumpAddresses();
// The periodic dump: peers.dat, then banlist.dat when the ban list changed.
void DumpData();

#endif // TAVRIN_ADDRDB_H
