#pragma once
// A config folder of the test's own, made afresh for each test function: the store file
// (Store::defaultFilePath()) and the settings in it start out empty there, and the user's own
// config is never touched.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class ConfigFolder {
public:
    // Makes a new empty folder and points XDG_CONFIG_HOME at it; the one before is removed.
    void renew() {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
    }

    QString path() const { return m_dir->path(); }
    QString filePath(const QString &name) const { return m_dir->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
