/*
 * Checks the Database, Statement and Transaction wrappers over SQLite. Most tests use in-memory
 * connections; where locking or the write-ahead log matters, they open several connections to one
 * file in a TempFolder. A closed or moved-from Database answers every call with a neutral default
 * and the message "database not open". Statements come from a cache keyed by SQL text, with a
 * one-off compiled while the cached entry is still held, and a failure in bind or step sticks
 * until reset. Later tests follow the log: deferred checkpoints, copies made by another
 * connection, cuts of an overlong log, and which of these move the data version.
 */
#include "database.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tesk::db {
namespace {

DatabaseOptions memoryOptions()
{
    // Default-constructed options, used for every in-memory connection.
    return {};
}

Database openMemoryDatabase()
{
    Database db;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros may only be used in functions
    // returning void.
    EXPECT_TRUE(db.openMemory(memoryOptions()));
    return db;
}

// Statements of this connection whose text is exactly `sql`, read from the
// connection's own list of prepared statements.
std::int64_t preparedCount(Database& db, const std::string& sql)
{
    // sqlite_stmt is SQLite's virtual table of this connection's prepared statements. The probe is
    // a prepared statement itself, but its text differs from `sql`, so it never counts itself.
    Statement probe = db.prepare("SELECT count(*) FROM sqlite_stmt WHERE sql = ?1");
    probe.bind(1, std::string_view(sql));
    // -1 marks a probe that could not step, apart from a true count of 0.
    return probe.step() ? probe.int64(0) : -1;
}

std::int64_t rowCount(Database& db, const char* table)
{
    // The table name is concatenated into the text because SQLite parameters can bind values, not
    // identifiers.
    Statement count = db.prepare(std::string("SELECT count(*) FROM ") + table);
    return count.step() ? count.int64(0) : -1;
}

TEST(DatabaseTest, ClosedConnectionFailsQuietly)
{
    Database db;
    EXPECT_FALSE(db.exec("SELECT 1"));
    EXPECT_FALSE(db.prepare("SELECT 1").ok());
    EXPECT_EQ(db.changes(), 0);
    EXPECT_EQ(db.lastInsertRowId(), 0);
    EXPECT_FALSE(db.inTransaction());
    // -1 is the closed-connection answer; a real version is never negative (see the ASSERT_GE in
    // the data-version test).
    EXPECT_EQ(db.dataVersion(), -1);
    EXPECT_FALSE(db.createScalarFunction("f", [](std::string_view) { return std::string(); }, true));
    EXPECT_EQ(db.lastError(), "database not open");

    // Beginning on a closed connection fails, so the transaction is inactive and commit has
    // nothing to end.
    Transaction transaction(db);
    EXPECT_FALSE(transaction.active);
    EXPECT_FALSE(transaction.commit());
}

TEST(DatabaseTest, OpenAppliesOptionsToAFile)
{
    test::TempFolder folder;
    Database db;
    // The 1234 reappears below as busy_timeout. A synchronous value of 1 is SQLite's NORMAL level.
    ASSERT_TRUE(db.open(folder.file("index.db"), {false, 1234, true, true}));

    const auto pragma = [&db](const char* sql) {
        Statement statement = db.prepare(sql);
        return statement.step() ? statement.text(0) : std::string("<none>");
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(pragma("PRAGMA synchronous"), "1");
    EXPECT_EQ(pragma("PRAGMA busy_timeout"), "1234");
}

TEST(DatabaseTest, ReadOnlyOpenOfAMissingFileFailsAndLeavesNothingOpen)
{
    test::TempFolder folder;
    Database db;
    // A read-only open must not create the file, so the failed open leaves no trace on disk
    // either.
    EXPECT_FALSE(db.open(folder.file("missing.db"), {true, 0, true, true}));
    EXPECT_EQ(db.lastError(), "database not open");
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing.db")));
}

TEST(DatabaseTest, FailedReopenClosesThePreviousConnection)
{
    test::TempFolder folder;
    Database db = openMemoryDatabase();
    // The memory connection from openMemoryDatabase is gone after this failed open, which is why
    // the message reads as for a never-opened Database.
    EXPECT_FALSE(db.open(folder.file("no/such/folder.db"), {}));
    EXPECT_EQ(db.lastError(), "database not open");
}

TEST(DatabaseTest, ExecRunsSeveralStatementsAndReportsErrors)
{
    Database db = openMemoryDatabase();
    EXPECT_TRUE(db.exec("CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);"));
    EXPECT_EQ(rowCount(db, "t"), 2);
    // changes() counts only the last statement run by exec, here one row, not the three statements
    // together; the last rowid is that of the second insert.
    EXPECT_EQ(db.changes(), 1);
    EXPECT_EQ(db.lastInsertRowId(), 2);

    EXPECT_FALSE(db.exec("INSERT INTO nowhere VALUES(1)"));
    EXPECT_NE(db.lastError().find("no such table"), std::string::npos);
}

TEST(DatabaseTest, EmptyOrBrokenSqlGivesAnEmptyStatement)
{
    Database db = openMemoryDatabase();
    // An empty text and a text that is only a comment compile to no statement, so they fail ok()
    // just like a syntax error. Only the third leaves a syntax error in lastError.
    EXPECT_FALSE(db.prepare("").ok());
    EXPECT_FALSE(db.prepare("   -- nothing").ok());
    EXPECT_FALSE(db.prepare("SELEKT 1").ok());
    EXPECT_NE(db.lastError().find("syntax error"), std::string::npos);
}

TEST(DatabaseTest, SecondUseOfBusyTextIsAOneOffAndTheCachedEntryReturns)
{
    Database db = openMemoryDatabase();
    const std::string sql = "SELECT 7";
    {
        Statement first = db.prepare(sql);
        Statement second = db.prepare(sql);
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(second.ok());
        // Two statements with the same text show that `second` was compiled apart from the cached
        // entry that `first` still holds.
        EXPECT_EQ(preparedCount(db, sql), 2);

        // Both run independently.
        ASSERT_TRUE(first.step());
        ASSERT_TRUE(second.step());
        EXPECT_EQ(first.int64(0), 7);
        EXPECT_EQ(second.int64(0), 7);
    }
    // The one-off was finalized at release; the cached one stays.
    EXPECT_EQ(preparedCount(db, sql), 1);

    Statement third = db.prepare(sql);
    // Still 1: the free cached entry is handed out again instead of compiling a new one.
    EXPECT_EQ(preparedCount(db, sql), 1);
    ASSERT_TRUE(third.step());
    EXPECT_EQ(third.int64(0), 7);
}

TEST(DatabaseTest, CachedStatementComesBackResetAndUnbound)
{
    Database db = openMemoryDatabase();
    const std::string sql = "SELECT ?1 UNION ALL SELECT 2";
    {
        // The one parameter is bound to 1, so the first row is 1. The statement is given back
        // after one of its two rows.
        Statement statement = db.prepare(sql);
        statement.bind(1, 1);
        ASSERT_TRUE(statement.step());
        EXPECT_EQ(statement.int64(0), 1);
        // Released in the middle of its rows.
    }
    Statement again = db.prepare(sql);
    ASSERT_TRUE(again.step());
    // NULL, not 1, shows that the cache clears bindings as well as resetting, so a later user
    // never inherits a stale argument.
    EXPECT_TRUE(again.isNull(0));
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.int64(0), 2);
    EXPECT_FALSE(again.step());
    EXPECT_TRUE(again.ok());
}

TEST(DatabaseTest, BadBindStopsExecuteUntilReset)
{
    Database db = openMemoryDatabase();
    ASSERT_TRUE(db.exec("CREATE TABLE t(x)"));

    Statement insert = db.prepare("INSERT INTO t VALUES(?1)");
    // The statement has only one parameter, so index 2 is out of range and puts the statement into
    // its failed state.
    insert.bind(2, 5);
    EXPECT_FALSE(insert.ok());
    insert.bind(1, 5); // ignored while failed
    EXPECT_FALSE(insert.execute());
    EXPECT_EQ(rowCount(db, "t"), 0);

    // Reset clears the failure; bind returns the statement, so bind and execute chain in one
    // expression.
    insert.reset();
    EXPECT_TRUE(insert.ok());
    EXPECT_TRUE(insert.bind(1, 5).execute());
    EXPECT_EQ(rowCount(db, "t"), 1);
}

TEST(DatabaseTest, StepFailureIsStickyAndReadsGiveDefaults)
{
    Database db = openMemoryDatabase();
    ASSERT_TRUE(db.exec("CREATE TABLE t(x UNIQUE); INSERT INTO t VALUES(1);"));

    Statement insert = db.prepare("INSERT INTO t VALUES(?1)");
    // The UNIQUE column already holds 1, so the step fails. From then on the statement reports not
    // ok, steps to nothing and shows no columns.
    EXPECT_FALSE(insert.bind(1, 1).execute());
    EXPECT_NE(db.lastError().find("UNIQUE"), std::string::npos);
    EXPECT_FALSE(insert.ok());
    EXPECT_FALSE(insert.step());
    EXPECT_EQ(insert.columnCount(), 0);

    // After reset the same statement inserts 2, giving rows 1 and 2.
    insert.reset();
    EXPECT_TRUE(insert.bind(1, 2).execute());
    EXPECT_EQ(rowCount(db, "t"), 2);
}

TEST(DatabaseTest, BindsAndColumnReadsRoundTrip)
{
    Database db = openMemoryDatabase();
    ASSERT_TRUE(db.exec("CREATE TABLE t(i NOT NULL, d NOT NULL, s NOT NULL, b NOT NULL, n)"));

    // The 0x00 byte checks that a blob is not cut short at a NUL the way C text would be.
    const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x10};
    const std::string_view emptyText; // null data pointer
    ASSERT_TRUE(db.prepare("INSERT INTO t VALUES(?1, ?2, ?3, ?4, ?5)")
                    .bind(1, std::int64_t{1} << 40)
                    .bind(2, 2.5)
                    .bind(3, std::string_view("\xC3\xA4x"))
                    .bind(4, std::span<const std::uint8_t>(bytes))
                    .bindNull(5)
                    .execute());
    // Empty text and an empty blob stay values, not NULL.
    ASSERT_TRUE(db.prepare("INSERT INTO t VALUES(0, 0, ?1, ?2, NULL)")
                    .bind(1, emptyText)
                    .bind(2, std::span<const std::uint8_t>())
                    .execute());

