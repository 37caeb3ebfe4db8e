#include "store/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>

namespace {

// Marks a SQLite file as ours ("ZolP"), so that another program's database is never taken for
// a store and written into.
constexpr int ourApplicationId = 0x5A6F6C50;
constexpr int schemaVersion = 1;
// A power-safe commit that leaves more than this in the log (an import of thousands of hosts)
// has it folded on a thread of its own: copying it into the file would freeze the window for
// milliseconds. Smaller ones are folded at once, as the commit returns.
constexpr qint64 foldAsideLogBytes = 1024 * 1024;
// A second running copy waits this long for the first one's lock before giving up.
constexpr int busyTimeoutMs = 5000;
// Folding the log into the file waits at most this long for another copy's read to end. A
// read takes milliseconds; when one lasts longer, folding is left to a later write or close.
constexpr int foldWaitMs = 500;
// How often a writer tries again for a lock SQLite does not wait for by itself.
constexpr int lockRetryMs = 10;

// Durability: the file is in write-ahead-log mode. A commit appends to the log beside the file
// and an interrupted one is ignored by the next opener. A power-safe commit (a favourite) syncs
// the log before it returns: one wait for the disk, where the rollback journal took several. A
// process-safe commit (the window's place, saved on every resize) does not wait at all: the
// log is written before the commit returns, so the kernel holds it even when we are killed the
// next moment; only a power cut can take it back. Checkpoints (copying the log into the file)
// always sync, so they never put an earlier power-safe commit at risk.
//
// The file alone must hold the whole store whenever no copy of the program runs: users back it
// up and copy it to other machines without the log. So after each power-safe commit (rare: a
// favourite) and when the connection closes (at exit), the log is folded into the file and
// emptied (a TRUNCATE checkpoint); after a large one, on a thread of its own, which closing
// waits for. The window's place stays in the log until then: folding it
// on every mouse movement would wait for the disk each time. The file stays open between
// operations (opening it maps and rebuilds the log's index). The log and its index ("-wal" and
// "-shm") stay beside the file, the log empty: a store in this mode cannot be opened without
// them, so a folder made read-only later can still be read.
//
// Names and data are stored as BLOBs of the QString's UTF-16 code units: SQLite's text path
// drops a leading byte order mark and rewrites lone surrogates, and the store keeps any text
// exactly. The file's text encoding is UTF-16le so that CAST(name AS TEXT) reads them back in
// the sqlite3 shell when someone needs to look inside.
const char *const createSchemaSql = R"sql(
CREATE TABLE reg_keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER REFERENCES reg_keys(id),
    name BLOB NOT NULL,
    path_fold BLOB NOT NULL UNIQUE);
CREATE INDEX reg_keys_parent ON reg_keys(parent);
CREATE TABLE reg_values(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL REFERENCES reg_keys(id),
    name BLOB NOT NULL,
    name_fold BLOB NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, name_fold));
INSERT INTO reg_keys(parent, name, path_fold) VALUES(NULL, x'', x'');
PRAGMA application_id = 1517251664;
PRAGMA user_version = 1;
)sql";
static_assert(ourApplicationId == 1517251664 && schemaVersion == 1, "keep createSchemaSql in step");

// Both delete the key and all the keys below it.
const char *const deleteSubtreeValuesSql =
    "WITH RECURSIVE subtree(id) AS (SELECT ?1 UNION ALL"
    " SELECT k.id FROM reg_keys k JOIN subtree s ON k.parent = s.id)"
    " DELETE FROM reg_values WHERE key IN (SELECT id FROM subtree)";
const char *const deleteSubtreeKeysSql =
    "WITH RECURSIVE subtree(id) AS (SELECT ?1 UNION ALL"
    " SELECT k.id FROM reg_keys k JOIN subtree s ON k.parent = s.id)"
    " DELETE FROM reg_keys WHERE id IN (SELECT id FROM subtree)";

const char *const readAction = "read";
const char *const writeAction = "write to";

QString displayPath(const QString &path) {
    return QDir::toNativeSeparators(path);
}

QString errorText(const char *action, const QString &filePath, const QString &cause) {
    return QStringLiteral("Cannot %1 the store file \"%2\": %3.")
        .arg(QLatin1String(action), displayPath(filePath), cause);
}

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// SQLite does not always keep the errno of a failure (a rollback may clear it).
QString withErrno(const QString &cause, int systemErrno) {
    return systemErrno != 0 ? cause + QStringLiteral(": ") + systemErrorText(systemErrno) : cause;
}

