#pragma once

#include <QString>

#include <initializer_list>
#include <mutex>

// A system library opened on first use (dlopen) rather than linked into the program: the
// libraries that only some commands need (signing, TIFF export, zip packages) are then not
// mapped and relocated by every start. Each user keeps one instance for the process's life
// and wraps it in a table of typed functions (see NssLibrary, TiffLibrary, ZipLibrary).
class SharedLibrary
{
public:
    // fileNames: the names to try in order, the library's versioned name first.
    explicit SharedLibrary(std::initializer_list<const char *> fileNames);
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // Opens the library once; later calls return the first call's answer. Thread-safe.
    bool open();
    // The address of a function of the opened library (or of a library it needs), null when
    // it is not there or the library is not open.
    void *symbol(const char *name) const;
    // Why open() failed, or which function was missing, for a message to the user.
    QString error() const { return m_error; }
    void setError(const QString &error) { m_error = error; }
    // The name the library was (or was first tried to be) opened under.
    QString name() const;

private:
    std::once_flag m_once;
    const char *m_names[4] = {};
    int m_count = 0;
    void *m_handle = nullptr;
    QString m_error;
};

// A table of typed functions filled from a library on first use. The accessors of the tables
// (nssLibrary(), tiffLibrary(), zipLibrary()) keep one as a function-local static, built with
// the library's file names and SCRIVET_TABLE_FILLER over the table's list of functions.
template<typename Table> class LoadedTable
{
public:
    // fill(library, table) gives the table's members their functions' addresses once the
    // library is open, and answers whether every one was found.
    template<typename Fill>
    LoadedTable(std::initializer_list<const char *> fileNames, Fill fill)
        : m_library(fileNames)
    {
        m_ok = m_library.open() && fill(m_library, m_table);
    }
    LoadedTable(const LoadedTable &) = delete;
    LoadedTable &operator=(const LoadedTable &) = delete;

    // The table, or null with the reason (no library, a function missing) in error.
    const Table *get(QString *error) const
    {
        if (error)
            *error = m_ok ? QString() : m_library.error();
        return m_ok ? &m_table : nullptr;
    }

private:
    SharedLibrary m_library;
    Table m_table;
    bool m_ok = false;
};

// One step of filling a table of function pointers from a library, for a list written as
// LIST(X) = X(function) X(function) ...: `LIST(SCRIVET_RESOLVE_ONE)` with a SharedLibrary
// `library`, the table `table` (members named after the functions) and `bool ok` (true once
// the library opened) in scope gives each member its function's address; the first one missing
// sets ok to false and names the function in the library's error.
#define SCRIVET_RESOLVE_ONE(function)                                                              \
    if (ok) {                                                                                      \
        table.function = reinterpret_cast<decltype(table.function)>(library.symbol(#function));    \
        if (!table.function) {                                                                     \
            ok = false;                                                                            \
            library.setError(library.name() + ": no function " #function);                         \
        }                                                                                          \
    }

// The fill function of a LoadedTable<Table> whose functions LIST names (see above).
#define SCRIVET_TABLE_FILLER(Table, LIST)                                                          \
    [](SharedLibrary &library, Table &table) {                                                     \
        bool ok = true;                                                                            \
        LIST(SCRIVET_RESOLVE_ONE)                                                                  \
        return ok;                                                                                 \
    }