    Statement select = db.prepare("SELECT i, d, s, b, n FROM t ORDER BY rowid");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnCount(), 5);
    // 2^40 does not fit in 32 bits, so this checks that the full 64-bit value goes in and comes
    // back.
    EXPECT_EQ(select.int64(0), std::int64_t{1} << 40);
    EXPECT_DOUBLE_EQ(select.dbl(1), 2.5);
    EXPECT_EQ(select.text(2), "\xC3\xA4x");
    // textView reads the same bytes as text, without making a copy.
    EXPECT_EQ(select.textView(2), "\xC3\xA4x");
    EXPECT_EQ(select.blob(3), bytes);
    EXPECT_TRUE(select.isNull(4));
    // A NULL column reads as empty text and an empty blob rather than failing.
    EXPECT_EQ(select.text(4), "");
    EXPECT_TRUE(select.blob(4).empty());

    ASSERT_TRUE(select.step());
    // Columns s and b are NOT NULL. SQLite binds NULL when given a null data pointer, so this row
    // exists only because the empty view and the empty span were bound as real empty values.
    EXPECT_FALSE(select.isNull(2));
    EXPECT_EQ(select.text(2), "");
    EXPECT_FALSE(select.isNull(3));
    EXPECT_TRUE(select.blob(3).empty());
    EXPECT_FALSE(select.step());
}

