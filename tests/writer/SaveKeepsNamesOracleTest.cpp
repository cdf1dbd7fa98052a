// A plain save keeps what links from outside rely on and writes what the pages share once:
// the file's named destinations (a name tree too large to keep as read, or names whose pages
// were moved or deleted) are written again on the pages they led to, read back by pikepdf and
// poppler's pdfinfo; a font that the page's text uses and that text under a soft mask uses
// too is one font object of the copy (pdffonts), drawn as before (pdftoppm).
#include "pdf/PdfFixtures.h"
#include "pdf/PdfSerializer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

SCRIVET_TEST_KIND("SaveNamedDestsOracle", "oracle", 120);
SCRIVET_TEST_KIND("SaveSharedFontOracle", "oracle", 60);
SCRIVET_TEST_KIND("SaveLinkTargetsOracle", "oracle", 120);

namespace {

using testsupport::runProbe;
using testsupport::runTool;

QByteArray namesStream(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A name of the fixture: sorted as byte strings, some with bytes beyond ASCII and with
// parentheses.
QByteArray fixtureName(int i)
{
    QByteArray name = "n" + QByteArray::number(i).rightJustified(5, '0');
    if (i % 7 == 3)
        name += "\xe9t\xe9";
    if (i % 11 == 5)
        name += "(a)";
    return name;
}

// The view of name i: /XYZ with fractions and nulls, /Fit, /FitH.
QByteArray fixtureView(int i)
{
    switch (i % 3) {
    case 0:
        return "/XYZ " + QByteArray::number(10 + i % 50) + ".5 " + QByteArray::number(700 - i % 600)
            + " null";
    case 1:
        return "/Fit";
    default:
        return "/FitH " + QByteArray::number(i % 500);
    }
}

// Four pages; `count` names, name i leading to page i % 4. `indirect`: each destination an
// object of its own under leaves of 100 names (a tree of more objects than a save keeps as
// read); else one flat /Names array of direct destinations. `dictionary`: the catalog's
// /Dests dictionary (names as name objects, some as /D dictionaries) in place of the tree.
QByteArray namesFixture(int count, bool indirect, bool dictionary)
{
    QMap<int, QByteArray> o;
    o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>";
    for (int p = 0; p < 4; ++p) {
        o[3 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
            + QByteArray::number(7 + p) + " 0 R >>";
        o[7 + p] = namesStream("BT /F1 1 Tf ET");
    }
    const auto value = [](int i) {
        return "[" + QByteArray::number(3 + i % 4) + " 0 R " + fixtureView(i) + "]";
    };
    if (dictionary) {
        QByteArray dests = "<<";
        for (int i = 0; i < count; ++i) {
            const QByteArray name = "/d" + QByteArray::number(i);
            dests += name + (i % 2 ? " << /D " + value(i) + " >>\n" : " " + value(i) + "\n");
        }
        o[20] = dests + ">>";
        o[1] = "<< /Type /Catalog /Pages 2 0 R /Dests 20 0 R >>";
        return pdffixture::build(o, "/Root 1 0 R");
    }
    o[1] = "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 20 0 R >> >>";
    if (!indirect) {
        QByteArray names;
        for (int i = 0; i < count; ++i)
            names += pdfLiteralStringText(fixtureName(i)) + " " + value(i) + "\n";
        o[20] = "<< /Names [" + names + "] >>";
        return pdffixture::build(o, "/Root 1 0 R");
    }
    QByteArray kids;
    const int leafSize = 100;
    int next = 100 + count;
    for (int first = 0; first < count; first += leafSize) {
        const int last = qMin(count, first + leafSize) - 1;
        QByteArray names;
        for (int i = first; i <= last; ++i) {
            names += pdfLiteralStringText(fixtureName(i)) + " " + QByteArray::number(100 + i)
                + " 0 R\n";
            o[100 + i] = value(i);
        }
        o[next] = "<< /Limits [" + pdfLiteralStringText(fixtureName(first)) + " "
            + pdfLiteralStringText(fixtureName(last)) + "] /Names [" + names + "] >>";
        kids += QByteArray::number(next++) + " 0 R ";
    }
    o[20] = "<< /Kids [" + kids + "] >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// Every named destination as pikepdf reads it: "name -> page view" lines, the page 1-based,
// the name's bytes in hex, sorted. The tree's leaves are checked against their /Limits and
// every name is looked up through the tree as a reader does.
QByteArray namedDestsText(const QString &file)
{
    static const char *script = R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
pages = {p.objgen: i + 1 for i, p in enumerate(pdf.pages)}
def text(value):
    if isinstance(value, pikepdf.Dictionary):
        value = value.D
    items = ['%g' % float(v) if isinstance(v, (int, float)) or type(v).__name__ == 'Decimal'
             else ('null' if v is None else str(v)) for v in list(value)[1:]]
    return '%s %s' % (pages.get(value[0].objgen, '?'), ' '.join(items))
out = []
root = pdf.Root
if '/Names' in root and '/Dests' in root.Names:
    tree = pikepdf.NameTree(root.Names.Dests)
    def limits(node, depth):
        if depth > 32:
            raise SystemExit('too deep')
        if '/Kids' in node:
            for kid in node.Kids:
                first, last = limits(kid, depth + 1)
                if '/Limits' not in kid or bytes(kid.Limits[0]) != first or bytes(kid.Limits[1]) != last:
                    raise SystemExit('bad /Limits')
            return bytes(node.Kids[0].Limits[0]), bytes(node.Kids[-1].Limits[1])
        names = [bytes(node.Names[i]) for i in range(0, len(node.Names), 2)]
        if names != sorted(names):
            raise SystemExit('leaf not sorted')
        return names[0], names[-1]
    limits(root.Names.Dests, 0)
    for name in tree.keys():
        out.append('tree %s -> %s' % (name.encode('latin-1', 'replace').hex()
                                      if isinstance(name, str) else bytes(name).hex(),
                                      text(tree[name])))
if '/Dests' in root:
    for key, value in root.Dests.items():
        out.append('dict %s -> %s' % (key, text(value)))
sys.stdout.write('\n'.join(sorted(out)) + '\n')
)";
    const auto r = runTool("/usr/bin/python3", {"-c", script, file});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return r.out;
}

// pdfinfo -dests without its header: "page [ kind numbers ] name" lines, sorted.
QStringList pdfinfoDests(const QString &file)
{
    const auto r = runTool("pdfinfo", {"-dests", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QStringList lines = QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    for (QString &line : lines)
        line = line.simplified();
    lines.sort();
    return lines;
}

// The pikepdf listing of a file with each page number mapped (0 for a page left out, whose
// lines then go).
QByteArray remapped(const QByteArray &listing, const QMap<int, int> &pages)
{
    QByteArray out;
    static const QRegularExpression line("^(\\S+ \\S+ -> )(\\d+)( .*)?$");
    for (const QByteArray &l : listing.split('\n')) {
        const auto m = line.match(QString::fromLatin1(l));
        if (!m.hasMatch())
            continue;
        const int page = pages.value(m.captured(2).toInt(), 0);
        if (page > 0)
            out += (m.captured(1) + QString::number(page) + m.captured(3)).toLatin1() + '\n';
    }
    QList<QByteArray> sorted = out.split('\n');
    sorted.removeAll(QByteArray());
    std::sort(sorted.begin(), sorted.end());
    return sorted.join('\n') + '\n';
}

} // namespace

// A plain save of a name tree of more objects than a save keeps as read: every name leads
// to the page and view it led to, for pikepdf and for poppler alike, and the tree is well
// formed (sorted leaves under /Kids with their /Limits).
TEST(SaveNamedDestsOracle, LargeTreeIsWrittenAgain)
{
    REQUIRE_TOOL("pdfinfo");
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, namesFixture(4500, true, false)));
    const auto r = runProbe({"save", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const auto check = runTool("qpdf", {"--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    const QByteArray read = namedDestsText(in);
    EXPECT_EQ(read.count('\n'), 4500);
    EXPECT_EQ(namedDestsText(out), read);
    EXPECT_EQ(pdfinfoDests(out), pdfinfoDests(in));
}

// Pages deleted and moved before a save: names follow their pages to where the pages went,
// and the names of a deleted page are gone; for the name tree (small, else kept as read)
// and for the catalog's /Dests dictionary.
TEST(SaveNamedDestsOracle, NamesFollowMovedAndDeletedPages)
{
    REQUIRE_TOOL("pdfinfo");
    struct Row
    {
        const char *name;
        int count;
        bool indirect;
        bool dictionary;
    };
    const Row rows[] = {
        {"flat tree", 40, false, false},
        {"large tree", 4500, true, false},
        {"catalog dictionary", 40, false, true},
    };
    // Page 2 deleted, then the last page (file page 4) moved first: 4, 1, 3.
    const QMap<int, int> pages {{1, 2}, {3, 3}, {4, 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
        const QString script = dir.filePath("script.txt");
        ASSERT_TRUE(
            testsupport::writeFile(in, namesFixture(row.count, row.indirect, row.dictionary)));
        ASSERT_TRUE(testsupport::writeFile(script, "delete-pages 2\nmove-pages 3-3 1\n"));
        const auto r = runProbe({"edit", in, out, script});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QByteArray expected = remapped(namedDestsText(in), pages);
        EXPECT_EQ(expected.count('\n'), row.count - row.count / 4);
        EXPECT_EQ(namedDestsText(out), expected);
        // Poppler finds each name on its page too.
        const QStringList dests = pdfinfoDests(out);
        EXPECT_EQ(dests.size(), expected.count('\n'));
        for (const QString &line : dests) {
            const QString name = line.section('"', 1, 1);
            const int i = name.mid(1, name.startsWith('d') ? -1 : 5).toInt();
            EXPECT_EQ(line.section(' ', 0, 0).toInt(), pages.value(1 + i % 4)) << qPrintable(line);
        }
    }
}

// Text in font F on the page and text in F under a soft mask (written as a form that names
// F): the copy holds F once, whichever the save meets first (the page's own text on page 1,
// or the masked text on page 1 and the plain text on page 2), and draws the pages as before.
TEST(SaveSharedFontOracle, FontUnderSoftMaskIsWrittenOnce)
{
    REQUIRE_TOOL("pdffonts");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QByteArray resources = "/Resources << /Font << /F1 5 0 R >> /ExtGState << /G1 6 0 R >> "
                                 ">>";
    const QByteArray masked = "q /G1 gs BT /F1 24 Tf 20 80 Td (Masked text) Tj ET Q\n";
    const QByteArray plain = "BT /F1 24 Tf 20 150 Td (Plain text) Tj ET\n";
    const QList<QList<QByteArray>> layouts = {{plain + masked}, {masked, plain}};
    for (const QList<QByteArray> &contents : layouts) {
        SCOPED_TRACE(contents.size());
        QMap<int, QByteArray> o;
        QByteArray kids;
        for (int i = 0; i < contents.size(); ++i) {
            o[10 + 2 * i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents "
                + QByteArray::number(11 + 2 * i) + " 0 R " + resources + " >>";
            o[11 + 2 * i] = namesStream(contents.at(i));
            kids += QByteArray::number(10 + 2 * i) + " 0 R ";
        }
        o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(contents.size())
            + " >>";
        o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        o[6] = "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>";
        o[7] = "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency "
               "/CS /DeviceGray >> /Length 22 >>\nstream\n0.6 g 0 0 300 200 re f\nendstream";
        QTemporaryDir dir;
        const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
        ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
        const auto r = runProbe({"save", in, out});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const auto fonts = runTool("pdffonts", {out});
        EXPECT_EQ(fonts.out.count("Helvetica"), 1) << fonts.out.constData();
        EXPECT_GE(testsupport::pdftoppmPagePsnr(in, out), 45.0);
        if (contents.size() > 1) {
            // Page 2 as well: the copy of its page alone.
            const auto split = [&](const QString &file, const QString &page) {
                return runTool("qpdf", {file, "--pages", file, "2", "--", page}).exitCode;
            };
            ASSERT_EQ(split(in, dir.filePath("in2.pdf")), 0);
            ASSERT_EQ(split(out, dir.filePath("out2.pdf")), 0);
            EXPECT_GE(
                testsupport::pdftoppmPagePsnr(dir.filePath("in2.pdf"), dir.filePath("out2.pdf")),
                45.0);
        }
    }
}

namespace {

// A file of `count` square pages, page p of side `base` + p (so that an outside reader tells
// where each page went), each with links whose left edge says by its tens which page they
// lead to (`base` / 10 + that page): as /Dest arrays, as GoTo actions and by name, through
// the name tree that names every page ("n" and the page; the even pages' destinations are
// objects of their own, as are those of a fourth link and of the fourth outline item; with
// `dictionary`, the catalog's /Dests dictionary names them in place of the tree, and links
// name them by name objects). The file opens on page 3 by a GoTo action whose destination
// is an object of its own; its pages are labelled i, ii, p-5, p-6 and on. With `outline`,
// an outline leads to every page the same ways, one item under another. A tree of named pages
// ("pg" and the page) names every page. With `both`, the catalog also has a /Dests dictionary
// beside the tree ("t" and the page), and the labels' start is an object of its own.
QByteArray linkedFixture(int count, int base, const QMap<int, QList<int>> &links, bool outline,
                         bool dictionary = false, bool both = false)
{
    const auto nameOf = [dictionary](int p) {
        return (dictionary ? "/n" : "(n") + QByteArray::number(p) + (dictionary ? "" : ")");
    };
    QMap<int, QByteArray> o;
    QByteArray kids, names, pageNames, treeNames;
    const auto pageRef = [](int p) { return QByteArray::number(2 + p) + " 0 R"; };
    const auto tagged = [base](int target) {
        return QByteArray::number(base + 10 * target) + " 10 "
            + QByteArray::number(base + 10 * target + 5) + " 20";
    };
    int next = 100;
    for (int p = 1; p <= count; ++p) {
        const QByteArray side = QByteArray::number(base + p);
        QByteArray annots;
        const QList<int> targets = links.value(p);
        for (int k = 0; k < targets.size(); ++k) {
            const int t = targets.at(k);
            const QByteArray dest = "[" + pageRef(t) + (k % 2 ? " /FitH 150]" : " /XYZ 5 190 0]");
            QByteArray how = k % 3 == 0 ? "/Dest " + dest
                : k % 3 == 1            ? "/A << /S /GoTo /D " + dest + " >>"
                                        : "/Dest " + nameOf(t);
            // A fourth link: a GoTo whose destination is an object of its own.
            if (k == 3) {
                o[60 + p] = dest;
                how = "/A << /S /GoTo /D " + QByteArray::number(60 + p) + " 0 R >>";
            }
            o[next] = "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [" + tagged(t) + "] "
                + how + " >>";
            annots += QByteArray::number(next++) + " 0 R ";
        }
        o[2 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side
            + "] /Annots [" + annots + "] >>";
        kids += pageRef(p) + " ";
        pageNames += "(pg" + QByteArray::number(p) + ") " + pageRef(p) + " ";
        treeNames += "/t" + QByteArray::number(p) + " [" + pageRef(p) + " /Fit] ";
        const QByteArray dest = "[" + pageRef(p) + " /Fit]";
        if (p % 2 == 0) {
            o[80 + p] = dest;
            names += nameOf(p) + " " + QByteArray::number(80 + p) + " 0 R ";
        } else {
            names += nameOf(p) + " " + dest + " ";
        }
    }
    o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    o[90] = dictionary ? "<< " + names + ">>" : "<< /Names [" + names + "] >>";
    o[88] = "<< /Names [" + pageNames + "] >>";
    o[87] = "<< " + treeNames + ">>";
    o[86] = "5";
    QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R "
        + QByteArray(dictionary ? "/Dests 90 0 R " : "")
        + (dictionary ? "/Names << /Pages 88 0 R " : "/Names << /Dests 90 0 R /Pages 88 0 R ")
        + (both ? ">> /Dests 87 0 R " : ">> ")
        + "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (p-) /St " + (both ? "86 0 R" : "5")
        + " >>] >>";
    if (count >= 3) {
        o[80] = "[" + pageRef(3) + " /XYZ 0 100 null]";
        catalog += " /OpenAction << /S /GoTo /D 80 0 R >>";
    }
    if (outline) {
        // Items 91.. lead to pages 1..count: by /Dest array, by GoTo action, by name; the
        // second item holds the third.
        for (int p = 1; p <= count; ++p) {
            const int self = 90 + p;
            QByteArray item = "<< /Title (o" + QByteArray::number(p) + ") /Parent "
                + QByteArray::number(p == 3 ? 92 : 89) + " 0 R ";
            if (p == 4) {
                o[70 + p] = "[" + pageRef(p) + " /XYZ 0 100 null]";
                item += "/Dest " + QByteArray::number(70 + p) + " 0 R ";
            } else if (p % 3 == 1) {
                item += "/Dest [" + pageRef(p) + " /XYZ 0 100 null] ";
            } else if (p % 3 == 2) {
                item += "/A << /S /GoTo /D [" + pageRef(p) + " /Fit] >> ";
            } else {
                item += "/Dest " + nameOf(p) + " ";
            }
            if (p == 2 && count >= 3)
                item += "/First 93 0 R /Last 93 0 R /Count 1 ";
            const int prev = p == 4 ? 92 : self - 1, after = p == 2 ? 94 : self + 1;
            if (p != 1 && p != 3)
                item += "/Prev " + QByteArray::number(prev) + " 0 R ";
            if (p != 3 && after <= 90 + count)
                item += "/Next " + QByteArray::number(after) + " 0 R ";
            o[self] = item + ">>";
        }
        o[89] = "<< /Type /Outlines /First 91 0 R /Last " + QByteArray::number(90 + count)
            + " 0 R /Count " + QByteArray::number(count) + " >>";
        catalog += " /Outlines 89 0 R";
    }
    o[1] = catalog + " >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// Where every link, outline item and named destination of a file leads, as pikepdf resolves
// them: "link PAGE TAG TARGET", "outline TAG TARGET", "name TAG TARGET", "open TARGET" (the
// open action) and "label LABEL PAGE" (of the pages of sides 201-299) lines, sorted, pages
// 1-based in the file's page tree, 0 for nowhere; then "pages" and each page's side.
// One listing for each file, read in one run.
QList<QStringList> targetListings(const QStringList &files)
{
    static const char *script = R"(
import pikepdf, sys
def listing(pdf):
  index = {p.objgen: i + 1 for i, p in enumerate(pdf.pages)}
  root = pdf.Root
  names = {}
  if '/Names' in root and '/Dests' in root.Names:
      tree = pikepdf.NameTree(root.Names.Dests)
      names = {str(k): tree[k] for k in tree.keys()}
  if '/Dests' in root:
      names.update({str(k)[1:]: v for k, v in root.Dests.items()})
  def target(d):
      if isinstance(d, (pikepdf.String, pikepdf.Name)):
          d = names.get(str(d)[1:] if isinstance(d, pikepdf.Name) else str(d))
      if isinstance(d, pikepdf.Dictionary):
          d = d.get('/D')
      if isinstance(d, pikepdf.Array) and len(d) > 0 and isinstance(d[0], pikepdf.Dictionary):
          return index.get(d[0].objgen, 0)
      return 0
  def dest(o):
      d = o.get('/Dest')
      if d is None and isinstance(o.get('/A'), pikepdf.Dictionary) and o.A.get('/S') == '/GoTo':
          d = o.A.get('/D')
      return target(d)
  out = []
  for n, p in enumerate(pdf.pages):
      if 200 < int(p.mediabox[2]) < 300:
          out.append('label %s %d' % (p.label, n + 1))
      for a in p.obj.get('/Annots', []):
          if a.get('/Subtype') == '/Link':
              out.append('link %d %d %d' % (n + 1, int(a.Rect[0]) // 10, dest(a)))
  def walk(item, depth):
      count = 0
      while isinstance(item, pikepdf.Dictionary) and depth < 8 and count < 1000:
          out.append('outline %s %d' % (str(item.Title)[1:], dest(item)))
          walk(item.get('/First'), depth + 1)
          item = item.get('/Next')
          count += 1
  if '/Outlines' in root:
      walk(root.Outlines.get('/First'), 0)
  for k, v in names.items():
      out.append('name %s %d' % (k[1:], target(v)))
  if '/Names' in root and '/Pages' in root.Names:
      tree = pikepdf.NameTree(root.Names.Pages)
      for k in tree.keys():
          v = tree[k]
          out.append('page %s %d' % (str(k)[2:], index.get(v.objgen, 0) if isinstance(v, pikepdf.Dictionary) else 0))
  if '/OpenAction' in root:
      o = root.OpenAction
      out.append('open %d' % target(o.get('/D') if isinstance(o, pikepdf.Dictionary) else o))
  else:
      out.append('open 0')
  print('\n'.join(sorted(out)))
  print('pages ' + ' '.join(str(int(p.mediabox[2])) for p in pdf.pages))
for name in sys.argv[1:]:
  print('file')
  listing(pikepdf.open(name))
)";
    const auto r = runTool("/usr/bin/python3", QStringList({"-c", script}) + files);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QList<QStringList> listings;
    for (const QString &line : QString::fromLatin1(r.out).split('\n', Qt::SkipEmptyParts)) {
        if (line == "file")
            listings.append(QStringList());
        else if (!listings.isEmpty())
            listings.last() << line;
    }
    while (listings.size() < files.size())
        listings.append(QStringList());
    return listings;
}

// The listing of an input file moved to the written pages: `written` maps a page of the
// input (1-based) to the written page, absent for a page that is gone. A link or a name on a
// page that is gone goes with it; a target that is gone is 0, and a name leading there or a
// label of a page that is gone is gone.
QStringList movedListing(const QStringList &listing, const QMap<int, int> &written, bool linksOnly)
{
    QStringList out;
    for (const QString &line : listing) {
        QStringList w = line.split(' ');
        if (w.first() == "pages" || (linksOnly && w.first() != "link"))
            continue;
        const int target = written.value(w.last().toInt(), 0);
        if (w.first() == "link") {
            if (!written.contains(w.at(1).toInt()))
                continue;
            w[1] = QString::number(written.value(w.at(1).toInt()));
        } else if ((w.first() == "name" || w.first() == "label") && target == 0) {
            continue;
        }
        w.last() = QString::number(target);
        out << w.join(' ');
    }
    return out;
}

} // namespace

// Links, outline items, named destinations and the open action lead to the pages they led
// to, and every page keeps its label, after every page operation the window offers:
// deleting, moving, dropping, turning, inserting blank pages, importing pages of another
// file (whose own links lead to the imported pages, and nowhere for pages left out), and
// saving in between; whether the pages with links were read before the change or only by
// the save. Each target is resolved by pikepdf in the written page tree.
TEST(SaveLinkTargetsOracle, TargetsFollowEveryPageOperation)
{
    // Four pages of sides 201-204: page 1 links to pages 4, 3 and 2, page 4 to 1, 3, 2 and 4.
    const QByteArray host = linkedFixture(4, 200, {{1, {4, 3, 2}}, {4, {1, 3, 2, 4}}}, true);
    // Three pages of sides 301-303 (tags 31-33): page 1 links to 3, 2 and 1, page 2 to 1, 3.
    const QByteArray other = linkedFixture(3, 300, {{1, {3, 2, 1}}, {2, {1, 3}}}, false);
    // The same four pages whose names are the catalog's /Dests dictionary.
    const QByteArray hostDictionary
        = linkedFixture(4, 200, {{1, {4, 3, 2}}, {4, {1, 3, 2, 4}}}, true, true);
    // The same with a /Dests dictionary beside the tree, and labels whose start is an object.
    const QByteArray hostBoth
        = linkedFixture(4, 200, {{1, {4, 3, 2}}, {4, {1, 3, 2, 4}}}, true, false, true);
    struct Row
    {
        const char *name;
        const char *script;
        // The sides of the written pages: 201-204 the file's, 301-303 the other file's, 150
        // a blank page.
        QList<int> sides;
        // The host whose names are a /Dests dictionary; with `both`, a name tree and one.
        bool dictionary = false;
        bool both = false;
    };
    const Row rows[] = {
        {"delete and move", "delete-pages 2\nmove-pages 3-3 1\n", {204, 201, 203}},
        {"drop pages", "drop-pages 1,3 4\n", {202, 204, 201, 203}},
        {"turn pages", "rotate-pages 2-3 90\n", {201, 202, 203, 204}},
        // Blank pages, then a move that renumbers the links again.
        {"blank pages and a move",
         "insert-page 2 150 150 2\ninsert-page 7 150 150\nmove-pages 4-4 1\n",
         {202, 201, 150, 150, 203, 204, 150}},
        {"pages of another file", "import other.pdf all 3\n", {201, 202, 301, 302, 303, 203, 204}},
        {"part of another file first", "import other.pdf 2-3 1\n", {302, 303, 201, 202, 203, 204}},
        {"insert, delete and import",
         "insert-page 1 150 150\ndelete-pages 3\nimport other.pdf 1-1 z\n"
         "move-pages 4-4 2\n",
         {150, 204, 201, 203, 301}},
        {"saved in between",
         "delete-pages 2\nmove-pages 3-3 1\nsave-as mid.pdf\ninsert-page 2 150 150\n"
         "import other.pdf 3-3 1\nsave-as mid2.pdf\nmove-pages 1-1 z\n",
         {204, 150, 201, 203, 303}},
        // After a save the loader reads the written file: what was kept from the file
        // opened first (the open action, the name tree as read and the destinations that
        // are objects of their own) still leads to the pages its pages became.
        {"moved, saved and moved again",
         "move-pages 3-3 1\nsave-as mid.pdf\nmove-pages 1-1 z\n",
         {201, 202, 204, 203}},
        {"deleted, then saved twice", "delete-pages 1\nsave-as mid.pdf\n", {202, 203, 204}},
        {"turned, saved, the open page deleted",
         "rotate-pages 2 90\nsave-as mid.pdf\ndelete-pages 3\n",
         {201, 202, 204}},
        {"imported, saved and moved",
         "import other.pdf 2-3 1\nsave-as mid.pdf\nmove-pages 1-1 z\n",
         {303, 201, 202, 203, 204, 302}},
        {"names in a dictionary, moved and saved twice",
         "move-pages 3-3 1\nsave-as mid.pdf\nmove-pages 1-1 z\n",
         {201, 202, 204, 203},
         true},
        {"names in a dictionary, deleted and saved twice",
         "delete-pages 1\nsave-as mid.pdf\n",
         {202, 203, 204},
         true},
        {"names in a tree and a dictionary, deleted and moved",
         "delete-pages 2\nmove-pages 3-3 1\n",
         {204, 201, 203},
         false,
         true},
        {"names in a tree and a dictionary, a blank page inserted",
         "insert-page 2 150 150\n",
         {201, 150, 202, 203, 204},
         false,
         true},
    };
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), otherFile = dir.filePath("other.pdf"),
                  inDictionary = dir.filePath("dictionary.pdf"), inBoth = dir.filePath("both.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, host));
    ASSERT_TRUE(testsupport::writeFile(otherFile, other));
    ASSERT_TRUE(testsupport::writeFile(inDictionary, hostDictionary));
    ASSERT_TRUE(testsupport::writeFile(inBoth, hostBoth));
    // Every row twice: the pages with links read by the save, and read before the change
    // (moving an object on pages 1 and 4 reads them and their links).
    QStringList outputs = {in, otherFile, inDictionary, inBoth}, expectations;
    for (const Row &row : rows) {
        for (const bool readFirst : {false, true}) {
            const QString trace = QString(row.name) + (readFirst ? ", pages read first" : "");
            const QString out = dir.filePath(QString("out%1.pdf").arg(outputs.size()));
            const QString edits = dir.filePath("script.txt");
            const QByteArray reads = readFirst ? "move 1 0 0 0\nmove 4 0 0 0\n" : "";
            ASSERT_TRUE(testsupport::writeFile(edits, reads + row.script));
            const auto r = runProbe(
                {"edit", row.both ? inBoth : (row.dictionary ? inDictionary : in), out, edits});
            ASSERT_EQ(r.exitCode, 0) << qPrintable(trace) << r.err.constData();
            outputs << out;
            expectations << trace;
        }
    }
    const QList<QStringList> listings = targetListings(outputs);
    const QStringList &otherListing = listings.at(1);
    // Links, outline items, names, the open action, labels, named pages and the sides.
    for (const int host : {0, 2, 3})
        ASSERT_EQ(listings.at(host).size(), 4 + 7 + (host == 3 ? 8 : 4) + 1 + 4 + 4 + 1)
            << listings.at(host).join('\n').toStdString();
    for (int k = 0; k < expectations.size(); ++k) {
        const Row &row = rows[k / 2];
        SCOPED_TRACE(expectations.at(k).toStdString());
        {
            QMap<int, int> fromHost, fromOther;
            QStringList sides;
            for (int i = 0; i < row.sides.size(); ++i) {
                const int side = row.sides.at(i);
                sides << QString::number(side);
                if (side / 100 == 2)
                    fromHost.insert(side - 200, i + 1);
                else if (side / 100 == 3)
                    fromOther.insert(side - 300, i + 1);
            }
            const QStringList &hostListing = listings.at(row.both ? 3 : (row.dictionary ? 2 : 0));
            QStringList expected = movedListing(hostListing, fromHost, false)
                + movedListing(otherListing, fromOther, true);
            expected.sort();
            expected << "pages " + sides.join(' ');
            EXPECT_EQ(listings.at(k + 4).join('\n').toStdString(),
                      expected.join('\n').toStdString());
        }
    }
}
