/*
 * Moves a set of files into place as a unit: existing targets are first renamed into a side
 * folder, then the new files take their names. A failure in either pass undoes the renames made so
 * far.
 */
#include "core/FileMoves.h"

#include "core/DebugLog.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

bool renameFile(const QString &from, const QString &to)
{
    // rename() does not work across file systems, so sources, targets and the side folder need to
    // share one.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

FileMoveSet::FileMoveSet(const QList<QPair<QString, QString>> &moves, const QString &asideFolder)
    : m_moves(moves)
    , m_asideFolder(asideFolder)
{
}

bool FileMoveSet::moveAll()
{
    bool ok = true;
    for (qsizetype i = 0; ok && i < m_moves.size(); ++i) {
        const QString &target = m_moves.at(i).second;
        const QFileInfo info(target);
        // exists() follows links and is false for a dangling one, so the link itself is tested
        // too.
        if (!info.exists() && !info.isSymLink())
            continue;
        // A folder of the name is never replaced by a file.
        if (info.isDir() && !info.isSymLink()) {
            ok = false;
            break;
        }
        // The index keeps equal file names from different folders apart.
        const QString aside = m_asideFolder + "/aside-" + QString::number(i);
        ok = renameFile(target, aside);
        if (ok)
            m_asides.append({target, aside});
    }
    for (qsizetype i = 0; ok && i < m_moves.size(); ++i) {
        ok = renameFile(m_moves.at(i).first, m_moves.at(i).second);
        if (ok)
            m_moved.append(m_moves.at(i));
    }
    if (ok)
        return true;
    debugLog("FileMoveSet::moveAll: a file cannot be moved into place; the older files are kept");
    takeBack();
    return false;
}

void FileMoveSet::takeBack()
{
    // New files go back first, which frees the target names for the older ones.
    for (qsizetype i = m_moved.size() - 1; i >= 0; --i)
        renameFile(m_moved.at(i).second, m_moved.at(i).first);
    for (qsizetype i = m_asides.size() - 1; i >= 0; --i)
        renameFile(m_asides.at(i).second, m_asides.at(i).first);
    m_moved.clear();
    m_asides.clear();
}
