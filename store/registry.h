#pragma once

// A small registry of our own: keys in a tree under one root, each holding named string
// values, kept in one SQLite file. Same layout and semantics as the Windows registry as far as
// the program uses it; a Windows port swaps this file (and registry.cpp) for the real thing.

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

// Every failure of the store file. The message names the file and what is wrong with it, so
// the user can act on it.
class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class RegistryDb;

class Registry {
public:
    // A store file that does not exist yet reads as an empty store; the first write creates it
    // (and its folder).
    explicit Registry(const QString &filePath);
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    QString FilePath() const { return m_filePath; }

    // Keys are paths from the root ("SOFTWARE\Microsoft\..."), case-insensitive. A leading
    // backslash is allowed; an empty name between two backslashes is an error.
    bool KeyExists(const QString &key) const;
    // Makes `key` the current key; with `canCreate` a missing key (and its parents) is created.
    bool OpenKey(const QString &key, bool canCreate);
    // Back to the root key, which is current when no key is open.
    void CloseKey();

    // Value names of the current key in the order they were first written. Names compare
    // case-insensitively; a name keeps the spelling of its first write. "" is the default value.
    QStringList GetValueNames() const;
    bool ValueExists(const QString &name) const;
    QString ReadString(const QString &name) const; // empty when missing
    // One transaction, on disk when this returns. Recreates the current key if another copy of
    // the program deleted it meanwhile: the last writer wins.
    void WriteString(const QString &name, const QString &data);

    // Deletes the key with its values and all its subkeys; false when it did not exist.
    bool DeleteKey(const QString &key);

private:
    enum class Access { Read, Write };
    // Null when reading a store that does not exist yet.
    RegistryDb *database(Access access) const;

    QString m_filePath;
    QStringList m_currentKey; // path components; empty for the root
    mutable std::unique_ptr<RegistryDb> m_db;
};