// Why nothing can be made in the file's folder (EACCES, EROFS...), or 0 when it can.
int folderRefusal(const QString &filePath) {
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Why the store's log files cannot be made beside a readable store file, or 0 when they are
// there or could be made.
int logRefused(const QString &filePath) {
    if (QFileInfo::exists(filePath + QStringLiteral("-wal")) &&
        QFileInfo::exists(filePath + QStringLiteral("-shm")))
        return 0;
    if (::faccessat(AT_FDCWD, QFile::encodeName(filePath).constData(), R_OK, AT_EACCESS) != 0)
        return 0; // the file itself is the trouble
    return folderRefusal(filePath);
}

// SQLite keeps a store in write-ahead-log mode only with its log files beside it, and makes
// them on opening when they are missing (a copied or restored file): in a folder that cannot
// be written, the store can then be neither read nor written.
QString readOnlyFolderText(const QString &filePath, int error) {
    return QStringLiteral("its folder \"%1\" %2, and the store needs to make its log files "
                          "\"%3-wal\" and \"%3-shm\" beside the file: make the folder writable")
        .arg(displayPath(QFileInfo(filePath).absolutePath()),
             error == EROFS ? QStringLiteral("is on a read-only file system")
                            : QStringLiteral("is read-only"),
             QFileInfo(filePath).fileName());
}

QString causeText(int rc, int systemErrno, const QString &filePath, const char *sqliteMessage) {
    const QString left = QStringLiteral("; it was left as it is (move it away to start afresh)");
    switch (rc) {
    case SQLITE_READONLY_DIRECTORY:
        return readOnlyFolderText(filePath, folderRefusal(filePath));
    case SQLITE_READONLY_ROLLBACK:
    case SQLITE_READONLY_RECOVERY:
        return QStringLiteral("the file is read-only and holds an interrupted write that must be "
                              "rolled back first");
    }
    switch (rc & 0xff) {
    case SQLITE_READONLY:
        return QStringLiteral("the file is read-only");
    case SQLITE_CANTOPEN:
        // SQLite words a log it could not make as a store that cannot be opened, with the errno
        // of its last try (ENOENT on a read-only file system).
        if (const int error = logRefused(filePath))
            return readOnlyFolderText(filePath, error);
        [[fallthrough]];
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return withErrno(QStringLiteral("the file cannot be opened"), systemErrno);
    case SQLITE_NOTADB:
        return QStringLiteral("the file is not a Zol Ping store") + left;
    case SQLITE_CORRUPT:
        return QStringLiteral("the file is damaged") + left;
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_IOERR:
        if (systemErrno == ENOSPC)
            return QStringLiteral("the disk is full");
        if (systemErrno == EDQUOT)
            return QStringLiteral("the disk quota is used up");
        switch (rc) {
        case SQLITE_IOERR_WRITE:
            return withErrno(QStringLiteral("writing to the disk failed"), systemErrno);
        case SQLITE_IOERR_FSYNC:
        case SQLITE_IOERR_DIR_FSYNC:
            return withErrno(QStringLiteral("the disk did not confirm a write"), systemErrno);
        case SQLITE_IOERR_READ:
        case SQLITE_IOERR_SHORT_READ:
            return withErrno(QStringLiteral("reading from the disk failed"), systemErrno);
        }
        return withErrno(QStringLiteral("input/output error"), systemErrno);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("another running copy of the program kept it locked for more than "
                              "%1 seconds")
            .arg(busyTimeoutMs / 1000);
    case SQLITE_NOMEM:
        return QStringLiteral("out of memory");
    case SQLITE_TOOBIG:
        return QStringLiteral("the text is too long to be stored");
    }
    return QString::fromUtf8(sqliteMessage);
}

QString fold(const QString &name) {
    return name.toCaseFolded();
}

QString foldPath(const QStringList &path) {
    QStringList folded;
    folded.reserve(path.size());
    for (const QString &name : path)
        folded.append(fold(name));
    return folded.join(u'\\');
}

QStringList parseKey(const QString &key, const QString &filePath) {
    QStringList path = key.split(u'\\');
    if (path.front().isEmpty())
        path.removeFirst();
    if (!path.isEmpty() && path.back().isEmpty())
        path.removeLast();
    for (const QString &name : std::as_const(path)) {
        if (name.isEmpty())
            throw RegistryError(
                QStringLiteral("Invalid key \"%1\" for the store file \"%2\": a key name between "
                               "two backslashes is empty.")
                    .arg(key, displayPath(filePath)));
    }
    return path;
}

// Looks at the file's header before SQLite does. SQLite takes a log beside the file for part of
// it, whatever the file holds now, and would write the two together at the next checkpoint: a
// store replaced by something else must be refused before that can happen.
bool mayBeAStore(const QString &filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return true; // SQLite's open says why
    const QByteArray header = file.read(100);
    if (header.isEmpty())
        return true; // an empty file: a store that has not been written yet
    const QByteArray magic("SQLite format 3", 16); // with its terminating zero
    if (header.size() < 100 || !header.startsWith(magic))
        return false;
    const quint32 applicationId = qFromBigEndian<quint32>(header.constData() + 68);
    // Zero in a store whose first commit is still in the log.
    return applicationId == 0 || applicationId == quint32(ourApplicationId);
}

// Makes `folder` with whichever of its parents are missing, each private to the user (0700) as
// the XDG base directory rules ask of the folders a program makes (~/.config among them).
// Folders that exist keep their modes.
bool makePrivateFolder(const QString &folder) {
    QStringList missing;
    for (QString path = QDir::cleanPath(folder); !QFileInfo::exists(path);) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString &path : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(folder).isDir();
}

struct ConnectionCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};

} // namespace

