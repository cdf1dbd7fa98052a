#include "core/SharedLibrary.h"

#include "core/DebugLog.h"

#include <dlfcn.h>

SharedLibrary::SharedLibrary(std::initializer_list<const char *> fileNames)
{
    for (const char *name : fileNames) {
        if (m_count < int(std::size(m_names)))
            m_names[m_count++] = name;
    }
}

bool SharedLibrary::open()
{
    std::call_once(m_once, [this] {
        QString reasons;
        for (int i = 0; i < m_count && !m_handle; ++i) {
            // Local binding: the library's names do not take part in resolving anyone
            // else's, so a copy that a toolkit plug-in maps for itself stays separate.
            m_handle = dlopen(m_names[i], RTLD_NOW | RTLD_LOCAL);
            if (!m_handle) {
                const char *why = dlerror();
                if (!reasons.isEmpty())
                    reasons += "; ";
                reasons += QString::fromLocal8Bit(why ? why : m_names[i]);
            }
        }
        if (!m_handle) {
            m_error = QString("cannot load %1 (%2)").arg(name(), reasons);
            debugLog("SharedLibrary: " + m_error);
        }
    });
    return m_handle != nullptr;
}

void *SharedLibrary::symbol(const char *name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

QString SharedLibrary::name() const
{
    return m_count > 0 ? QString::fromLatin1(m_names[0]) : QString();
}