TEST(DatabaseTest, StatementOutlivingCloseIsInertAndSafe)
{
    Database db = openMemoryDatabase();
    Statement cached = db.prepare("SELECT 'x'");
    Statement oneOff = db.prepare("SELECT 'x'");
    ASSERT_TRUE(cached.ok());
    ASSERT_TRUE(oneOff.ok());

    // Both statements are still alive when the connection closes: `cached` took the cache entry
    // and `oneOff` was compiled apart.
    db.close();

    EXPECT_FALSE(cached.ok());
    // After close, each call on the cached statement does nothing and reads give defaults; even
    // reset does not make it usable again.
    cached.bind(1, 3);
    EXPECT_FALSE(cached.step());
    EXPECT_FALSE(cached.execute());
    EXPECT_EQ(cached.text(0), "");
    EXPECT_TRUE(cached.isNull(0));
    cached.reset();
    EXPECT_FALSE(cached.ok());
    // The one-off keeps the closed connection alive until it is released;
    // releasing it afterwards must be harmless (checked under the sanitizers).
    oneOff.release();
    EXPECT_FALSE(oneOff.ok());
}

TEST(DatabaseTest, MovesTransferTheConnectionAndStatements)
{
    Database source = openMemoryDatabase();
    ASSERT_TRUE(source.exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);"));
    Statement statement = source.prepare("SELECT x FROM t");

    // Moving the connection leaves `source` closed, while the statement prepared on it keeps
    // working through `target`.
    Database target(std::move(source));
    EXPECT_EQ(source.lastError(), "database not open");
    EXPECT_FALSE(source.prepare("SELECT 1").ok());
    EXPECT_EQ(rowCount(target, "t"), 1);

    Statement moved(std::move(statement));
    // The moved-from statement is empty; only `moved` can step.
    EXPECT_FALSE(statement.ok());
    ASSERT_TRUE(moved.step());
    EXPECT_EQ(moved.int64(0), 1);

    Database other = openMemoryDatabase();
    // `other` now holds the connection that was built in `source`, with its table t; `target` is
    // left closed.
    other = std::move(target);
    EXPECT_EQ(rowCount(other, "t"), 1);
    EXPECT_EQ(target.lastError(), "database not open");

    // Self-assignment through a reference changes nothing.
    Database& alias = other;
    // Self-move must keep the connection; without a guard it could close the very connection it is
    // moving.
    other = std::move(alias);
    EXPECT_EQ(rowCount(other, "t"), 1);
}

