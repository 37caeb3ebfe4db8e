#pragma once
// Another running copy of the program, as the store sees it: a connection of its own, on a
// thread of its own, that takes a lock with `lockSql` ("BEGIN IMMEDIATE;" to write, a read
// inside BEGIN to read), holds it for `holdMs` and commits. Made, it has the lock; gone, it has
// let go of it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

class OtherStoreCopy {
public:
    OtherStoreCopy(const QString &storeFile, const QByteArray &lockSql, int holdMs)
        : m_thread([this, file = QFile::encodeName(storeFile), lockSql, holdMs] {
              sqlite3 *db = nullptr;
              sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
              sqlite3_exec(db, lockSql.constData(), nullptr, nullptr, nullptr);
              m_locked.set_value();
              std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
              sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
              sqlite3_close(db);
          }) {
        m_locked.get_future().wait();
    }
    ~OtherStoreCopy() { m_thread.join(); }
    OtherStoreCopy(const OtherStoreCopy &) = delete;
    OtherStoreCopy &operator=(const OtherStoreCopy &) = delete;

private:
    std::promise<void> m_locked; // made before the thread that sets it
    std::thread m_thread;
};
