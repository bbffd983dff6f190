/*
 * Wraps one SQLite connection. Database opens it, keeps prepared statements in a cache keyed by
 * SQL text, registers one-argument text functions and runs the WAL checkpoints. Statement is a
 * movable handle on a shared Entry that is either a free cached statement or a one-off one, and it
 * gives the Entry back when released. Errors in a Statement stick: after one, later binds, steps
 * and reads do nothing until reset(). Transaction begins a write transaction and rolls it back
 * when destroyed, unless commit() was called first.
 */
#include "database.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

namespace tesk::db {

namespace {

using ScalarFunction = std::function<std::string(std::string_view)>;

// SQLite binds SQL NULL for a null pointer, even with length 0; an empty
// value must stay an empty value.
const char* nonNull(const char* data)
{
    return data != nullptr ? data : "";
}

const void* nonNull(const std::uint8_t* data)
{
    // The static byte only gives an empty blob a non-null address, so SQLite binds a zero-length
    // blob rather than NULL; with length 0 it is never read.
    static const std::uint8_t none = 0;
    return data != nullptr ? static_cast<const void*>(data) : &none;
}

// Passes SQLite's call to the std::function stored as user data. A SQL NULL argument gives NULL
// without calling the function, while an empty string is still passed as an empty view.
void scalarTrampoline(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* fn = static_cast<ScalarFunction*>(sqlite3_user_data(context));
    const unsigned char* text = argc == 1 ? sqlite3_value_text(argv[0]) : nullptr;
    if (fn == nullptr || text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    // The byte count is read after sqlite3_value_text, so it measures the UTF-8 form; embedded NUL
    // bytes are kept in the view.
    const auto length = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    try {
        const std::string result =
            (*fn)(std::string_view(reinterpret_cast<const char*>(text), length));
        // SQLITE_TRANSIENT makes SQLite copy the result, since the local string dies when this
        // returns.
        sqlite3_result_text64(context, result.data(), result.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (...) {
        // An exception must not unwind through SQLite's C frames.
        sqlite3_result_error(context, "scalar function failed", -1);
    }
}

// SQLite calls this when the function is replaced, when the connection closes, or when
// registration fails.
void scalarDestroy(void* userData)
{
    delete static_cast<ScalarFunction*>(userData);
}

} // namespace

// ---------------------------------------------------------------- Statement

Statement::Statement(std::shared_ptr<Entry> held)
    : entry(held.get()), keep(std::move(held))
{
}

Statement::~Statement()
{
    release();
}

// The moved-from Statement keeps no entry, so its destructor and release() do nothing.
Statement::Statement(Statement&& other) noexcept
    : entry(std::exchange(other.entry, nullptr)),
      keep(std::move(other.keep)),
      failed(std::exchange(other.failed, false))
{
}

// The held entry is released first, so a cached statement is free for the next prepare() before
// this one takes the other's.
Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        release();
        entry = std::exchange(other.entry, nullptr);
        keep = std::move(other.keep);
        failed = std::exchange(other.failed, false);
    }
    return *this;
}

// Resets and clears bindings, so the next prepare() of the same SQL starts before the first row
// with no stale parameters. Uncached entries are finalized because nothing else can reach them.
// Clearing busy lets prepare() hand a cached entry out again.
void Statement::release()
{
    if (entry == nullptr)
        return;
    if (entry->stmt != nullptr) {
        sqlite3_reset(entry->stmt);
        sqlite3_clear_bindings(entry->stmt);
        if (!entry->cached) {
            sqlite3_finalize(entry->stmt);
            entry->stmt = nullptr;
        }
    }
    entry->busy = false;
    entry = nullptr;
    keep.reset();
}

bool Statement::ok() const
{
    return entry != nullptr && entry->stmt != nullptr && !failed;
}

void Statement::noteBindResult(int rc)
{
    if (rc != SQLITE_OK)
        failed = true;
}

// Parameter indexes start at 1, as in SQLite. Each bind returns *this so calls chain, and one ok()
// check after the chain catches any failure.
Statement& Statement::bind(int index, std::int64_t value)
{
    if (ok())
        noteBindResult(sqlite3_bind_int64(entry->stmt, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    if (ok())
        noteBindResult(sqlite3_bind_double(entry->stmt, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value)
{
    if (!ok())
        return *this;
    // SQLite takes the length as an int. A longer value marks the statement failed rather than
    // being cut short.
    if (value.size() > static_cast<std::size_t>(INT_MAX)) {
        failed = true;
        return *this;
    }
    noteBindResult(sqlite3_bind_text(entry->stmt, index, nonNull(value.data()),
                                     static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> value)
{
    if (!ok())
        return *this;
    if (value.size() > static_cast<std::size_t>(INT_MAX)) {
        failed = true;
        return *this;
    }
    noteBindResult(sqlite3_bind_blob(entry->stmt, index, nonNull(value.data()),
                                     static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindNull(int index)
{
    if (ok())
        noteBindResult(sqlite3_bind_null(entry->stmt, index));
    return *this;
}

// Returns true for each row and false at the end or on error; ok() tells the two apart. Two rows
// give true, true, false, with ok() still true afterwards.
bool Statement::step()
{
    if (!ok())
        return false;
    const int rc = sqlite3_step(entry->stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        failed = true;
    return rc == SQLITE_ROW;
}

// Steps until done and discards any rows. Any result other than SQLITE_DONE marks the statement
// failed.
bool Statement::execute()
{
    if (!ok())
        return false;
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(entry->stmt);
    if (rc == SQLITE_DONE)
        return true;
    failed = true;
    return false;
}

int Statement::columnCount() const
{
    return ok() ? sqlite3_column_count(entry->stmt) : 0;
}

bool Statement::isNull(int column) const
{
    // A column of a failed or empty Statement reads as NULL.
    return ok() ? sqlite3_column_type(entry->stmt, column) == SQLITE_NULL : true;
}

std::int64_t Statement::int64(int column) const
{
    return ok() ? sqlite3_column_int64(entry->stmt, column) : 0;
}

double Statement::dbl(int column) const
{
    return ok() ? sqlite3_column_double(entry->stmt, column) : 0.0;
}

// The view points into SQLite's own buffer and is valid only until the statement steps again or is
// reset; text() copies it. NULL and empty text both give an empty view.
std::string_view Statement::textView(int column) const
{
    if (!ok())
        return {};
    const unsigned char* text = sqlite3_column_text(entry->stmt, column);
    if (text == nullptr)
        return {};
    const int size = sqlite3_column_bytes(entry->stmt, column);
    if (size <= 0)
        return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::string Statement::text(int column) const
{
    return std::string(textView(column));
}

std::vector<std::uint8_t> Statement::blob(int column) const
{
    if (!ok())
        return {};
    // The pointer is taken before the byte count, so the count refers to the blob as it was
    // fetched.
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(entry->stmt, column));
    const int size = sqlite3_column_bytes(entry->stmt, column);
    if (data == nullptr || size <= 0)
        return {};
    return {data, data + size};
}

// Unlike release(), this keeps the entry and also clears failed, so the same Statement can run
// again after an error.
void Statement::reset()
{
    if (entry != nullptr && entry->stmt != nullptr) {
        sqlite3_reset(entry->stmt);
        sqlite3_clear_bindings(entry->stmt);
    }
    failed = false;
}

// ----------------------------------------------------------------- Database

Database::~Database()
{
    close();
}

// The moved-from map is cleared explicitly. Otherwise the other object's destructor could finalize
// statements that now belong to this one.
Database::Database(Database&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)), callbacks(std::move(other.callbacks)),
      cache(std::move(other.cache)),
      failedCommitMessage(std::move(other.failedCommitMessage)),
      messageAfterFailedCommit(std::move(other.messageAfterFailedCommit)),
      openError(std::move(other.openError))
{
    other.cache.clear();
}

// close() finalizes this object's own statements and connection before it takes over the other's.
Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        close();
        handle = std::exchange(other.handle, nullptr);
        callbacks = std::move(other.callbacks);
        cache = std::move(other.cache);
        other.cache.clear();
        failedCommitMessage = std::move(other.failedCommitMessage);
        messageAfterFailedCommit = std::move(other.messageAfterFailedCommit);
        openError = std::move(other.openError);
    }
    return *this;
}

// A read-only open never creates the file.
bool Database::open(const std::string& path, DatabaseOptions options)
{
    const int flags = options.readOnly ? SQLITE_OPEN_READONLY
                                       : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    return openInternal(path, flags, options);
}

bool Database::openMemory(DatabaseOptions options)
{
    return openInternal(":memory:",
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY,
                        options);
}

// Closes any previous connection first, so a failed open leaves the object closed with the reason
// in openError. sqlite3_open_v2 can hand back a handle even on failure, and that handle must still
// be closed.
bool Database::openInternal(const std::string& path, int flags, const DatabaseOptions& options)
{
    close();
    openError.clear();
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        openError = handle != nullptr ? sqlite3_errmsg(handle) : "out of memory";
        if (handle != nullptr) {
            sqlite3_close_v2(handle);
            handle = nullptr;
        }
        return false;
    }
    // The timeout is kept so lockBriefly() can restore it after dropping it to 0.
    busyTimeoutMs = options.busyTimeoutMs;
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    // The hooks receive callbacks.get(), a heap address that does not change when the Database is
    // moved. It is made once and kept across reopens, so the rollback count survives close().
    if (callbacks == nullptr)
        callbacks = std::make_unique<Callbacks>();
    sqlite3_rollback_hook(handle, &Database::countRollback, callbacks.get());
    if (options.wal && !options.readOnly)
        exec("PRAGMA journal_mode=WAL");
    if (options.foreignKeys)
        exec("PRAGMA foreign_keys=ON");
    exec("PRAGMA synchronous=NORMAL");
    return true;
}

// Cached statements are finalized before the handle closes. A Statement still holding one of them
// then sees stmt null and reports not ok().
void Database::close()
{
    for (auto& [sql, entry] : cache) {
        if (entry->stmt != nullptr) {
            sqlite3_finalize(entry->stmt);
            entry->stmt = nullptr;
        }
    }
    cache.clear();
    if (handle != nullptr) {
        sqlite3_close_v2(handle);
        handle = nullptr;
    }
    overlookedMoves = 0;
    lastDataVersion = -1;
}

bool Database::exec(std::string_view sql)
{
    if (handle == nullptr)
        return false;
    const std::string text(sql);
    return sqlite3_exec(handle, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The cache key is the exact SQL text. There are three cases: a cached and free entry is handed
// out; a cached but busy entry leads to a new uncached statement, finalized on release; SQL not
// yet in the cache is prepared and cached. Two nested prepare("SELECT 1") calls get the cached
// statement and then a one-off statement.
Statement Database::prepare(std::string_view sql)
{
    if (handle == nullptr)
        return {};

    std::string key(sql);
    const auto found = cache.find(key);
    if (found != cache.end() && found->second->stmt != nullptr && !found->second->busy) {
        found->second->busy = true;
        return Statement(found->second);
    }

    if (key.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(handle, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr);
    if (rc != SQLITE_OK || stmt == nullptr) {
        sqlite3_finalize(stmt);
        return {};
    }

    const bool cacheHasText = found != cache.end();
    // The Entry fields here are the statement, whether it is cached, and busy. A new entry starts
    // busy because it is handed out at once.
    auto entry = std::make_shared<Statement::Entry>(Statement::Entry{stmt, !cacheHasText, true});
    if (!cacheHasText)
        cache.emplace(std::move(key), entry);
    return Statement(std::move(entry));
}

int Database::changes() const
{
    return handle != nullptr ? sqlite3_changes(handle) : 0;
}

std::int64_t Database::totalChanges() const
{
    return handle != nullptr ? sqlite3_total_changes64(handle) : 0;
}

std::int64_t Database::lastInsertRowId() const
{
    return handle != nullptr ? sqlite3_last_insert_rowid(handle) : 0;
}

// Autocommit off means a transaction is open, whether Transaction began it or SQL passed to exec()
// did.
bool Database::inTransaction() const
{
    return handle != nullptr && sqlite3_get_autocommit(handle) == 0;
}

std::uint64_t Database::rollbacks() const
{
    return callbacks != nullptr ? callbacks->rollbacks : 0;
}

// SQLite runs the rollback hook for its own automatic rollbacks as well as for explicit ones.
void Database::countRollback(void* state)
{
    ++static_cast<Callbacks*>(state)->rollbacks;
}

// handle being non-null means open succeeded, so callbacks exists. With a high inlineFrames,
// commits leave the copying to checkpoint().
void Database::deferCheckpoints(int inlineFrames)
{
    if (handle == nullptr)
        return;
    callbacks->inlineCheckpointFrames = inlineFrames;
    // Takes the place of SQLite's automatic checkpoints, which are a hook of
    // the same kind.
    sqlite3_wal_hook(handle, &Database::noteCommittedLog, callbacks.get());
}

// Runs after each commit in WAL mode. The frame count is stored atomically so logFrames() can read
// it from another thread.
int Database::noteCommittedLog(void* state, sqlite3* connection, const char* schema, int frames)
{
    auto* noted = static_cast<Callbacks*>(state);
    noted->logFrames.store(frames);
    // A checkpoint that fails or is busy fails no commit, as with SQLite's
    // own: the next commit tries again.
    if (frames >= noted->inlineCheckpointFrames)
        sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

std::int64_t Database::logFrames() const
{
    return callbacks != nullptr ? callbacks->logFrames.load() : 0;
}

// Failed means the call returned an error, and HeldBack means readers still pin frames. For
// example, 120 frames logged and 80 copied gives HeldBack; 120 and 120 restarts the log and gives
// Whole.
Database::LogCopy Database::checkpoint()
{
    if (handle == nullptr)
        return LogCopy::Failed;
    int logged = 0;
    int copied = 0;
    if (sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) != SQLITE_OK)
        return LogCopy::Failed;
    if (copied != logged)
        return LogCopy::HeldBack;
    if (logged <= 0)
        return LogCopy::Whole;
    // All of it is copied: the next writer is to write the log from its
    // start again. Several busy writers, left to themselves, seldom do, and
    // the file grows without end. With nothing left to copy, this holds the
    // write lock only while it finds that nobody reads the log, waits for no
    // lock and touches no file. It never cuts the file, as a truncating
    // checkpoint would: that rewrites the log's header, which every other
    // connection, in this process and in others, takes for another writer's
    // commit. The next writer cuts a long file to the journal size limit,
    // where one is set.
    lockBriefly(SQLITE_CHECKPOINT_RESTART);
    return LogCopy::Whole;
}

// Returns true when no limit is set, when the log is within the limit, or when the cut succeeded.
// With a limit of 1048576 and a 5000000-byte log, it truncates.
bool Database::cutLongLog()
{
    if (handle == nullptr)
        return false;
    const std::int64_t limit = journalSizeLimit();
    const std::int64_t bytes = logFileBytes();
    if (bytes < 0)
        return false;
    if (limit < 0 || bytes <= limit)
        return true;
    // This connection writes the new header itself, so it alone sees no
    // change in it (unless others have committed since it last read). Where
    // a frame is still to be copied, the copy waits for the disk under the
    // write lock: the caller copies the log first, on another connection.
    return lockBriefly(SQLITE_CHECKPOINT_TRUNCATE);
}

// A zero timeout makes the checkpoint give up at once on a held lock instead of waiting. The saved
// timeout is restored whatever the result.
bool Database::lockBriefly(int checkpointMode)
{
    sqlite3_busy_timeout(handle, 0);
    const int result = sqlite3_wal_checkpoint_v2(handle, nullptr, checkpointMode, nullptr, nullptr);
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    return result == SQLITE_OK;
}

std::int64_t Database::journalSizeLimit()
{
    Statement statement = prepare("PRAGMA journal_size_limit");
    if (!statement.step())
        return -1;
    return statement.int64(0);
}

// Returns 0 while the log is not yet open, so cutLongLog() sees nothing to cut.
std::int64_t Database::logFileBytes() const
{
    // In WAL mode, SQLite's journal is the log, opened once the connection
    // first reads.
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK)
        return -1;
    if (log == nullptr || log->pMethods == nullptr)
        return 0;
    sqlite3_int64 bytes = 0;
    if (log->pMethods->xFileSize(log, &bytes) != SQLITE_OK)
        return -1;
    return bytes;
}

// Subtracts the moves the caller chose to overlook, and remembers the result for
// overlookMovesSince().
std::int64_t Database::dataVersion()
{
    Statement statement = prepare("PRAGMA data_version");
    if (!statement.step())
        return -1;
    lastDataVersion = statement.int64(0) - overlookedMoves;
    return lastDataVersion;
}

// Acts only when `seen` is the last value dataVersion() returned. For example, seen 10 and a
// current data_version of 13 adds 3 to overlookedMoves, so the next dataVersion() again returns
// 10.
void Database::overlookMovesSince(std::int64_t seen)
{
    if (seen == -1 || lastDataVersion != seen)
        return;
    const std::int64_t now = dataVersion();
    if (now != -1)
        overlookedMoves += now - seen;
    lastDataVersion = seen;
}

// Registers one-argument functions only. A deterministic flag lets SQLite use the function in
// indexes and fold constant calls.
bool Database::createScalarFunction(const std::string& name,
                                    std::function<std::string(std::string_view)> fn,
                                    bool deterministic)
{
    if (handle == nullptr)
        return false;
    auto* userData = new ScalarFunction(std::move(fn));
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    // From here SQLite owns userData, and releases it through scalarDestroy
    // even when the registration fails.
    const int rc = sqlite3_create_function_v2(handle, name.c_str(), 1, flags, userData,
                                              scalarTrampoline, nullptr, nullptr, scalarDestroy);
    return rc == SQLITE_OK;
}

// After a failed commit, this reports the commit's message while the connection still shows the
// message the ROLLBACK left. Once a newer error replaces that message, the newer one is reported.
std::string Database::lastError() const
{
    if (handle == nullptr)
        return "database not open";
    const char* message = sqlite3_errmsg(handle);
    if (!failedCommitMessage.empty() && messageAfterFailedCommit == message)
        return failedCommitMessage;
    return message;
}

bool Database::lastErrorIsDamagedFile() const
{
    if (handle == nullptr)
        return false;
    // Masking to the primary code makes extended codes such as a corrupt-index variant count too.
    const int code = sqlite3_errcode(handle) & 0xFF;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// -------------------------------------------------------------- Transaction

Transaction::Transaction(Database& database) : db(database)
{
    // Clears the saved failure, so an earlier transaction's failed commit is not reported for this
    // one.
    db.failedCommitMessage.clear();
    db.messageAfterFailedCommit.clear();
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so a conflict
    // shows up here. If it fails, active stays false and commit() returns false.
    if (db.handle != nullptr)
        active = sqlite3_exec(db.handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// After commit(), done is set, so this does nothing.
Transaction::~Transaction()
{
    rollback();
}

bool Transaction::commit()
{
    if (!active || done)
        return false;
    // done is set before COMMIT runs, so neither the destructor nor a second commit() acts again
    // after a failure; rollbackIfStillOpen() below does the cleanup.
    done = true;
    if (db.handle == nullptr)
        return false;
    if (sqlite3_exec(db.handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    // The reason the commit failed is what lastError() reports, whatever the
    // ROLLBACK after it leaves on the connection.
    db.failedCommitMessage = sqlite3_errmsg(db.handle);
    rollbackIfStillOpen();
    db.messageAfterFailedCommit = sqlite3_errmsg(db.handle);
    return false;
}

void Transaction::rollback()
{
    if (!active || done)
        return;
    done = true;
    rollbackIfStillOpen();
}

void Transaction::rollbackIfStillOpen()
{
    // A full disk or an I/O error can make SQLite roll the transaction back
    // itself; a ROLLBACK then would only fail with "no transaction is active".
    if (db.inTransaction())
        sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace tesk::db
