#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tesk::db {

struct DatabaseOptions {
    bool readOnly = false;
    int busyTimeoutMs = 5000;
    bool wal = true;
    bool foreignKeys = true;
};

// A handle on one prepared statement. Failures are sticky: after a failed
// bind or step every further bind is ignored, step/execute return false and
// column reads return defaults, until reset().
class Statement {
public:
    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool cached = false;
        bool busy = false;
    };

    Statement() = default;
    explicit Statement(std::shared_ptr<Entry> entry);
    ~Statement();

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void release();
    bool ok() const;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, std::span<const std::uint8_t> value);
    Statement& bindNull(int index);

    // Without this, a plain int or size_t would be ambiguous between the
    // int64 and double overloads.
    template <std::integral T>
    Statement& bind(int index, T value)
    {
        return bind(index, static_cast<std::int64_t>(value));
    }

    bool step();
    bool execute();

    int columnCount() const;
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double dbl(int column) const;
    std::string_view textView(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;

    void reset();

private:
    void noteBindResult(int rc);

    Entry* entry = nullptr;
    std::shared_ptr<Entry> keep;
    bool failed = false;
};

// One SQLite connection. Not thread-safe: the owner serialises all use of a
// connection and of its statements.
class Database {
public:
    Database() = default;
    ~Database();

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool open(const std::string& path, DatabaseOptions options);
    bool openMemory(DatabaseOptions options);
    void close();
    bool isOpen() const { return handle != nullptr; }

    bool exec(std::string_view sql);
    Statement prepare(std::string_view sql);

    int changes() const;
    // Rows this connection has inserted, updated or deleted since it opened.
    std::int64_t totalChanges() const;
    std::int64_t lastInsertRowId() const;
    bool inTransaction() const;
    // Moves whenever another connection has committed since this one last
    // read, as SQLite's data_version does, but for the moves that
    // overlookMovesSince() overlooked.
    std::int64_t dataVersion();
    // Overlooks how far dataVersion() has moved since it returned `seen`,
    // where it has returned nothing else since: a move that no change of
    // the data made, but a cut of the log on a connection of the caller's
    // that only copies this one's log. Where it has returned another value
    // meanwhile, its caller took the move for a change already, and it
    // stays.
    void overlookMovesSince(std::int64_t seen);
    // Transactions of this connection rolled back since it was first opened,
    // whoever rolled them back: SQLite after an error too.
    std::uint64_t rollbacks() const;

    // Commits of this connection leave the checkpoints of the write-ahead log
    // to checkpoint() on another connection, which may run on another thread,
    // so that a commit never waits for the disk to sync the copy. A commit
    // that leaves `inlineFrames` frames or more in the log still checkpoints
    // it itself, in case nobody else does.
    void deferCheckpoints(int inlineFrames);
    // The frames in the log after the last commit of this connection; any
    // thread may ask.
    std::int64_t logFrames() const;
    // What checkpoint() could copy of the log: all of it, or only what
    // precedes the state that a reader still reads (HeldBack). Until that
    // reader ends, every commit makes the log file longer.
    enum class LogCopy { Failed, Whole, HeldBack };
    // Copies what it can of the log into the database file without waiting
    // for readers or writers. When all of it was copied and nobody reads it,
    // the next commit writes the log from its start again, so that the log
    // file stops growing. Unlike a commit, it moves no connection's
    // dataVersion(): the file's contents stay what they were.
    LogCopy checkpoint();
    // Empties the log file where it is longer than this connection's journal
    // size limit, all of it copied and nobody reads it; waits for no lock.
    // Every other connection takes the emptied log for another writer's
    // commit (its dataVersion() moves, see overlookMovesSince), this one does
    // not. True when the file is within the limit afterwards.
    bool cutLongLog();

    bool createScalarFunction(const std::string& name,
                              std::function<std::string(std::string_view)> fn,
                              bool deterministic);

    std::string lastError() const;
    // SQLite's reason why the last open failed; empty after one that succeeded.
    const std::string& lastOpenError() const { return openError; }
    // The last failure found the file damaged or not a database at all, as
    // opposed to busy, locked, read-only or missing.
    bool lastErrorIsDamagedFile() const;

private:
    // What SQLite's callbacks tell; held apart so that it keeps its address
    // when the Database moves. Made at the first open.
    struct Callbacks {
        std::uint64_t rollbacks = 0;
        std::atomic<std::int64_t> logFrames{0};
        int inlineCheckpointFrames = 0;
    };

    bool openInternal(const std::string& path, int flags, const DatabaseOptions& options);
    // A checkpoint of the given kind that waits for no lock; true when it
    // did all that the kind asks.
    bool lockBriefly(int checkpointMode);
    // -1 when the connection has set no limit or cannot tell.
    std::int64_t journalSizeLimit();
    // 0 when this connection has no log file open; -1 when it cannot tell.
    std::int64_t logFileBytes() const;
    static void countRollback(void* callbacks);
    static int noteCommittedLog(void* callbacks, sqlite3* handle, const char* schema, int frames);

    sqlite3* handle = nullptr;
    std::unique_ptr<Callbacks> callbacks;
    std::unordered_map<std::string, std::shared_ptr<Statement::Entry>> cache;
    // Why the last COMMIT failed, reported until the connection says more.
    std::string failedCommitMessage;
    std::string messageAfterFailedCommit;
    std::string openError;
    int busyTimeoutMs = 0;
    std::int64_t overlookedMoves = 0;
    std::int64_t lastDataVersion = -1;

    friend class Transaction;
};

// A write transaction taken with BEGIN IMMEDIATE; rolled back on destruction
// unless committed.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool commit();
    void rollback();

private:
    void rollbackIfStillOpen();

    Database& db;

public:
    // Read by callers to decide whether to go on.
    bool active = false;

private:
    bool done = false;
};

} // namespace tesk::db
