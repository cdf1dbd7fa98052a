#pragma once

// What the fill checks share: a new value for every field a user can fill (from the probe's
// `fields` listing), the `fill` script lines, qpdf's reading of a saved form, and the drawn
// checks of the saved file: pdftotext finds each filled text in its widget's box, and
// pdftoppm draws each switched button differently from the input.

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRectF>
#include <QSizeF>

#include <cmath>

namespace fillcheck {

// One widget as qpdf reads it.
struct QpdfWidget
{
    QString value;
    QString state; // the widget's appearance state
    int flags = 0;
};

// qpdf's view of the form: each field's widgets by full name, in qpdf's order.
inline QMap<QString, QList<QpdfWidget>> qpdfForm(const QString &path)
{
    const testsupport::ToolResult r
        = testsupport::runTool("qpdf", {"--json=2", "--json-key=acroform", path});
    QMap<QString, QList<QpdfWidget>> out;
    const QJsonArray fields
        = QJsonDocument::fromJson(r.out).object()["acroform"].toObject()["fields"].toArray();
    for (const QJsonValue &v : fields) {
        const QJsonObject o = v.toObject();
        out[o["fullname"].toString()].append(
            {o["value"].toVariant().toString(),
             o["annotation"].toObject()["appearancestate"].toString(), o["fieldflags"].toInt()});
    }
    return out;
}

struct Fill
{
    QString field;
    QString value; // as the fill line gives it
    QString expected; // qpdf's value after the fill
    QString onState; // buttons: the state of the widget that is on afterwards ("" none)
    int kind = 0;
    int flags = 0;
};

inline QString quoted(const QString &word)
{
    QString q = word;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

inline QString fillScript(const QList<Fill> &fills)
{
    QString script;
    for (const Fill &f : fills)
        script += "fill " + quoted(f.field) + " " + quoted(f.value) + "\n";
    return script;
}

// The text every text field gets, cut to its MaxLen.
inline QString fillText(int maxLength)
{
    const QString text = QString::fromUtf8("Scrivet-k-ü");
    return maxLength > 0 ? text.left(maxLength) : text;
}

// A new value for every field a user can fill, from the probe's `fields` listing: text
// fields the fill text, check boxes and radio groups another state, choice fields another
// option. Fields a user cannot fill as one (widgets of different kinds under one name, a
// group the file shows with several buttons on) are left out.
inline QList<Fill> newValues(const QByteArray &fieldsJson, bool withText = true)
{
    QMap<QString, QList<QJsonObject>> byName;
    QStringList order;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(fieldsJson).object()["annotations"].toArray()) {
        const QJsonObject a = v.toObject();
        const int kind = a["kind"].toInt();
        const QString name = a["fieldName"].toString();
        if (kind < 1 || kind > 6 || kind == 2 || name.isEmpty() || a["annot"].toInt() >= 0)
            continue;
        if (kind == 1 && !withText)
            continue;
        if (!a["visible"].toBool() || (a["fieldFlags"].toInt() & 1))
            continue;
        if (!byName.contains(name))
            order << name;
        byName[name].append(a);
    }
    QList<Fill> fills;
    for (const QString &name : order) {
        const QList<QJsonObject> &w = byName[name];
        const QJsonObject &a = w.first();
        const int kind = a["kind"].toInt();
        bool mixed = false;
        int on = 0;
        for (const QJsonObject &x : w) {
            mixed |= x["kind"].toInt() != kind;
            on += x["checked"].toBool() ? 1 : 0;
        }
        if (mixed || (kind == 4 && on > 1))
            continue;
        Fill f {name, {}, {}, {}, kind, a["fieldFlags"].toInt()};
        if (kind == 1) {
            f.value = fillText(a["maxLength"].toInt());
            f.expected = "u:" + f.value;
        } else if (kind <= 4) {
            // The first widget that is off goes on; a single check box that is on goes off.
            int target = -1;
            for (int k = 0; k < w.size() && target < 0; ++k)
                if (!w[k]["checked"].toBool() && !w[k]["exportValue"].toString().isEmpty())
                    target = k;
            if (target < 0) {
                f.value = "off";
                f.expected = "/Off";
            } else {
                f.value = w[target]["exportValue"].toString();
                f.expected = "/" + f.value;
                f.onState = "/" + f.value;
            }
        } else {
            for (const QJsonValue &o : a["optionTexts"].toArray())
                if (o.toString() != a["value"].toString() && !o.toString().trimmed().isEmpty()) {
                    f.value = o.toString();
                    break;
                }
            if (f.value.isEmpty())
                continue;
            f.expected = "u:" + f.value;
        }
        fills << f;
    }
    return fills;
}

// One widget of a file as pikepdf reads it (tests/model/widget_boxes.py): its box in points
// from the top left of the page's crop box.
struct WidgetBox
{
    QString name;
    QString type;
    int flags = 0;
    int page = 0;
    QString state;
    QRectF rect;
    bool turned = false;
    QSizeF pageSize;
};

inline QList<WidgetBox> widgetBoxes(const QString &pdf)
{
    const testsupport::ToolResult r = testsupport::runTool(
        "/usr/bin/python3", {testsupport::sourceDir() + "/tests/model/widget_boxes.py", pdf});
    QList<WidgetBox> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array()) {
        const QJsonObject o = v.toObject();
        out.append(
            {o["name"].toString(), o["type"].toString(), o["flags"].toInt(), o["page"].toInt(),
             o["state"].toString(),
             QRectF(o["x"].toDouble(), o["y"].toDouble(), o["w"].toDouble(), o["h"].toDouble()),
             o["turned"].toBool()});
    }
    return out;
}

