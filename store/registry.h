#pragma once

// A small registry of our own: keys in a tree under one root, each holding named string
// values, kept in one SQLite file. Same layout and semantics as the Windows registry as far as
// the program uses it; a Windows port swaps this file (and registry.cpp) for the real thing.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// Every failure of the store file. The message names the file and what is wrong with it, so
// the user can act on it.
class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class RegistryDb;

// A named value of a key, as read or written in a batch.
struct RegistryValue {
    QString name;
    QString data;
    friend bool operator==(const RegistryValue &, const RegistryValue &) = default;
};

// What a committed write survives.
enum class Durability {
    // The program being killed, a crash of the system, a power cut: on the disk at commit, and
    // in the store file itself, not only in its log, once the commit returns (unless another
    // copy of the program is reading the store just then). A commit that leaves more than a
    // megabyte in the log (an import of thousands of hosts) reaches the file itself a moment
    // later, folded on another thread, and at the latest when the file is closed.
    PowerSafe,
    // The program being killed or crashing; a power cut may take the last of them back. The
    // commit does not wait for the disk; it reaches the store file itself when the file is
    // closed (at the latest when the program ends) or with the next power-safe write.
    ProcessSafe,
};

class Registry {
public:
    // A store file that does not exist yet reads as an empty store; the first write creates it
    // (and its folder). The file stays open between Registry objects, as the Windows registry
    // does: opening it costs more than most operations. Each use checks that the path still
    // leads to the same file, so a store moved away or replaced is opened afresh. Registry
    // objects of one file share its connection: one transaction at a time among them.
    explicit Registry(const QString &filePath);
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    QString filePath() const { return m_filePath; }

    // Closes the files kept open (on this thread), as the end of the program does; the next use
    // opens them again, as a new run of the program would. Each file then holds the whole
    // store by itself, unless another copy of the program is reading it at that moment.
    static void closeFiles();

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
    // One transaction, on disk when this returns (unless inside a WriteTransaction). Recreates
    // the current key if another copy of the program deleted it meanwhile: the last writer wins.
    void WriteString(const QString &name, const QString &data);

    // The current key's values, names and data together, in GetValueNames' order: one read
    // however many there are, where ReadString per name costs one each.
    QList<RegistryValue> ReadValues() const;
    // WriteString for each value in order, in one transaction (the open WriteTransaction's, if
    // any): all of them land or none do. A name met twice keeps its first place and last data.
    void WriteStrings(const QList<RegistryValue> &values);

    // Deletes the key with its values and all its subkeys; false when it did not exist.
    bool DeleteKey(const QString &key);

    // While one lives, every read of the registry sees the store at one moment: a write by
    // another running copy lands wholly before or wholly after them. Reads only.
    class ReadTransaction {
    public:
        explicit ReadTransaction(const Registry &registry);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction &) = delete;
        ReadTransaction &operator=(const ReadTransaction &) = delete;

    private:
        const Registry &m_registry;
    };

    // Gathers the writes made while it lives (key creation by OpenKey included) into one
    // transaction that lands at commit(); dropped uncommitted, none of them land. The write
    // lock is taken at the first write, so reads before it take none and a save that changes
    // nothing writes nothing. Any failure meanwhile, reads included, is reported as a failed
    // write.
    class WriteTransaction {
    public:
        WriteTransaction(Registry &registry, Durability durability);
        ~WriteTransaction();
        WriteTransaction(const WriteTransaction &) = delete;
        WriteTransaction &operator=(const WriteTransaction &) = delete;
        void commit();

    private:
        Registry &m_registry;
    };

private:
    // What the caller is doing, for the wording of errors: inside a WriteTransaction, or on
    // the way to a write, a failure to read is a failure to write.
    enum class Access { Read, Write };
    const char *action(Access asked) const;
    // Null when the store does not exist yet, unless `create` makes it.
    RegistryDb *database(Access asked, bool create = false) const;
    std::optional<qint64> findKey(const QStringList &path, Access asked) const;
    // Runs `work` inside the open WriteTransaction, or else in a transaction of its own.
    void write(const std::function<void(RegistryDb &)> &work, Durability durability);

    QString m_filePath;
    QStringList m_currentKey; // path components; empty for the root
    mutable std::shared_ptr<RegistryDb> m_db;
    mutable int m_readDepth = 0; // open ReadTransactions
    bool m_writing = false;      // a WriteTransaction is open...
    bool m_writeBegun = false;   // ...and has written
    Durability m_writeDurability = Durability::PowerSafe;
};