TEST(DatabaseTest, StatementMoveAssignmentReleasesTheHeldEntry)
{
    Database db = openMemoryDatabase();
    const std::string sql = "SELECT 3";
    Statement held = db.prepare(sql);
    // Move-assignment gives "SELECT 3" back to the cache before `held` takes "SELECT 4".
    held = db.prepare("SELECT 4");
    // The cached entry for "SELECT 3" is free again, so no one-off appears.
    Statement again = db.prepare(sql);
    EXPECT_EQ(preparedCount(db, sql), 1);
    ASSERT_TRUE(held.step());
    EXPECT_EQ(held.int64(0), 4);
}

TEST(TransactionTest, CommitKeepsAndDestructionRollsBack)
{
    Database db = openMemoryDatabase();
    ASSERT_TRUE(db.exec("CREATE TABLE t(x)"));
    {
        Transaction transaction(db);
        ASSERT_TRUE(transaction.active);
        EXPECT_TRUE(db.inTransaction());
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES(1)"));
        EXPECT_TRUE(transaction.commit());
        // The first commit ends the transaction, so a second one has nothing to commit.
        EXPECT_FALSE(transaction.commit());
    }
    {
        Transaction transaction(db);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES(2)"));
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(rowCount(db, "t"), 1);

    {
        Transaction transaction(db);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES(3)"));
        // An explicit rollback also ends the transaction early, so the later commit fails and row
        // 3 is gone as well, leaving only row 1.
        transaction.rollback();
        EXPECT_FALSE(db.inTransaction());
        EXPECT_FALSE(transaction.commit());
    }
    EXPECT_EQ(rowCount(db, "t"), 1);
}

TEST(TransactionTest, FinishedTransactionSendsNothingAtDestruction)
{
    Database db = openMemoryDatabase();
    ASSERT_TRUE(db.exec("CREATE TABLE t(x)"));
    {
        Transaction transaction(db);
        // The commit marks the transaction inactive, so its destructor sends nothing at all.
        ASSERT_TRUE(transaction.commit());
        // A transaction begun by hand after the commit must survive the
        // destructor: a stray ROLLBACK would end it.
        ASSERT_TRUE(db.exec("BEGIN; INSERT INTO t VALUES(1);"));
    }
    EXPECT_TRUE(db.inTransaction());
    ASSERT_TRUE(db.exec("COMMIT"));
    EXPECT_EQ(rowCount(db, "t"), 1);
}

TEST(TransactionTest, FailedCommitRollsBackAndLeavesNoTransactionOpen)
{
    Database db = openMemoryDatabase();
    ASSERT_TRUE(db.exec("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                        "CREATE TABLE child(pid REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    {
        Transaction transaction(db);
        ASSERT_TRUE(transaction.active);
        // The deferred key is checked only at COMMIT, which SQLite then refuses
        // and leaves the transaction open.
        ASSERT_TRUE(db.exec("INSERT INTO child VALUES(5)"));
        // The wrapper rolls back after the refused commit, so no transaction stays open on the
        // connection.
        EXPECT_FALSE(transaction.commit());
        EXPECT_FALSE(db.inTransaction());
        // The reason survives the rollback that follows the refused commit.
        EXPECT_NE(db.lastError().find("FOREIGN KEY"), std::string::npos) << db.lastError();
    }
    // The orphan child row went with that rollback.
    EXPECT_EQ(rowCount(db, "child"), 0);
}

TEST(TransactionTest, NestedTransactionIsInactiveAndLeavesTheOuterAlone)
{
    Database db = openMemoryDatabase();
    ASSERT_TRUE(db.exec("CREATE TABLE t(x)"));
    {
        Transaction outer(db);
        ASSERT_TRUE(outer.active);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES(1)"));
        {
            Transaction inner(db);
            // A transaction is already open, and SQLite cannot nest BEGIN, so the inner one stays
            // inactive. Its destructor then sends no ROLLBACK, and row 2 survives inside the outer
            // transaction: two rows in all.
            EXPECT_FALSE(inner.active);
            ASSERT_TRUE(db.exec("INSERT INTO t VALUES(2)"));
            EXPECT_FALSE(inner.commit());
        }
        EXPECT_TRUE(db.inTransaction());
        EXPECT_TRUE(outer.commit());
    }
    EXPECT_EQ(rowCount(db, "t"), 2);
}

TEST(TransactionTest, WriteLockHeldElsewhereFailsAfterTheBusyTimeout)
{
    test::TempFolder folder;
    const std::string path = folder.file("shared.db");
    Database writer;
    Database waiter;
    ASSERT_TRUE(writer.open(path, {false, 0, true, true}));
    // The second field is the busy timeout (1234 came back as busy_timeout above), so the waiter
    // gives up after 20 ms and the writer does not wait at all.
    ASSERT_TRUE(waiter.open(path, {false, 20, true, true}));
    ASSERT_TRUE(writer.exec("CREATE TABLE t(x)"));

    Transaction held(writer);
    ASSERT_TRUE(held.active);
    Transaction blocked(waiter);
    // Neither connection has written yet, so the waiter's failure shows that a Transaction takes
    // the write lock as it begins, and a second one waits out the busy timeout and fails.
    EXPECT_FALSE(blocked.active);
    EXPECT_NE(waiter.lastError().find("locked"), std::string::npos);
    EXPECT_FALSE(blocked.commit());
}

TEST(DatabaseTest, DataVersionMovesOnlyForOtherConnectionsCommits)
{
    test::TempFolder folder;
    const std::string path = folder.file("shared.db");
    Database mine;
    Database theirs;
    ASSERT_TRUE(mine.open(path, {}));
    ASSERT_TRUE(theirs.open(path, {}));
    ASSERT_TRUE(mine.exec("CREATE TABLE t(x)"));

    const std::int64_t start = mine.dataVersion();
    ASSERT_GE(start, 0);
    ASSERT_TRUE(mine.exec("INSERT INTO t VALUES(1)"));
    // The connection's own commit leaves its data version alone; only the commit through `theirs`
    // moves it.
    EXPECT_EQ(mine.dataVersion(), start);
    ASSERT_TRUE(theirs.exec("INSERT INTO t VALUES(2)"));
    EXPECT_NE(mine.dataVersion(), start);
}

TEST(DatabaseTest, RollbacksCountEveryTransactionRolledBackButNoCommit)
{
    Database db = openMemoryDatabase();
    ASSERT_TRUE(db.exec("CREATE TABLE t(x)"));
    const std::uint64_t start = db.rollbacks();
    {
        Transaction tx(db);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES(1)"));
        ASSERT_TRUE(tx.commit());
    }
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(2)"));
    // A commit and a plain autocommitted insert do not count.
    EXPECT_EQ(db.rollbacks(), start);
    {
        Transaction tx(db);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES(3)"));
    }
    // The destructor's rollback of row 3 counts once, and the hand-written ROLLBACK of row 4 once
    // more.
    EXPECT_EQ(db.rollbacks(), start + 1);
    ASSERT_TRUE(db.exec("BEGIN; INSERT INTO t VALUES(4); ROLLBACK"));
    EXPECT_EQ(db.rollbacks(), start + 2);
    // SQLite's own rollback after a failure in the statement that ends the
    // transaction.
    ASSERT_TRUE(db.exec("CREATE TABLE u(x UNIQUE ON CONFLICT ROLLBACK)"));
    ASSERT_TRUE(db.exec("INSERT INTO u VALUES(1)"));
    ASSERT_TRUE(db.exec("BEGIN"));
    // ON CONFLICT ROLLBACK makes SQLite end the whole transaction on the duplicate. That counts as
    // the third rollback, although no ROLLBACK was sent.
    EXPECT_FALSE(db.exec("INSERT INTO u VALUES(1)"));
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.rollbacks(), start + 3);
    // Table t keeps only rows 1 and 2; rows 3 and 4 were rolled back.
    EXPECT_EQ(rowCount(db, "t"), 2);
}

// Enough rows to fill about 1,500 pages of the log.
void fillLog(Database& db)
{
    // All 1,500 rows of 3,000 random bytes go in one transaction, so the log grows through a
    // single commit. ASSERT is allowed here because the helper returns void.
    Transaction tx(db);
    Statement st = db.prepare("INSERT INTO t VALUES(randomblob(3000))");
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(st.execute());
        // Reset before the next execute so the same prepared insert runs again from its start.
        st.reset();
    }
    ASSERT_TRUE(tx.commit());
}

TEST(DatabaseTest, DeferredCheckpointsLeaveTheLogToAnotherConnection)
{
    test::TempFolder folder;
    const std::string path = folder.file("log.db");
    Database writer;
    Database checkpointer;
    ASSERT_TRUE(writer.open(path, {}));
    ASSERT_TRUE(checkpointer.open(path, {}));
    ASSERT_TRUE(writer.exec("CREATE TABLE t(x)"));
    // Raises the connection's own checkpoint mark far above the roughly 1,500 frames written here,
    // so this writer never copies the log itself.
    writer.deferCheckpoints(100000);

    // SQLite's own checkpoint at 1,000 frames would let the next commit write
    // the log from its start again.
    fillLog(writer);
    const std::int64_t afterFirst = writer.logFrames();
    // More than 1,000 frames shows that SQLite's default automatic checkpoint at 1,000 frames did
    // not run. The next commit then adds to the log instead of restarting it.
    EXPECT_GT(afterFirst, 1000);
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(1)"));
    EXPECT_GT(writer.logFrames(), afterFirst);

    ASSERT_EQ(checkpointer.checkpoint(), Database::LogCopy::Whole);
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(2)"));
    // The checkpointer copied every frame, so the next commit restarts the log and finds only a
    // few frames.
    EXPECT_LT(writer.logFrames(), 10) << "the log was copied, so the commit starts it again";
    // 1502 is the 1,500 filled rows plus the two single inserts.
    EXPECT_EQ(rowCount(checkpointer, "t"), 1502);
}

// Every connection with rows of its own in memory takes a moved data
// version for another writer's commit, and reads them all again.
TEST(DatabaseTest, ACheckpointCopiesTheLogWithoutCuttingItOrMovingAnyDataVersion)
{
    test::TempFolder folder;
    const std::string path = folder.file("log.db");
    Database writer;
    Database checkpointer;
    Database reader;
    ASSERT_TRUE(writer.open(path, {}));
    ASSERT_TRUE(checkpointer.open(path, {}));
    ASSERT_TRUE(reader.open(path, {}));
    // With a 1 MiB size limit, SQLite truncates the log file to it when the log is restarted.
    ASSERT_TRUE(writer.exec("PRAGMA journal_size_limit=1048576"));
    ASSERT_TRUE(writer.exec("CREATE TABLE t(x)"));
    writer.deferCheckpoints(100000);
    fillLog(writer);
    const auto logSize = [&] { return std::filesystem::file_size(path + "-wal"); };
    const std::int64_t writerVersion = writer.dataVersion();
    const std::int64_t readerVersion = reader.dataVersion();

    // A reader of the log keeps it, whole, as the copy leaves it.
    ASSERT_TRUE(reader.exec("BEGIN"));
    ASSERT_EQ(rowCount(reader, "t"), 1500);
    // The reader's snapshot is the newest state, so it holds back none of the frames and the copy
    // is still whole.
    ASSERT_EQ(checkpointer.checkpoint(), Database::LogCopy::Whole) << "the reader reads the last state";
    // 1000 * 4096 is 4,096,000 bytes, well above the 1 MiB limit, so the file still holds the full
    // log after the copy.
    EXPECT_GT(logSize(), 1000u * 4096u);
    EXPECT_EQ(rowCount(reader, "t"), 1500);
    ASSERT_TRUE(reader.exec("COMMIT"));

    // A copy never cuts the file, which would take the write lock and may
    // wait for the disk.
    ASSERT_EQ(checkpointer.checkpoint(), Database::LogCopy::Whole);
    EXPECT_GT(logSize(), 1000u * 4096u);
    // A copy is not a commit, so no connection's data version moves.
    EXPECT_EQ(writer.dataVersion(), writerVersion);
    EXPECT_EQ(reader.dataVersion(), readerVersion);

    // The next commit writes the log from its start again, and cuts the file
    // to the limit.
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(1)"));
    // The restart truncates the file to at most the 1,048,576-byte limit. The reader sees a real
    // commit: its version moves and it counts 1,501 rows.
    EXPECT_LE(logSize(), 1024u * 1024u);
    EXPECT_NE(reader.dataVersion(), readerVersion);
    EXPECT_EQ(rowCount(reader, "t"), 1501);
}

// A reader of an older state keeps the log from being copied past it, and
// every commit meanwhile makes the file longer.
TEST(DatabaseTest, ACheckpointTellsWhenAReaderOfAnOlderStateHeldTheLogBack)
{
    test::TempFolder folder;
    const std::string path = folder.file("log.db");
    Database writer;
    Database checkpointer;
    Database reader;
    ASSERT_TRUE(writer.open(path, {}));
    ASSERT_TRUE(checkpointer.open(path, {}));
    ASSERT_TRUE(reader.open(path, {}));
    ASSERT_TRUE(writer.exec("CREATE TABLE t(x)"));
    writer.deferCheckpoints(100000);
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(1)"));
    EXPECT_EQ(checkpointer.checkpoint(), Database::LogCopy::Whole);
    // The second copy finds every frame already copied and still reports Whole.
    EXPECT_EQ(checkpointer.checkpoint(), Database::LogCopy::Whole) << "an empty log";

    ASSERT_TRUE(reader.exec("BEGIN"));
    ASSERT_EQ(rowCount(reader, "t"), 1);
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(2)"));
    // The reader's snapshot is older than the insert of 2, so the copy can go only as far as that
    // snapshot: HeldBack.
    EXPECT_EQ(checkpointer.checkpoint(), Database::LogCopy::HeldBack);
    ASSERT_TRUE(reader.exec("COMMIT"));
    EXPECT_EQ(checkpointer.checkpoint(), Database::LogCopy::Whole);

    Database closed;
    // A never-opened Database cannot copy anything.
    EXPECT_EQ(closed.checkpoint(), Database::LogCopy::Failed);
}

// The log that a long reader held back stays long after it has ended: no
// commit may come to start it again. Only a cut shortens it, and every other
// connection takes the cut for a commit, so it must be the only one.
TEST(DatabaseTest, OnlyALogLongerThanTheLimitThatNobodyUsesIsCut)
{
    struct Case {
        const char* name;
        const char* limit;
        // Run on `other` before the log is copied, and its end after the cut.
        const char* otherBefore;
        const char* otherAfter;
        bool longLog;
        bool withinLimitAfter;
        bool cut;
    };
    // Only the first case cuts. A log within the limit, or with no limit at all (-1), counts as
    // within the limit without a cut. A reader or writer on `other` leaves cutLongLog false and
    // the file at its old size.
    const std::vector<Case> cases = {
        {"long, nobody uses it", "PRAGMA journal_size_limit=1048576", "", "", true, true, true},
        {"within the limit", "PRAGMA journal_size_limit=1048576", "", "", false, true, false},
        {"no limit set", "PRAGMA journal_size_limit=-1", "", "", true, true, false},
        {"long, read by another connection", "PRAGMA journal_size_limit=1048576",
         "BEGIN; SELECT count(*) FROM t", "COMMIT", true, false, false},
        {"long, written by another connection", "PRAGMA journal_size_limit=1048576",
         "BEGIN IMMEDIATE", "COMMIT", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string path = folder.file("log.db");
        Database writer;
        Database checkpointer;
        Database other;
        ASSERT_TRUE(writer.open(path, {}));
        ASSERT_TRUE(checkpointer.open(path, {}));
        ASSERT_TRUE(other.open(path, {}));
        // Both the limit and the cut belong to `writer`; the checkpoint is left to the separate
        // `checkpointer`.
        ASSERT_TRUE(writer.exec(c.limit));
        ASSERT_TRUE(writer.exec("CREATE TABLE t(x)"));
        writer.deferCheckpoints(100000);
        // fillLog makes a log of about 1,500 frames; the single insert keeps it within the 1 MiB
        // limit.
        if (c.longLog)
            fillLog(writer);
        else
            ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(1)"));
        const std::int64_t writerVersion = writer.dataVersion();
        const std::int64_t otherVersion = other.dataVersion();
        // A reader that begins once all of the log is copied reads the
        // database file alone, and keeps nothing from the cut.
        if (*c.otherBefore != '\0')
            ASSERT_TRUE(other.exec(c.otherBefore));
        ASSERT_EQ(checkpointer.checkpoint(), Database::LogCopy::Whole);
        const auto logSize = [&] { return std::filesystem::file_size(path + "-wal"); };
        const std::uintmax_t sizeBefore = logSize();
        ASSERT_GT(sizeBefore, 0u);

        // cutLongLog reports whether the log ends within the limit, not whether it cut.
        EXPECT_EQ(writer.cutLongLog(), c.withinLimitAfter);
        EXPECT_EQ(logSize() == 0, c.cut);
        if (!c.cut)
            EXPECT_EQ(logSize(), sizeBefore);
        if (*c.otherAfter != '\0')
            ASSERT_TRUE(other.exec(c.otherAfter));
        EXPECT_EQ(writer.dataVersion(), writerVersion) << "the cutter saw no other writer";
        // Other connections take the cut for a commit, so `other`'s version moves exactly in the
        // case that cut.
        EXPECT_EQ(other.dataVersion() != otherVersion, c.cut);
        // Neither the copy nor the cut loses rows: 1,500 after a fill, 1 after the single insert.
        EXPECT_EQ(rowCount(other, "t"), c.longLog ? 1500 : 1);

        // A cut log is within the limit: another try leaves it alone.
        if (c.cut) {
            const std::int64_t otherAfterCut = other.dataVersion();
            // The empty log is within the limit, so this second try returns true without moving
            // anyone's version.
            EXPECT_TRUE(writer.cutLongLog());
            EXPECT_EQ(other.dataVersion(), otherAfterCut);
            ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(1)"));
            EXPECT_EQ(rowCount(other, "t"), 1501);
        }
    }
}

// The connection that a cut on another connection passes by overlooks the
// move of its data version that the cut made, but only where nobody read
// the version between the cut and the look: that reader has taken the move
// for a change, and taking it back would make it a second one. A real
// commit afterwards still moves the version.
TEST(DatabaseTest, AMoveThatACutMadeIsOverlookedOnlyWhereNobodyReadItYet)
{
    for (const bool readInBetween : {false, true}) {
        SCOPED_TRACE(readInBetween ? "read between the cut and the look" : "nobody read it");
        test::TempFolder folder;
        const std::string path = folder.file("log.db");
        Database library;
        Database cutter;
        Database writer;
        ASSERT_TRUE(library.open(path, {}));
        ASSERT_TRUE(cutter.open(path, {}));
        ASSERT_TRUE(writer.open(path, {}));
        ASSERT_TRUE(cutter.exec("PRAGMA journal_size_limit=1048576"));
        ASSERT_TRUE(writer.exec("CREATE TABLE t(x)"));
        writer.deferCheckpoints(100000);
        fillLog(writer);
        ASSERT_EQ(cutter.checkpoint(), Database::LogCopy::Whole);

        // `seen` is read before the cut, as the last version that this connection took for a
        // change.
        const std::int64_t seen = library.dataVersion();
        ASSERT_TRUE(cutter.cutLongLog());
        ASSERT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
        const std::int64_t readMeanwhile = readInBetween ? library.dataVersion() : seen;
        // Asks the connection to treat as no change any move since `seen` that nobody has read
        // yet.
        library.overlookMovesSince(seen);
        const std::int64_t afterCut = library.dataVersion();
        if (readInBetween) {
            EXPECT_NE(readMeanwhile, seen) << "the cut reads as a commit";
            // Once the moved version was read, it stays: going back to `seen` would make the next
            // look report a second change.
            EXPECT_EQ(afterCut, readMeanwhile);
        } else {
            // Nobody read the cut's move, so the version reads as `seen` again, as though no cut
            // had happened.
            EXPECT_EQ(afterCut, seen);
        }
        EXPECT_EQ(library.dataVersion(), afterCut);

        ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(1)"));
        // The overlooking covers only the cut; a real commit afterwards moves the version as
        // usual.
        EXPECT_NE(library.dataVersion(), afterCut);
        EXPECT_EQ(rowCount(library, "t"), 1501);
    }
}

TEST(DatabaseTest, DeferredCheckpointsStillHappenAtTheInlineMark)
{
    test::TempFolder folder;
    Database writer;
    ASSERT_TRUE(writer.open(folder.file("log.db"), {}));
    ASSERT_TRUE(writer.exec("CREATE TABLE t(x)"));
    // A mark of 2,000 frames. One fill of about 1,500 stays below it, and two fills pass it.
    writer.deferCheckpoints(2000);

    fillLog(writer);
    ASSERT_LT(writer.logFrames(), 2000);
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(1)"));
    fillLog(writer);
    // The second fill's commit took the log past the mark, so the writer copies the log itself at
    // that commit, and the next commit restarts it.
    ASSERT_GE(writer.logFrames(), 2000);
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES(2)"));
    EXPECT_LT(writer.logFrames(), 10) << "the commit past the mark copied the log itself";
}

// Returns "<error>" when the call cannot run and "<null>" for an SQL NULL, so both stay apart from
// any text result.
std::string callNorm(Database& db, const char* argument)
{
    Statement call = db.prepare(std::string("SELECT tesk_test(") + argument + ")");
    if (!call.step())
        return "<error>";
    return call.isNull(0) ? "<null>" : call.text(0);
}

TEST(ScalarFunctionTest, ReceivesTextAndPassesNullThrough)
{
    Database db = openMemoryDatabase();
    // The function receives its argument as text: numbers as their text form and a blob as its raw
    // bytes. An SQL NULL comes back NULL.
    ASSERT_TRUE(db.createScalarFunction(
        "tesk_test", [](std::string_view text) { return "[" + std::string(text) + "]"; }, true));

    const std::vector<std::pair<const char*, std::string>> cases{
        {"NULL", "<null>"},
        {"42", "[42]"},
        {"-1.5", "[-1.5]"},
        {"'Ab c'", "[Ab c]"},
        {"''", "[]"},
        {"x'4142'", "[AB]"},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(callNorm(db, argument), expected) << argument;

    // Two arguments do not match a one-argument function.
    EXPECT_FALSE(db.prepare("SELECT tesk_test(1, 2)").ok());
}

TEST(ScalarFunctionTest, DeterministicFlagAllowsUseInAnIndex)
{
    Database db = openMemoryDatabase();
    const auto identity = [](std::string_view text) { return std::string(text); };
    ASSERT_TRUE(db.createScalarFunction("det_fn", identity, true));
    ASSERT_TRUE(db.createScalarFunction("plain_fn", identity, false));
    ASSERT_TRUE(db.exec("CREATE TABLE t(x)"));
    EXPECT_TRUE(db.exec("CREATE INDEX t_det ON t(det_fn(x))"));
    // SQLite allows only deterministic functions in index expressions, so the function registered
    // as not deterministic is refused.
    EXPECT_FALSE(db.exec("CREATE INDEX t_plain ON t(plain_fn(x))"));
}

TEST(ScalarFunctionTest, ThrowingFunctionBecomesAnSqlError)
{
    Database db = openMemoryDatabase();
    // The exception must not cross into SQLite's C code. It becomes an SQL error, so the step
    // fails and the statement stays failed.
    ASSERT_TRUE(db.createScalarFunction(
        "tesk_test", [](std::string_view) -> std::string { throw std::runtime_error("boom"); }, true));
    Statement call = db.prepare("SELECT tesk_test('a')");
    EXPECT_FALSE(call.step());
    EXPECT_FALSE(call.ok());
}

TEST(ScalarFunctionTest, RefusedRegistrationReturnsFalse)
{
    Database db = openMemoryDatabase();
    // SQLite refuses names longer than 255 bytes; the function object must be
    // released exactly once (LeakSanitizer and ASan check both ways).
    const std::string tooLong(300, 'f');
    EXPECT_FALSE(db.createScalarFunction(tooLong, [](std::string_view) { return std::string(); }, true));
}

} // namespace
} // namespace tesk::db