// The pixel box of a widget at `dpi`, grown by `grow` points on each side.
inline QStringList cropArgs(const WidgetBox &w, double grow, int dpi = 72)
{
    const double k = dpi / 72.0;
    const QRectF box = w.rect.adjusted(-grow, -grow, grow, grow);
    const QRectF r(box.x() * k, box.y() * k, box.width() * k, box.height() * k);
    const int x = int(std::floor(qMax(0.0, r.left())));
    const int y = int(std::floor(qMax(0.0, r.top())));
    const int right = int(std::ceil(r.right()));
    const int bottom = int(std::ceil(r.bottom()));
    const QString page = QString::number(w.page);
    return {"-r", "72",
            "-f", page,
            "-l", page,
            "-x", QString::number(x),
            "-y", QString::number(y),
            "-W", QString::number(qMax(1, right - x)),
            "-H", QString::number(qMax(1, bottom - y))};
}

constexpr int kPasswordFlag = 0x2000;
constexpr int kCombFlag = 0x1000000;

// What the drawn pages of the filled file `out` get wrong against the input `in`: a text
// widget whose box pdftotext reads without the filled text (password and comb fields aside:
// their text is hidden or spread out), a button whose state the fill changed but whose box
// pdftoppm draws as in the input (at 144 dpi, so that small buttons show their marks).
// Widgets on turned pages or outside the shown page are passed over. The problems by
// field name, one each.
inline QMap<QString, QString> drawnProblems(const QString &in, const QString &out,
                                            const QList<Fill> &fills)
{
    QMap<QString, const Fill *> byName;
    for (const Fill &f : fills)
        byName[f.field] = &f;
    const QList<WidgetBox> before = widgetBoxes(in);
    const QList<WidgetBox> after = widgetBoxes(out);
    QMap<QString, QString> problems;
    for (const WidgetBox &w : after) {
        const Fill *f = byName.value(w.name);
        if (!f || w.turned)
            continue;
        if (!QRectF(QPointF(0, 0), w.pageSize).adjusted(-1, -1, 1, 1).contains(w.rect))
            continue;
        if (f->kind == 1) {
            if (f->flags & (kPasswordFlag | kCombFlag))
                continue;
            const testsupport::ToolResult t = testsupport::runTool(
                "pdftotext", cropArgs(w, 2) + QStringList {"-enc", "UTF-8", out, "-"});
            const QString text = QString::fromUtf8(t.out).simplified().remove(' ');
            if (!text.contains(f->value))
                problems.insert(f->field, "pdftotext reads \"" + text.left(60) + "\"");
        } else if (f->kind == 3 || f->kind == 4) {
            // The same widget in the input: same name and page, about the same box.
            const WidgetBox *was = nullptr;
            for (const WidgetBox &b : before)
                if (b.name == w.name && b.page == w.page && std::abs(b.rect.x() - w.rect.x()) < 1
                    && std::abs(b.rect.y() - w.rect.y()) < 1)
                    was = &b;
            const auto on = [](const QString &s) { return !s.isEmpty() && s != "/Off"; };
            if (!was || on(was->state) == on(w.state))
                continue;
            const QStringList crop = cropArgs(w, 0, 144);
            const testsupport::ToolResult a
                = testsupport::runTool("pdftoppm", crop + QStringList {in});
            const testsupport::ToolResult b
                = testsupport::runTool("pdftoppm", crop + QStringList {out});
            if (a.exitCode != 0 || b.exitCode != 0 || a.out.isEmpty() || a.out == b.out)
                problems.insert(f->field, "pdftoppm draws " + w.state + " as before");
        }
    }
    return problems;
}

} // namespace fillcheck
