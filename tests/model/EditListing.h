#pragma once

// The shapes that `scrivet-probe edit`'s "list" verb prints, read back, and their comparison.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>

struct Listed
{
    QString name;
    QString type;
    QRectF box;
};

// The "list" lines of a run, in order.
inline QList<QList<Listed>> listings(const QByteArray &out)
{
    QList<QList<Listed>> all;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.startsWith("{\"page\""))
            continue;
        QList<Listed> shapes;
        for (const QJsonValue &v : QJsonDocument::fromJson(line).object()["shapes"].toArray()) {
            const QJsonObject o = v.toObject();
            const QJsonArray b = o["box"].toArray();
            shapes.append(
                {o["name"].toString(), o["type"].toString(),
                 QRectF(b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble())});
        }
        all.append(shapes);
    }
    return all;
}

// Empty when both listings name the same shapes in the same boxes, else what differs.
inline QString sameListing(const QList<Listed> &a, const QList<Listed> &b)
{
    if (a.size() != b.size())
        return QString("%1 shapes, then %2").arg(a.size()).arg(b.size());
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).name != b.at(i).name || a.at(i).box != b.at(i).box)
            return QString("shape %1 differs (%2 / %3)").arg(i).arg(a.at(i).name, b.at(i).name);
    }
    return QString();
}
