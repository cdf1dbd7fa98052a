#pragma once

// Moving a set of finished files into place as one step, as far as the file system allows.

#include <QList>
#include <QPair>
#include <QString>

class FileMoveSet
{
public:
    // The (file, target) pairs to rename, and a folder on the targets' file system (empty,
    // removed by the caller afterwards) where targets that exist are set aside.
    FileMoveSet(const QList<QPair<QString, QString>> &moves, const QString &asideFolder);

    // Sets aside every target that exists (a folder in a target's place fails the set),
    // then renames every file to its target. When a
    // step fails, what was done is taken back: the targets then hold their older files as
    // they were. False then, with one debugLog line.
    bool moveAll();
    // Takes back a moveAll that succeeded, for a later step that failed: the files return
    // to where they came from and the older targets are restored.
    void takeBack();

private:
    QList<QPair<QString, QString>> m_moves;
    QString m_asideFolder;
    QList<QPair<QString, QString>> m_asides; // target, where it was set aside
    QList<QPair<QString, QString>> m_moved; // file, target
};
