#pragma once

// Small helpers the store tests share for looking at the store file from outside (the plainer
// ones, for any file, are in tests/support/files.h).

#include "store/registry.h"
#include "tests/support/files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

// SQLite's own check of the whole file, read-only: "ok" when sound.
inline QString integrityCheck(const QString &path) {
    sqlite3 *db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        else
            result = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
    } else {
        result = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_close(db);
    return result;
}

// The store's file with its write-ahead log: what a committed write changes.
inline QByteArray storeBytes(const QString &path) {
    return fileBytes(path) + fileBytes(path + QStringLiteral("-wal"));
}

// Runs fixed SQL on the file with SQLite's defaults, as another program would, once this
// process has let go of the file (a mode change needs the file to itself).
inline bool runSql(const QString &path, const char *sql) {
    Registry::closeFiles();
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                              nullptr) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Copies the log into the file and removes the log (SQLite's default close does that), so the
// file alone holds the store.
inline bool checkpoint(const QString &path) {
    return runSql(path, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// The store's file copied alone into `folder`, without the log beside it, as a backup or a move
// to another machine takes it: the copy holds what the file holds by itself.
inline QString copyFileAlone(const QString &path, const QString &folder) {
    const QString copy = folder + u'/' + QFileInfo(path).fileName();
    return QDir().mkpath(folder) && QFile::copy(path, copy) ? copy : QString();
}

// The store as versions before the write-ahead log left it: one file, rollback journal.
inline bool toRollbackJournal(const QString &path) {
    return runSql(path, "PRAGMA journal_mode = DELETE");
}

// From the file's header: 1 for a rollback journal, 2 for a write-ahead log.
inline int journalFormat(const QString &path) {
    const QByteArray header = fileBytes(path).left(20);
    return header.size() == 20 ? header[18] : 0;
}

// A SQLite file made by someone else, from fixed SQL.
inline bool makeDatabase(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}
