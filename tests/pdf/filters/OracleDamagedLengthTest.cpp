// Streams whose /Length is wrong, on real files damaged on purpose: every stream's stated
// length is overwritten in place (same number of digits, so the cross-reference offsets stay
// right) by a larger or a smaller value. The data we decode must equal what qpdf decodes from
// the same damaged file, and what it decodes from the intact one: nothing is lost or cut.
// One difference is allowed: with the length unknown, qpdf keeps the end of line before
// "endstream" as data, while we take it as the line break that precedes the keyword (as a
// correct /Length would have it); so one trailing end of line is not compared.
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleDamagedLength", "oracle", 300);

namespace {

struct LengthSite
{
    int object = -1;
    qsizetype at = 0; // offset of the digits
    QByteArray digits;
};

// Every direct /Length of three or more digits, with the number of the object it belongs to.
QList<LengthSite> lengthSites(const QByteArray &file)
{
    QList<LengthSite> sites;
    static const QRegularExpression length("/Length (\\d{3,7})(?=[\\s/>])");
    static const QRegularExpression header("(\\d+) \\d+ obj\\b");
    const QString text = QString::fromLatin1(file);
    auto it = length.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const qsizetype from = text.lastIndexOf(header, m.capturedStart());
        if (from < 0)
            continue;
        const auto h = header.match(text, from);
        sites << LengthSite {h.captured(1).toInt(), m.capturedStart(1), m.captured(1).toLatin1()};
    }
    return sites;
}

enum class Damage { Longer, Shorter };

QByteArray damaged(QByteArray file, const QList<LengthSite> &sites, Damage how)
{
    for (const LengthSite &s : sites) {
        const int n = int(s.digits.size());
        // Longer: all nines (often past the end of the file); shorter: 1 then zeros.
        const QByteArray value
            = how == Damage::Longer ? QByteArray(n, '9') : "1" + QByteArray(n - 1, '0');
        file.replace(s.at, n, value);
    }
    return file;
}

QByteArray withoutFinalEol(QByteArray data)
{
    if (data.endsWith("\r\n"))
        data.chop(2);
    else if (data.endsWith('\n') || data.endsWith('\r'))
        data.chop(1);
    return data;
}

QByteArray qpdfDecoded(const QString &file, int object)
{
    const auto r = testsupport::runTool("qpdf",
                                        {"--decode-level=specialized",
                                         "--show-object=" + QString::number(object),
                                         "--filtered-stream-data", file},
                                        {}, 60000);
    // Exit 3: qpdf warned (it repairs the length) but gave the data.
    return r.exitCode == 0 || r.exitCode == 3 ? r.out : QByteArray();
}

} // namespace

TEST(OracleDamagedLength, StreamsDecodeAsQpdfRepairsThem)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    const QStringList names = {
        "differences/Inline-Image-Abbreviations__InlineAbbreviations.pdf",
        "differences/UnknownFilter__UnknownFilter-ICC.pdf",
        "pdfjs/annotation-polyline-polygon-without-appearance.pdf",
        "pdfjs/Type3WordSpacing.pdf",
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    int compared = 0;
    QStringList problems;
    for (const QString &name : names) {
        const QString original = QDir(testsupport::corpusDir()).filePath("pdf/" + name);
        const QByteArray bytes = testsupport::readFile(original);
        ASSERT_FALSE(bytes.isEmpty()) << qPrintable(original);
        QList<LengthSite> sites = lengthSites(bytes);
        // A value that is already the damaged one would not be damaged.
        sites.removeIf([](const LengthSite &s) {
            return s.digits == QByteArray(s.digits.size(), '9')
                || s.digits == "1" + QByteArray(s.digits.size() - 1, '0');
        });
        ASSERT_FALSE(sites.isEmpty()) << qPrintable(name);
        for (const Damage how : {Damage::Longer, Damage::Shorter}) {
            const QString path = tmp.filePath(QString("%1-%2.pdf")
                                                  .arg(QFileInfo(name).completeBaseName())
                                                  .arg(how == Damage::Longer ? "long" : "short"));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(damaged(bytes, sites, how));
            out.close();
            for (const LengthSite &s : sites) {
                const QByteArray intact = qpdfDecoded(original, s.object);
                const QByteArray theirs = qpdfDecoded(path, s.object);
                if (intact.isEmpty() || theirs != intact)
                    continue; // qpdf itself does not recover this one: no judge
                const auto ours
                    = testsupport::runProbe({"stream", path, QString::number(s.object)}, 60000);
                ++compared;
                if (ours.exitCode != 0 || withoutFinalEol(ours.out) != withoutFinalEol(theirs))
                    problems << QString("%1 obj %2: exit %3, %4 bytes, qpdf %5")
                                    .arg(QFileInfo(path).fileName())
                                    .arg(s.object)
                                    .arg(ours.exitCode)
                                    .arg(ours.out.size())
                                    .arg(theirs.size());
            }
        }
    }
    std::printf("damaged streams compared %d, differing %d\n", compared, int(problems.size()));
    EXPECT_GE(compared, 16);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
}
