#pragma once
// Saving a file whole or not at all, for both exports: the ping log and the host list.

#include <QString>

#include <functional>

class QIODevice;

// Writes `path` through a temporary file beside it that replaces the file only when everything
// was written, so a failure leaves the old file (or none) and no temporary file. A symbolic link
// is written through: the file it leads to is replaced, the link stays. But not a link that
// fs.protected_symlinks would stop: another user's link in a sticky folder that everyone may
// write to (/tmp), unless that user owns the folder. Throws std::runtime_error
// "Cannot write <path>: <reason>" when the file cannot be written or `write` throws.
void saveFileAtomically(const QString &path, const std::function<void(QIODevice &)> &write);
