#pragma once
// A filesystem of a few kilobytes for one test: a real tmpfs, so a save finds the disk full the
// way it would on a real one (a write that takes part of its bytes, then ENOSPC). Mounting
// needs root and a mount namespace of the test's own, which tests/netlab/lab.sh gives; anywhere
// else nothing is mounted and the test skips.

#include "tests/netlab/labhosts.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

class SmallFilesystem {
public:
    explicit SmallFilesystem(qint64 bytes) {
        if (!lab::Active() || geteuid() != 0 || !m_dir.isValid())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=755";
        m_mounted = ::mount("zolping-small", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                            MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallFilesystem() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