// One open connection to the store file.
class RegistryDb {
public:
    RegistryDb(const QString &filePath, sqlite3 *db)
        : m_filePath(filePath), m_nativePath(QFile::encodeName(filePath)), m_db(db) {}
    // Closing folds the log into the file, unless the path leads elsewhere now: the log files
    // are found by name, and those beside a store put in our file's place are that store's.
    ~RegistryDb() {
        waitForFold();
        if (isAtItsPath())
            foldLog();
    }
    RegistryDb(const RegistryDb &) = delete;
    RegistryDb &operator=(const RegistryDb &) = delete;

    // The file must exist unless `create` is set. Throws when it cannot be opened or is not a
    // store; never writes to a file that is not one. `action` words the errors.
    static std::unique_ptr<RegistryDb> open(const QString &filePath, bool create,
                                            const char *action);

    sqlite3 *handle() const { return m_db.get(); }

    // The file this connection has open, as found at its path once opened.
    void setIdentity(const struct stat &info) {
        m_device = info.st_dev;
        m_inode = info.st_ino;
    }
    bool isFile(const struct stat &info) const {
        return m_inode != 0 && info.st_dev == m_device && info.st_ino == m_inode;
    }
    bool isAtItsPath() const {
        struct stat info {};
        return ::stat(m_nativePath.constData(), &info) == 0 && isFile(info) &&
               mayBeAStore(m_filePath);
    }

    // Copies the log into the file and empties it, so that the file alone holds the store.
    // Never fails: see foldLog() below.
    void foldLog() noexcept;
    // foldLog() on a thread of its own, through a connection of its own; one at a time.
    void foldAside() noexcept;
    // Until the fold started by foldAside() has ended.
    void waitForFold() noexcept {
        if (m_folding.joinable())
            m_folding.join();
    }

    [[noreturn]] void fail(const char *action, int rc) const {
        throw RegistryError(errorText(action, m_filePath,
                                      causeText(rc, sqlite3_system_errno(m_db.get()), m_filePath,
                                                sqlite3_errmsg(m_db.get()))));
    }

    // Fixed SQL only; everything that comes from outside goes through Statement's binds.
    void exec(const char *sql, const char *action) const {
        const int rc = sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(action, rc);
    }

    // Only a "yes" is remembered: another running copy may create the store at any time.
    bool hasSchema(const char *action);
    // Inside a write transaction: creates the tables of a new store.
    void ensureSchema();
    // The schema may have been rolled back with a failed transaction: look again next time.
    void forgetSchema() { m_hasSchema = false; }

    // A deferred BEGIN: the snapshot is taken at the first read.
    void beginRead() { exec("BEGIN", readAction); }
    // A read has nothing to commit; whatever ends it is fine.
    void endRead() {
        if (!sqlite3_get_autocommit(handle()))
            sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // BEGIN IMMEDIATE takes the write lock up front, so a second writer waits in the busy
    // handler instead of failing on a lock upgrade.
    void beginWrite(Durability durability);
    // A power-safe commit is folded into the file: favourites must be in the file itself.
    void commitWrite() {
        exec("COMMIT", writeAction);
        if (m_durability != Durability::PowerSafe)
            return;
        waitForFold(); // a fold still running would keep this one from emptying the log
        if (logBytes() > foldAsideLogBytes)
            foldAside();
        else
            foldLog();
    }
    void rollbackWrite() {
        if (!sqlite3_get_autocommit(handle()))
            sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        forgetSchema();
    }

    // Prepared once per connection: preparing costs more than running these small queries.
    sqlite3_stmt *prepared(const char *sql, const char *action);

    std::optional<qint64> findKey(const QStringList &path, const char *action);
    // Inside a write transaction: the key's id, creating it and its parents as needed.
    qint64 ensureKey(const QStringList &path);

private:
    // The size of the log beside the file.
    qint64 logBytes() const {
        struct stat info {};
        return ::stat((m_nativePath + "-wal").constData(), &info) == 0 ? info.st_size : 0;
    }
    // Reads the file's header: tells a new store from ours and from anything else.
    void checkStore(const char *action);
    // Turns a store of the rollback-journal days (or a new one) to write-ahead logging; done
    // on the first write, so reading never changes the file.
    void useWriteAheadLog();

    QString m_filePath;
    QByteArray m_nativePath;
    dev_t m_device = 0;
    ino_t m_inode = 0; // 0 until opened as a store: a file that is not one is never folded into
    std::unique_ptr<sqlite3, ConnectionCloser> m_db;
    bool m_hasSchema = false;
    bool m_walChecked = false;
    Durability m_durability = Durability::PowerSafe; // as set when opened
    // Declared after m_db, so they are finalized before it closes.
    std::unordered_map<const char *, std::unique_ptr<sqlite3_stmt, StatementFinalizer>>
        m_statements;
    std::thread m_folding; // foldAside()'s
};

namespace {

// One run of a prepared statement. Resetting it at the end also ends its read, which would
// otherwise keep other copies of the program from writing.
class Statement {
public:
    Statement(RegistryDb &db, const char *sql, const char *action)
        : m_db(db), m_action(action), m_stmt(db.prepared(sql, action)) {
        Q_ASSERT(!sqlite3_stmt_busy(m_stmt));
    }
    ~Statement() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const QString &text) {
        return bindText(index, text, SQLITE_TRANSIENT);
    }
    // Without a copy: `text` must outlive this Statement (not a temporary). For the batches.
    Statement &bindKept(int index, const QString &text) {
        return bindText(index, text, SQLITE_STATIC);
    }

