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