    Statement &bind(int index, qint64 value) {
        const int rc = sqlite3_bind_int64(m_stmt, index, value);
        if (rc != SQLITE_OK)
            m_db.fail(m_action, rc);
        return *this;
    }

    // True while there is a row to read.
    bool next() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_db.fail(m_action, rc);
        return false;
    }

    QString text(int column) const {
        const void *data = sqlite3_column_blob(m_stmt, column);
        const int bytes = sqlite3_column_bytes(m_stmt, column);
        if (data == nullptr) {
            if (sqlite3_errcode(m_db.handle()) == SQLITE_NOMEM)
                m_db.fail(m_action, SQLITE_NOMEM);
            return QString();
        }
        // Copied bytewise: a blob inside a page need not be aligned for char16_t.
        QString text(bytes / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
        std::memcpy(text.data(), data, size_t(text.size()) * sizeof(char16_t));
        return text;
    }

    // The column's bytes as stored, valid until the next step: for comparing without a copy.
    QByteArrayView bytes(int column) const {
        const void *data = sqlite3_column_blob(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        if (data == nullptr) {
            if (sqlite3_errcode(m_db.handle()) == SQLITE_NOMEM)
                m_db.fail(m_action, SQLITE_NOMEM);
            return {};
        }
        return QByteArrayView(static_cast<const char *>(data), size);
    }

    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    Statement &bindText(int index, const QString &text, sqlite3_destructor_type lifetime) {
        const qsizetype bytes = text.size() * qsizetype(sizeof(char16_t));
        const int rc = bytes == 0 ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                                  : sqlite3_bind_blob64(m_stmt, index, text.utf16(),
                                                        sqlite3_uint64(bytes), lifetime);
        if (rc != SQLITE_OK)
            m_db.fail(m_action, rc);
        return *this;
    }

    const RegistryDb &m_db;
    const char *m_action;
    sqlite3_stmt *m_stmt;
};

// A write of its own, outside any Registry::WriteTransaction. Rolls back unless committed.
class OwnWrite {
public:
    OwnWrite(RegistryDb &db, Durability durability) : m_db(db) { m_db.beginWrite(durability); }
    ~OwnWrite() {
        if (!m_committed)
            m_db.rollbackWrite();
    }
    OwnWrite(const OwnWrite &) = delete;
    OwnWrite &operator=(const OwnWrite &) = delete;

    void commit() {
        m_db.commitWrite();
        m_committed = true;
    }

private:
    RegistryDb &m_db;
    bool m_committed = false;
};

} // namespace

sqlite3_stmt *RegistryDb::prepared(const char *sql, const char *action) {
    auto &statement = m_statements[sql];
    if (!statement) {
        sqlite3_stmt *stmt = nullptr;
        const int rc =
            sqlite3_prepare_v3(handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        statement.reset(stmt);
        if (rc != SQLITE_OK) {
            m_statements.erase(sql);
            fail(action, rc);
        }
    }
    return statement.get();
}

std::unique_ptr<RegistryDb> RegistryDb::open(const QString &filePath, bool create,
                                             const char *action) {
    if (!mayBeAStore(filePath))
        throw RegistryError(errorText(action, filePath, causeText(SQLITE_NOTADB, 0, filePath, "")));
    sqlite3 *raw = nullptr;
    // READWRITE falls back to read-only for a file we may not write: it can still be read, and
    // a write then fails with a clear "read-only".
    // NOMUTEX: a connection is used by one thread only (openFiles is per thread), so SQLite
    // need not lock it around every call; a load or an import makes tens of thousands.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(filePath).constData(), &raw, flags, nullptr);
    auto db = std::make_unique<RegistryDb>(filePath, raw);
    if (raw == nullptr)
        throw RegistryError(errorText(action, filePath, causeText(SQLITE_NOMEM, 0, filePath, "")));
    sqlite3_extended_result_codes(raw, 1);
    if (rc != SQLITE_OK && create && (rc & 0xff) == SQLITE_CANTOPEN)
        throw RegistryError(
            errorText(action, filePath,
                      withErrno(QStringLiteral("its folder does not let it be made"),
                                sqlite3_system_errno(raw))));
    if (rc != SQLITE_OK)
        db->fail(action, rc);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db->exec("PRAGMA synchronous = FULL", action);
    db->checkStore(action);
    return db;
}

void RegistryDb::checkStore(const char *action) {
    Statement check(*this,
                    "SELECT (SELECT count(*) FROM sqlite_master), application_id, user_version "
                    "FROM pragma_application_id, pragma_user_version",
                    action);
    check.next();
    const qint64 objects = check.integer(0);
    const qint64 applicationId = check.integer(1);
    const qint64 version = check.integer(2);
    if (applicationId == ourApplicationId) {
        if (version > schemaVersion)
            throw RegistryError(
                errorText(action, m_filePath,
                          QStringLiteral("the store was written by a newer version of Zol Ping")));
        m_hasSchema = objects > 0;
    } else if (applicationId == 0 && objects == 0) {
        m_hasSchema = false; // an empty file: a store that has not been written yet
    } else {
        fail(action, SQLITE_NOTADB);
    }
}

void RegistryDb::useWriteAheadLog() {
    if (m_walChecked)
        return;
    // Outside any transaction, after checkStore: never on another program's file. A file
    // that cannot take it (read-only) stays as it is, and the write reports why.
    // The switch needs the file to itself for a moment. While another copy is in the middle of
    // a write, SQLite gives up at once instead of waiting (its busy wait could deadlock there),
    // so wait here as for any other lock: the other copy's write ends soon.
    for (int waitedMs = 0;; waitedMs += lockRetryMs) {
        const int rc =
            sqlite3_exec(handle(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            break;
        if ((rc & 0xff) != SQLITE_BUSY || waitedMs >= busyTimeoutMs)
            fail(writeAction, rc);
        std::this_thread::sleep_for(std::chrono::milliseconds(lockRetryMs));
    }
    m_walChecked = true;
}

void RegistryDb::foldLog() noexcept {
    sqlite3 *db = handle();
    if (!sqlite3_get_autocommit(db))
        return; // a transaction of ours is open: the log cannot be emptied under it
    // A write whose commit returned has succeeded, whatever happens here: its commit is in the
    // log (synced when power-safe), where every opener of the file finds it. So a fold that
    // cannot finish (another copy is reading, the disk is full, the file was made read-only) is
    // not reported: what it left in the log is folded by the next power-safe write or by the
    // last copy to close. Reporting it would tell the user that a saved favourite was lost.
    // TRUNCATE waits for other copies' readers, which we keep short: foldWaitMs, not the
    // writers' busyTimeoutMs. A rollback-journal store (read, not yet written) has no log and
    // is left as it is.
    sqlite3_busy_timeout(db, foldWaitMs);
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, busyTimeoutMs);
}

void RegistryDb::foldAside() noexcept {
    // The commit is in the log already, synced: until the fold ends, every opener of the file
    // finds it there. Writes meanwhile wait for it in the busy handler (the fold holds the
    // write lock while it copies), as they wait for another copy's; closing waits for it.
    const auto fold = [path = m_nativePath, device = m_device, inode = m_inode] {
        struct stat info {};
        if (inode == 0 || ::stat(path.constData(), &info) != 0 || info.st_dev != device ||
            info.st_ino != inode || !mayBeAStore(QFile::decodeName(path)))
            return; // another file in our place now: its log is not ours to fold
        sqlite3 *raw = nullptr;
        if (sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK) {
            sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_busy_timeout(raw, foldWaitMs);
            sqlite3_exec(raw, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
            sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
        sqlite3_close_v2(raw);
    };
    try {
        m_folding = std::thread(fold);
    } catch (...) {
        foldLog(); // no thread to be had: folded here, as a small commit is
    }
}

void RegistryDb::beginWrite(Durability durability) {
    useWriteAheadLog();
    // Set per transaction: it decides whether this commit waits for the disk.
    if (durability != m_durability) {
        exec(durability == Durability::PowerSafe ? "PRAGMA synchronous = FULL"
                                                 : "PRAGMA synchronous = NORMAL",
             writeAction);
        m_durability = durability;
    }
    exec("BEGIN IMMEDIATE", writeAction);
}

bool RegistryDb::hasSchema(const char *action) {
    if (!m_hasSchema)
        checkStore(action);
    return m_hasSchema;
}

void RegistryDb::ensureSchema() {
    // Looks again inside the transaction: another copy may have created the store meanwhile.
    forgetSchema();
    if (hasSchema(writeAction))
        return;
    exec("PRAGMA encoding = 'UTF-16le'", writeAction);
    exec(createSchemaSql, writeAction);
    m_hasSchema = true;
}

std::optional<qint64> RegistryDb::findKey(const QStringList &path, const char *action) {
    if (!hasSchema(action))
        return std::nullopt;
    Statement find(*this, "SELECT id FROM reg_keys WHERE path_fold = ?1", action);
    find.bind(1, foldPath(path));
    if (!find.next())
        return std::nullopt;
    return find.integer(0);
}

qint64 RegistryDb::ensureKey(const QStringList &path) {
    if (const auto id = findKey(path, writeAction))
        return *id;
    qint64 parent = *findKey({}, writeAction);
    for (qsizetype depth = 1; depth <= path.size(); ++depth) {
        const QStringList prefix = path.first(depth);
        if (const auto id = findKey(prefix, writeAction)) {
            parent = *id;
            continue;
        }
        Statement insert(*this, "INSERT INTO reg_keys(parent, name, path_fold) VALUES(?1, ?2, ?3)",
                         writeAction);
        insert.bind(1, parent).bind(2, prefix.back()).bind(3, foldPath(prefix)).next();
        parent = sqlite3_last_insert_rowid(handle());
    }
    return parent;
}

namespace {

// Per thread: a connection belongs to the thread that uses it. Destroyed when the thread ends
// (for the main thread: when the program returns from main), which closes and folds the files.
thread_local QHash<QString, std::shared_ptr<RegistryDb>> openFiles;

} // namespace

Registry::Registry(const QString &filePath) : m_filePath(filePath) {}

Registry::~Registry() {
    // The connection outlives us: leave no transaction open on it, whatever happened.
    if (m_db && !sqlite3_get_autocommit(m_db->handle()))
        m_db->rollbackWrite();
}

void Registry::closeFiles() {
    openFiles.clear();
}

const char *Registry::action(Access asked) const {
    return m_writing || asked == Access::Write ? writeAction : readAction;
}

RegistryDb *Registry::database(Access asked, bool create) const {
    if (m_db)
        return m_db.get();
    const QByteArray nativePath = QFile::encodeName(m_filePath);
    struct stat info {};
    if (::stat(nativePath.constData(), &info) != 0) {
        const int error = errno;
        if (error != ENOENT)
            throw RegistryError(errorText(
                action(asked), m_filePath,
                QStringLiteral("the file cannot be reached: %1").arg(systemErrorText(error))));
        openFiles.remove(m_filePath); // moved away: a new store starts afresh
        if (!create)
            return nullptr; // not written yet: an empty store
        const QString folder = QFileInfo(m_filePath).absolutePath();
        if (!makePrivateFolder(folder))
            throw RegistryError(errorText(
                writeAction, m_filePath,
                QStringLiteral("its folder \"%1\" cannot be created").arg(displayPath(folder))));
    } else if (const auto open = openFiles.constFind(m_filePath);
               open != openFiles.cend() && (*open)->isFile(info)) {
        m_db = *open;
    }
    if (!m_db) {
        openFiles.remove(m_filePath);
        m_db = RegistryDb::open(m_filePath, create, action(asked));
        if (::stat(nativePath.constData(), &info) == 0) {
            m_db->setIdentity(info);
            openFiles.insert(m_filePath, m_db);
        }
    }
    if (m_readDepth > 0)
        m_db->beginRead();
    return m_db.get();
}

std::optional<qint64> Registry::findKey(const QStringList &path, Access asked) const {
    RegistryDb *db = database(asked);
    if (db == nullptr)
        return std::nullopt;
    return db->findKey(path, action(asked));
}

void Registry::write(const std::function<void(RegistryDb &)> &work, Durability durability) {
    RegistryDb *db = database(Access::Write, true);
    Q_ASSERT(m_readDepth == 0); // a read snapshot cannot take the write lock
    if (!m_writing) {
        OwnWrite own(*db, durability);
        work(*db);
        own.commit();
        return;
    }
    if (!m_writeBegun) {
        db->beginWrite(m_writeDurability);
        m_writeBegun = true;
    }
    work(*db);
}

bool Registry::KeyExists(const QString &key) const {
    const QStringList path = parseKey(key, m_filePath);
    if (path.isEmpty())
        return true; // the root always exists
    return findKey(path, Access::Read).has_value();
}

bool Registry::OpenKey(const QString &key, bool canCreate) {
    const QStringList path = parseKey(key, m_filePath);
    const Access asked = canCreate ? Access::Write : Access::Read;
    if (path.isEmpty() || findKey(path, asked)) {
        m_currentKey = path;
        return true;
    }
    if (!canCreate)
        return false;
    write(
        [&path](RegistryDb &db) {
            db.ensureSchema();
            db.ensureKey(path);
        },
        Durability::PowerSafe);
    m_currentKey = path;
    return true;
}

void Registry::CloseKey() {
    m_currentKey.clear();
}

QStringList Registry::GetValueNames() const {
    const auto key = findKey(m_currentKey, Access::Read);
    if (!key)
        return {};
    Statement list(*m_db, "SELECT name FROM reg_values WHERE key = ?1 ORDER BY id",
                   action(Access::Read));
    list.bind(1, *key);
    QStringList names;
    while (list.next())
        names.append(list.text(0));
    return names;
}

bool Registry::ValueExists(const QString &name) const {
    const auto key = findKey(m_currentKey, Access::Read);
    if (!key)
        return false;
    Statement find(*m_db, "SELECT 1 FROM reg_values WHERE key = ?1 AND name_fold = ?2",
                   action(Access::Read));
    find.bind(1, *key).bind(2, fold(name));
    return find.next();
}

QString Registry::ReadString(const QString &name) const {
    const auto key = findKey(m_currentKey, Access::Read);
    if (!key)
        return QString();
    Statement read(*m_db, "SELECT data FROM reg_values WHERE key = ?1 AND name_fold = ?2",
                   action(Access::Read));
    read.bind(1, *key).bind(2, fold(name));
    return read.next() ? read.text(0) : QString();
}

QList<RegistryValue> Registry::ReadValues() const {
    const auto key = findKey(m_currentKey, Access::Read);
    if (!key)
        return {};
    // "+key": read in the table's own order instead of through the (key, name) index and a
    // sort by id. The store holds few keys beside the two lists, so the walk passes few rows
    // of other keys, and 10,000 values come back in half the time.
    Statement list(*m_db, "SELECT name, data FROM reg_values WHERE +key = ?1 ORDER BY id",
                   action(Access::Read));
    list.bind(1, *key);
    QList<RegistryValue> values;
    while (list.next())
        values.append({list.text(0), list.text(1)});
    return values;
}

void Registry::WriteString(const QString &name, const QString &data) {
    WriteStrings({{name, data}});
}

namespace {

// A batch this large reads its key's values once and compares, instead of looking each value
// up: a list written again (an import of hosts recorded already) then writes nothing. A few
// values into a large key are cheaper looked up one by one.
constexpr qsizetype wholeKeyBatch = 64;

QByteArrayView bytesOf(const QString &text) {
    return QByteArrayView(reinterpret_cast<const char *>(text.utf16()),
                          text.size() * qsizetype(sizeof(char16_t)));
}

// One upsert per value, each finding its row through the (key, name) index.
void writeEach(RegistryDb &db, qint64 key, const QList<RegistryValue> &values) {
    for (const RegistryValue &value : values) {
        const QString folded = fold(value.name);
        // Rewriting keeps the row, and with it the value's place in the enumeration order.
        Statement write(db,
                        "INSERT INTO reg_values(key, name, name_fold, data) "
                        "VALUES(?1, ?2, ?3, ?4) "
                        "ON CONFLICT(key, name_fold) DO UPDATE SET data = excluded.data "
                        "WHERE data IS NOT excluded.data", // the same: nothing to write
                        writeAction);
        write.bind(1, key)
            .bindKept(2, value.name)
            .bindKept(3, folded)
            .bindKept(4, value.data)
            .next();
    }
}

// New values go in this many to a statement: one statement's start and end cost as much as
// a few rows.
constexpr int rowsPerInsert = 64;

// INSERT of rowsPerInsert values: the key is ?1, each value's name, folded name and data the
// next three.
const char *insertManySql() {
    static const QByteArray sql = [] {
        QByteArray text("INSERT INTO reg_values(key, name, name_fold, data) VALUES");
        for (int row = 0; row < rowsPerInsert; ++row)
            text += QByteArray(row == 0 ? "" : ",") + "(?1, ?" + QByteArray::number(2 + 3 * row) +
                    ", ?" + QByteArray::number(3 + 3 * row) + ", ?" +
                    QByteArray::number(4 + 3 * row) + ")";
        return text;
    }();
    return sql.constData();
}

// The key's values read once and only what differs written: a changed value by its row, which
// keeps its place, the new ones at the end, in their order, several to a statement.
void writeAgainstStored(RegistryDb &db, qint64 key, const QList<RegistryValue> &values) {
    // A batch that writes the stored values again in their order (a list imported again) is
    // compared with them as they are read, side by side: nothing copied, folded or looked up.
    // Past the first difference the stored values are kept (names folded, and data, as bytes in
    // one buffer) to be found by name.
    qsizetype inStep = 0;
    QList<qint64> ids;                     // of the stored rows read, the in-step ones first
    QList<qsizetype> changed;              // in-step rows whose data differs
    QList<QByteArrayView> folded, current; // the other rows' folded names and data, as stored
    QByteArray buffer;
    {
        struct Offsets {
            qsizetype folded, data, end;
        };
        QList<Offsets> offsets;
        Statement read(
            db, "SELECT id, name, name_fold, data FROM reg_values WHERE +key = ?1 ORDER BY id",
            writeAction);
        read.bind(1, key);
        while (read.next()) {
            if (offsets.isEmpty() && read.bytes(1) == bytesOf(values.at(inStep).name)) {
                if (read.bytes(3) != bytesOf(values.at(inStep).data))
                    changed.append(inStep);
                ids.append(read.integer(0));
                if (++inStep == values.size())
                    break; // the rest of the stored values are not written to
                continue;
            }
            ids.append(read.integer(0));
            Offsets &at = offsets.emplace_back();
            at.folded = buffer.size();
            buffer.append(read.bytes(2));
            at.data = buffer.size();
            buffer.append(read.bytes(3));
            at.end = buffer.size();
        }
        const QByteArrayView all(buffer);
        folded.reserve(offsets.size());
        current.reserve(inStep + offsets.size());
        for (qsizetype i = 0; i < inStep; ++i)
            current.append(bytesOf(values.at(i).data)); // as the updates below leave them
        for (const Offsets &at : std::as_const(offsets)) {
            folded.append(all.sliced(at.folded, at.data - at.folded));
            current.append(all.sliced(at.data, at.end - at.data));
        }
    }
    const auto update = [&db](qint64 id, const QString &data) {
        Statement write(db, "UPDATE reg_values SET data = ?2 WHERE id = ?1", writeAction);
        write.bind(1, id).bindKept(2, data).next();
    };
    for (const qsizetype row : std::as_const(changed))
        update(ids.at(row), values.at(row).data);
    if (inStep == values.size())
        return;

    // A value new to the key: its first spelling and its last data.
    struct New {
        const QString *name;
        QString folded;
        const QString *data;
    };
    QList<New> added;
    struct Known {
        qsizetype row;      // in `ids` and `current`, or -1 for a value of `added`...
        qsizetype newIndex; // ...this one
    };
    // By folded name; views into `inStepFolded`, `buffer` and `added`'s names, none of which
    // moves its bytes from here on.
    QList<QString> inStepFolded;
    inStepFolded.reserve(inStep);
    QHash<QByteArrayView, Known> known;
    known.reserve(ids.size() + values.size() - inStep);
    for (qsizetype row = 0; row < inStep; ++row) {
        inStepFolded.append(fold(values.at(row).name));
        known.insert(bytesOf(inStepFolded.back()), {row, -1});
    }
    for (qsizetype row = inStep; row < ids.size(); ++row)
        known.insert(folded.at(row - inStep), {row, -1});
    for (qsizetype i = inStep; i < values.size(); ++i) {
        const RegistryValue &value = values.at(i); // `added` points into it
        QString name = fold(value.name);
        const QByteArrayView data = bytesOf(value.data);
        const auto found = known.constFind(bytesOf(name));
        if (found == known.cend()) {
            added.append({&value.name, std::move(name), &value.data});
            known.insert(bytesOf(added.back().folded), {-1, added.size() - 1});
        } else if (found->row < 0) {
            added[found->newIndex].data = &value.data;
        } else if (data != current.at(found->row)) {
            update(ids.at(found->row), value.data);
            current[found->row] = data;
        }
    }
    qsizetype next = 0;
    for (; added.size() - next >= rowsPerInsert; next += rowsPerInsert) {
        Statement insert(db, insertManySql(), writeAction);
        insert.bind(1, key);
        for (int row = 0; row < rowsPerInsert; ++row) {
            const New &value = added.at(next + row);
            insert.bindKept(2 + 3 * row, *value.name)
                .bindKept(3 + 3 * row, value.folded)
                .bindKept(4 + 3 * row, *value.data);
        }
        insert.next();
    }
    for (; next < added.size(); ++next) {
        const New &value = added.at(next);
        Statement insert(db,
                         "INSERT INTO reg_values(key, name, name_fold, data) "
                         "VALUES(?1, ?2, ?3, ?4)",
                         writeAction);
        insert.bind(1, key).bindKept(2, *value.name).bindKept(3, value.folded);
        insert.bindKept(4, *value.data).next();
    }
}

} // namespace

void Registry::WriteStrings(const QList<RegistryValue> &values) {
    if (values.isEmpty())
        return;
    write(
        [&](RegistryDb &db) {
            db.ensureSchema();
            const qint64 key = db.ensureKey(m_currentKey);
            if (values.size() >= wholeKeyBatch)
                writeAgainstStored(db, key, values);
            else
                writeEach(db, key, values);
        },
        Durability::PowerSafe);
}

bool Registry::DeleteKey(const QString &key) {
    const QStringList path = parseKey(key, m_filePath);
    if (path.isEmpty())
        throw RegistryError(
            QStringLiteral("The root key of the store file \"%1\" cannot be deleted.")
                .arg(displayPath(m_filePath)));
    if (!findKey(path, Access::Write))
        return false;
    bool deleted = false;
    write(
        [&](RegistryDb &db) {
            const auto id = db.findKey(path, writeAction);
            if (!id)
                return; // another copy deleted it first
            Statement values(db, deleteSubtreeValuesSql, writeAction);
            values.bind(1, *id).next();
            Statement keys(db, deleteSubtreeKeysSql, writeAction);
            keys.bind(1, *id).next();
            deleted = true;
        },
        Durability::PowerSafe);
    return deleted;
}

Registry::ReadTransaction::ReadTransaction(const Registry &registry) : m_registry(registry) {
    Q_ASSERT(!registry.m_writing);
    if (m_registry.m_readDepth++ == 0 && m_registry.m_db)
        m_registry.m_db->beginRead();
}

Registry::ReadTransaction::~ReadTransaction() {
    if (--m_registry.m_readDepth == 0 && m_registry.m_db)
        m_registry.m_db->endRead();
}

Registry::WriteTransaction::WriteTransaction(Registry &registry, Durability durability)
    : m_registry(registry) {
    Q_ASSERT(!registry.m_writing && registry.m_readDepth == 0);
    m_registry.m_writing = true;
    m_registry.m_writeBegun = false;
    m_registry.m_writeDurability = durability;
}

Registry::WriteTransaction::~WriteTransaction() {
    if (m_registry.m_writeBegun && m_registry.m_db)
        m_registry.m_db->rollbackWrite();
    m_registry.m_writing = false;
    m_registry.m_writeBegun = false;
}

void Registry::WriteTransaction::commit() {
    if (m_registry.m_writeBegun)
        m_registry.m_db->commitWrite();
    m_registry.m_writing = false;
    m_registry.m_writeBegun = false;
}
