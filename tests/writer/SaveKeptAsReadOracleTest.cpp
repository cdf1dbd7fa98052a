// A plain save keeps what the user did not change, checked on corpus files with pikepdf
// (keeps_oracle.py), qpdf and pdftoppm: outline items keep their titles, their open or closed
// state and the /Dest or /A they were read with (names leading where they led),
// widgets keep their appearance streams and rectangles, whatever shape the file gave the
// field tree, and are drawn with them, buttons and signature fields keep their field values;
// upright pages keep their media box where the content has it, and their trim, bleed and art boxes;
// pages with translucent highlights, nested Type 3 fonts, line annotations without an appearance,
// fills left open, colour operators with too many operands and content streams with more on the
// line of their "stream" keyword are drawn as before; annotations that are not widgets (without an
// appearance, multimedia, on turned pages) keep their kind, appearance and entries, and are
// drawn as before; pdftotext finds the words it found, no fewer and no more; the catalog's name
// trees, output intents, page layout and extensions, and the pages' tab order, transparency
// group and zoom stay as read.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

SCRIVET_TEST_KIND("SaveKeptAsRead", "corpus oracle gui", 300);

namespace {

using namespace testsupport;

struct KeptCase
{
    const char *mode; // keeps_oracle.py's mode
    const char *file; // below the corpus
    // The page "render" draws, optionally followed by an area of it: x y width height in
    // pixels at 100 dpi.
    const char *page = nullptr;
    // The copy saved again is drawn as the copy.
    bool resave = false;
};

void PrintTo(const KeptCase &c, std::ostream *os)
{
    *os << c.mode << " " << c.file << (c.page ? " page " : "") << (c.page ? c.page : "");
}

const KeptCase kKeptCases[] = {
    // /Fit, /FitV, /XYZ with nulls and /FitR destinations under /Dest.
    {"outline", "pdf/qpdf/page-labels-and-outlines.pdf"},
    {"outline", "pdf/qpdf/outlines-with-actions.pdf"},
    {"outline", "pdf/qpdf/direct-outlines.pdf"},
    // Destinations to pages the file does not hold stay destinations without a page.
    {"outline", "pdf/qpdf/outlines-split-01-10.pdf"},
    // Items that name their destination (a /Dest string into the name tree, GoTo actions
    // with a name or an explicit destination) to pages the file does not hold, and closed
    // items: names stay names that lead where they led, actions stay actions, closed items
    // stay closed.
    {"outline", "pdf/qpdf/outlines-split-21-30.pdf"},
    // An update deleted the outline (its objects marked free) while the catalog still names
    // it, and its table's /Prev names itself: the rebuilt file has no outline, as readers
    // that rebuild it agree.
    {"outline", "pdf/qpdf/append-xref-loop.pdf"},
    // Names into the catalog's /Dests dictionary, one of them leading to a /D dictionary.
    {"outline", "pdf/qpdf/outlines-with-old-root-dests-dict.pdf"},
    // Damaged files rebuilt by a scan keep the information dictionary a trailer left in
    // the file names: a creation date with a time zone, one that is no date at all
    // ("2017124", kept as read), and with bytes cut mid-file (the table found near the end
    // misses the later objects) the catalog's /Metadata too.
    {"info", "pdf/qpdf/issue-117.pdf"},
    {"info", "pdf/pdfjs/issue9252.pdf"},
    {"info", "pdf/pdfjs/issue17147.pdf"},
    // A damaged file whose newest section (at its start, named by "startxref") names no
    // /Info while an older one does: the copy has no creation date either.
    {"info", "pdf/qpdf/fuzz-16214.pdf"},
    // A catalog whose /Metadata is a dictionary where a stream belongs: kept as read.
    {"info", "pdf/safedocs/Dialects__Dialect-StreamIsDict.pdf"},
    // A catalog whose first entry is a reference followed by a stray "0 R": the entries
    // after it (its page tree) still count, so the file opens and saves as peers draw it.
    {"render", "pdf/qpdf/indirect-r-arg.pdf", "1"},
    // Links with an explicit /Dest (an /XYZ with a fractional position) keep it as read
    // rather than becoming GoTo actions.
    {"links", "pdf/qpdf/link-annots.pdf"},
    // Links whose GoTo actions name destinations the file does not define (it has no map
    // of names): the actions stay as read, leading nowhere as they did.
    {"links", "pdf/pdfjs/bug1529502.pdf"},
    // Widgets listed as kids of a field that carry no /Parent (a text field's only widget,
    // radio buttons), beside ordinary fields.
    {"widgets", "pdf/qpdf/form-mod1.pdf"},
    {"widgets", "pdf/qpdf/button-set.pdf"},
    {"widgets", "pdf/qpdf/form-document-defaults.pdf"},
    // Widgets that take the form's /DA (a colour of five digits, the form's own font) or
    // whose /DA names a font the form's /DR lacks (xfa_filled_imm1344e above: /CourierStd at
    // 72.86 pt): each keeps the /DA readers found in the file.
    {"widgets", "pdf/qpdf/overlay-copy-annotations-p5.pdf"},
    {"widgets", "pdf/qpdf/test80a2.pdf"},
    // Choice fields whose /F holds ReadOnly beside Print, a flag the program does not
    // edit: the copy's widgets keep /F as read.
    {"widgets", "pdf/pdfjs/annotation-choice-widget.pdf"},
    // Signed signature fields, whose appearance is drawn into the page when read: the
    // widget keeps its /AP as read (one of them has a rectangle of no size), and the page
    // leaves out what that appearance drew, or it would be drawn twice (text thickens).
    // Their fields keep the signature dictionary (/Contents and all) as read, though it no
    // longer matches the rewritten bytes; one certifying the document (a /Reference to its
    // catalog) keeps it without that entry.
    {"widgets", "pdf/qpdf/digitally-signed.pdf"},
    {"widgets", "pdf/pdfjs/xfa_filled_imm1344e.pdf"},
    {"widgets", "pdf/pdfjs/issue16553.pdf"},
    // Check boxes without /V (a reader takes their state from /AS): they gain none.
    {"widgets", "pdf/pdfjs/issue13003.pdf"},
    // Text fields and radio buttons read without an appearance or /MK (also in a form that
    // does not ask readers to make appearances), and a check box without /AS: each stays
    // without them, and the form's /NeedAppearances as read. So does a check box read without
    // appearances, whose on state has no name of its own.
    {"widgets", "pdf/pdfjs/acroform_calculation_order.pdf"},
    {"widgets",
     "pdf/verapdf/PDF_A-1b__6.9_Interactive_Forms__veraPDF_test_suite_6-9-t01-fail-c.pdf"},
    {"widgets", "pdf/qpdf/form-no-need-appearances.pdf"},
    {"widgets", "pdf/pdfjs/issue15557.pdf"},
    {"widgets", "pdf/pdfjs/resetform.pdf"},
    {"render", "pdf/qpdf/digitally-signed.pdf", "1 95 115 165 90", true},
    // A text field without /DA or /Q of its own, in a form that asks readers to make
    // appearances anew: it takes the form's /DA and /Q, so the copy is drawn as the file.
    {"render", "pdf/qpdf/form-document-defaults.pdf", "3"},
    // Radio buttons and a text field without /BS, in a form that asks readers to make
    // appearances anew: the copy has no /BS either, so a reader insets their symbols and
    // text as it did (a border of width 1 would move and shrink them).
    {"render", "pdf/qpdf/form-empty-from-odt.pdf", "3"},
    // Text fields read without an appearance and without /BS stay without both: a reader
    // that makes them anew sets their text where it did.
    {"render", "pdf/qpdf/form-filled-with-atril.pdf", "1"},
    {"render", "pdf/pdfjs/annotation-tx.pdf", "1"},
    {"render", "pdf/qpdf/form-no-need-appearances-filled.pdf", "1"},
    // The table entry of the page's content leads to another object's header: the page has
    // no content, as other readers draw it, and the copy draws nothing there either.
    {"render", "pdf/qpdf/bad32.pdf", "1"},
    {"text", "pdf/qpdf/bad32.pdf"},
    // Widgets of a file without a form, all with appearances: the copy's form does not ask
    // readers to make them anew, so no radio button gains a symbol as text.
    {"text", "pdf/qpdf/annotations-foreign-file.out.pdf"},
    // A check box without appearances shown on by /AS while its value says Off: it stays
    // on, so a reader that makes appearances anew still draws its symbol (a text glyph).
    {"text", "pdf/qpdf/button-set-broken-out.pdf"},
    // Fields whose /DA names no font, in a form without a /DA of its own that asks readers
    // to make appearances anew: the copy names no font either, so no reader draws their
    // values where the file showed none.
    {"text", "pdf/qpdf/need-appearances-more3.pdf"},
    // Text fields on a page turned a quarter, their appearances turned by their own
    // matrices: the copy's page is upright, and each field is drawn where and as it was
    // (the areas of the two fields; links and attachments on the page are not widgets).
    {"render", "pdf/qpdf/overlay-copy-annotations-p6.pdf", "1 333 338 114 24"},
    {"render", "pdf/qpdf/overlay-copy-annotations-p6.pdf", "1 606 352 24 138"},
    // A radio group whose value names a button that is off (another one shows on): the
    // value stays as read, so a reader that makes appearances anew shows what it showed.
    {"widgets", "pdf/qpdf/need-appearances.pdf"},
    // Text fields whose appearances (comb cells, wrapped lines) are all kept as read, in a
    // form that does not ask readers to make them anew: the copy does not ask either.
    {"render", "pdf/pdfjs/annotation-text-widget.pdf", "1"},
    // Field trees of every shape, written again as read: intermediate fields that hold
    // /DA, /Ff or nothing but a name, fields whose widgets are their kids (a radio group,
    // check boxes and text fields of several widgets), inheritable keys on the node that
    // held them, and forms whose /Fields is empty (kept with their /DA and /DR).
    {"fieldtree", "pdf/qpdf/form-mod1.pdf"},
    {"fieldtree", "pdf/qpdf/form-document-defaults.pdf"},
    {"fieldtree", "pdf/pdfjs/prefilled_f1040.pdf"},
    {"fieldtree", "pdf/pdfjs/issue13271.pdf"},
    {"fieldtree", "pdf/pdfjs/issue15096.pdf"},
    {"fieldtree", "pdf/pdfjs/freetexts.pdf"},
    {"fieldtree", "pdf/qpdf/minimal-signed-restrictions-removed.pdf"},
    // A signature widget with a rectangle of no size whose /MK is an object of its own.
    {"fieldtree", "pdf/qpdf/minimal-signed-restricted.pdf"},
    // Media boxes whose lower left is not 0 0, with crop, trim and bleed boxes inside: all
    // of them written as read.
    {"boxes", "pdf/qpdf/boxes-flattened.pdf"},
    {"render", "pdf/qpdf/boxes-flattened.pdf", "5"},
    // Translucent highlights (/CA 0.4, the file's appearance painting with that opacity):
    // the saved appearance paints with it too.
    {"render", "pdf/pdfjs/issue11362.pdf", "1"},
    {"render", "pdf/pdfjs/issue14046.pdf", "1"},
    // A line annotation without an appearance stream (and with an empty /Rect), which
    // readers draw from its /L, /C and border: the saved page draws the line.
    {"render", "pdf/pdfjs/annotation-line-without-appearance-empty-Rect.pdf", "1"},
    // Fills drawn back to their start but left open, in a group under Darken: written open,
    // so poppler does not fit their edges to the pixel grid, and not clipped to themselves.
    {"render", "pdf/pdfjs/issue17679.pdf", "1"},
    // A fill colour given with three operands in DeviceGray, which poppler leaves out.
    {"render", "pdf/pdfjs/issue18894.pdf", "1"},
    // Type 3 glyphs that show text in further Type 3 fonts, one of which fills with a
    // pattern, under render mode 2.
    {"render", "pdf/pdfjs/ContentStreamNoCycleType3insideType3.pdf", "1"},
    {"render", "pdf/safedocs/Miscellaneous_Targeted_Test_PDFs__FontinsideType3insideType3.pdf",
     "1"},
    // Annotations without an appearance, which readers draw from their entries: a square
    // and a circle (border width, interior colour), a highlight, ink paths with dashes, a
    // text note, an underline with its /QuadPoints. They stay without one.
    {"annots", "pdf/pdfjs/annotation-square-circle.pdf", "1", true},
    {"annots", "pdf/pdfjs/annotation-highlight-without-appearance.pdf", "1", true},
    {"annots", "pdf/pdfjs/annotation-ink-without-appearance.pdf", "1", true},
    {"annots", "pdf/pdfjs/rc_annotation.pdf", "1", true},
    {"annots", "pdf/pdfjs/issue14565.pdf", "1", true},
    // A free-text annotation without an appearance: its words stay.
    {"annots", "pdf/pdfjs/bug1865341.pdf", "1", true},
    // Multimedia annotations (rich media, screen, sound) with their appearances, a caret
    // whose appearance blends with /BM Difference, and a link with an appearance of its own.
    {"annots", "pdf/pdfjs/multimedia_annotations.pdf", "1", true},
    {"annots", "pdf/pdfjs/issue17215.pdf", "1", true},
    {"annots", "pdf/safedocs/Miscellaneous_Targeted_Test_PDFs__LinkAnnot-appearances.pdf"},
    // Pages turned a quarter or three quarters with a link whose border is 0.4 wide, a file
    // attachment and free-text annotations; the same annotation objects on four pages.
    {"annots", "pdf/qpdf/annotations-rotated-90.pdf"},
    // Text shown upright under a cm that turns the page's space a quarter: written under the
    // same cm and text matrix, so that poppler places glyphs that fall on pixel edges on the
    // same side (a run written in the page's space with a turned text matrix lands a pixel
    // along its line, 35 dB); the second save draws the same.
    {"render", "pdf/qpdf/annotations-rotated-90.pdf", "1", true},
    {"render", "pdf/qpdf/rotated-shared-annotations-2.pdf", "1", true},
    // Runs placed by text matrices that scale (16.0774 0 0 16.08 x y Tm) with their baseline
    // on a pixel edge: written with the file's matrix and origin, not with a move in the
    // scaled space that lands a ten-thousandth off.
    {"render", "pdf/pdfjs/javauninstall-7r.pdf", "1", true},
    {"annots", "pdf/qpdf/annotations-rotated-270.pdf"},
    {"annots", "pdf/qpdf/overlay-copy-annotations-p6.pdf", "1"},
    {"annots", "pdf/qpdf/rotated-shared-annotations-2.pdf", "3", true},
    // Tiling pattern fills that one cell covers, whose cells paint images with soft masks
    // (inside a form): the copy fills with the patterns again, so pdfimages lists the
    // pictures it listed, not one per fill. (poppler places the hatches of the chart's
    // other fills a pixel apart from the form's space, 40 dB: the pictures are checked.)
    {"images", "pdf/pdfjs/tracemonkey.pdf"},
    // A pattern whose steps are far larger than its cell, filling one cell's area.
    {"images", "pdf/pdfjs/tiling-pattern-large-steps.pdf", "1", true},
    // Catalog and page entries no editor touches: document JavaScript run on opening, the
    // web capture trees whose content sets name pages, named appearance streams, extensions,
    // the output intent of a PDF/A file with its ICC profile, the page layout, and pages'
    // tab order (without annotations), transparency group (an ICC blending space) and zoom.
    {"catalog", "pdf/pdfjs/160F-2019.pdf"},
    {"catalog", "pdf/pdfjs/issue16176.pdf"},
    {"catalog", "pdf/pdfjs/bug1844583.pdf"},
    {"catalog", "pdf/pdfjs/annotation-choice-widget.pdf"},
    {"catalog",
     "pdf/verapdf/"
     "PDF_A-1b__6.1_File_structure__6.1.12_Implementation_limits__veraPDF_test_suite_6-1-12-t01-"
     "fail-a.pdf"},
    {"catalog", "pdf/pdfjs/two_pages.pdf"},
    // Pages whose tab order is the widget order (/Tabs /W).
    {"catalog", "pdf/pdfjs/issue10529.pdf"},
    // Content streams whose keyword "stream" has more on its line ("stream (Potato) Tj"):
    // that rest is not data, so the saved page shows no text either.
    {"render", "pdf/qpdf/stream-line-enders.pdf", "1"},
};

class SaveKeptAsRead : public ::testing::TestWithParam<KeptCase>
{
protected:
    void SetUp() override
    {
        REQUIRE_CORPUS();
        if (!QFile::exists("/usr/bin/python3")) {
            if (underCi())
                FAIL() << "python3 with pikepdf is missing";
            GTEST_SKIP() << "python3 is missing";
        }
    }

    // keeps_oracle.py's verdict on the file and its copy; extra arguments follow.
    static ToolResult oracle(const QString &mode, const QString &in, const QString &out,
                             const QStringList &extra = {})
    {
        return runTool("/usr/bin/python3",
                       QStringList {sourceDir() + "/tests/writer/keeps_oracle.py", mode, in, out}
                           + extra);
    }
};

} // namespace

TEST_P(SaveKeptAsRead, PlainSaveKeepsIt)
{
    const QString in = corpusDir() + "/" + GetParam().file;
    ASSERT_TRUE(QFile::exists(in)) << qPrintable(in);
    const QString out = tempDir() + "/kept.pdf";
    const ToolResult save = runProbe({"save", in, out});
    ASSERT_EQ(save.exitCode, 0) << save.err.right(400).constData();
    if (GetParam().page)
        REQUIRE_TOOL("pdftoppm");
    if (QByteArray(GetParam().mode) == "images")
        REQUIRE_TOOL("pdfimages");
    if (QByteArray(GetParam().mode) == "text")
        REQUIRE_TOOL("pdftotext");
    const ToolResult cmp = oracle(GetParam().mode, in, out,
                                  GetParam().page ? QString::fromLatin1(GetParam().page).split(' ')
                                                  : QStringList {});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out.constData() << cmp.err.constData();
    if (!GetParam().resave)
        return;
    const QString again = tempDir() + "/again.pdf";
    const ToolResult second = runProbe({"save", out, again});
    ASSERT_EQ(second.exitCode, 0) << second.err.right(400).constData();
    const ToolResult same
        = oracle("render", out, again, QString::fromLatin1(GetParam().page).split(' '));
    EXPECT_EQ(same.exitCode, 0) << same.out.constData() << same.err.constData();
}

INSTANTIATE_TEST_SUITE_P(Corpus, SaveKeptAsRead, testing::ValuesIn(kKeptCases));

// Small forms whose tree a flat writer loses: a text field a.b.c with two widgets under an
// intermediate field that holds /DA and /Ff, a radio group and a check box whose widgets are
// their kids, an intermediate field holding /FT, /DA and /Ff above a widget that is its
// field; a form with an empty /Fields beside /DA and /DR; a signature widget with a
// rectangle of no size and /MK << /R 0 >> as an object of its own. A plain save keeps each
// as read.
TEST_F(SaveKeptAsRead, FieldTreesOfEveryShapeAreKept)
{
    REQUIRE_TOOL("qpdf");
    const QString folder = tempDir();
    const ToolResult made = runTool("/usr/bin/python3",
                                    {sourceDir() + "/tests/writer/field_tree_fixtures.py", folder});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    for (const char *name : {"tree", "empty-fields", "zero-sig"}) {
        SCOPED_TRACE(name);
        const QString in = folder + "/" + name + ".pdf";
        const QString out = folder + "/" + name + "-saved.pdf";
        const ToolResult save = runProbe({"save", in, out});
        ASSERT_EQ(save.exitCode, 0) << save.err.right(400).constData();
        const ToolResult cmp = oracle("fieldtree", in, out);
        EXPECT_EQ(cmp.exitCode, 0) << cmp.out.constData() << cmp.err.constData();
    }
}

// An item the user points at another page is written with its new target; its neighbours
// keep their /Dest as read.
TEST_F(SaveKeptAsRead, EditedOutlineItemGetsItsNewPage)
{
    REQUIRE_TOOL("qpdf");
    const QString in = corpusDir() + "/pdf/qpdf/page-labels-and-outlines.pdf";
    const QString dir = tempDir();
    ASSERT_TRUE(writeFile(dir + "/s.txt", "set-bookmark #2 page 3\n"));
    const QString out = dir + "/edited.pdf";
    const ToolResult edit = runProbe({"edit", in, out, dir + "/s.txt"});
    ASSERT_EQ(edit.exitCode, 0) << edit.err.right(400).constData();
    // Item 2 had /Dest [page 11 /Fit]: the check finds it changed, and nothing else.
    EXPECT_NE(oracle("outline", in, out).exitCode, 0);
    const ToolResult cmp = oracle("outline", in, out, {"2"});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out.constData() << cmp.err.constData();
    const ToolResult json = runTool("qpdf", {"--json=2", "--json-key=outlines", out});
    const QJsonObject second = QJsonDocument::fromJson(json.out)
                                   .object()["outlines"]
                                   .toArray()
                                   .at(0)
                                   .toObject()["kids"]
                                   .toArray()
                                   .at(0)
                                   .toObject();
    EXPECT_EQ(second["title"].toString(), "Amanda 1.1 -> 11: /Fit");
    EXPECT_EQ(second["destpageposfrom1"].toInt(), 3);
}

// An underline without an appearance that the user moves is still written as read, its
// /QuadPoints moved with its rectangle; one whose note text the user changes is written anew
// with the new text and an appearance of its own.
TEST_F(SaveKeptAsRead, MovedMarkupMovesItsPointsEditedOneIsWrittenAnew)
{
    const QString in = corpusDir() + "/pdf/pdfjs/issue14565.pdf";
    const QString dir = tempDir();
    ASSERT_TRUE(writeFile(dir + "/move.txt", "move 1 3 20 30\n"));
    ASSERT_TRUE(writeFile(dir + "/note.txt", "edit-note 1 0 Changed words\n"));
    for (const char *script : {"move", "note"}) {
        const ToolResult edit
            = runProbe({"edit", in, dir + "/" + script + ".pdf", dir + "/" + script + ".txt"});
        ASSERT_EQ(edit.exitCode, 0) << script << edit.err.right(400).constData();
    }
    // Per file: the rectangle's move against the original, the /QuadPoints' moves (x and y
    // of every point), whether it has /AP, and its /Contents.
    const char *dump = "import pikepdf, sys\n"
                       "pa = pikepdf.open(sys.argv[1])\n"
                       "a = pa.pages[0].Annots[0]\n"
                       "for f in sys.argv[2:]:\n"
                       "    pb = pikepdf.open(f)\n"
                       "    b = pb.pages[0].Annots[0]\n"
                       "    dx, dy = float(b.Rect[0] - a.Rect[0]), float(b.Rect[1] - a.Rect[1])\n"
                       "    q = [float(v - w) for v, w in zip(b.QuadPoints, a.QuadPoints)]\n"
                       "    moved = len(b.QuadPoints) == len(a.QuadPoints) and all(\n"
                       "        abs(d - (dy if i % 2 else dx)) < 0.01 for i, d in enumerate(q))\n"
                       "    print(round(dx), round(dy), moved, '/AP' in b, str(b.Contents))\n";
    const ToolResult out
        = runTool("/usr/bin/python3", {"-c", dump, in, dir + "/move.pdf", dir + "/note.pdf"});
    ASSERT_EQ(out.exitCode, 0) << out.err.constData();
    const QList<QByteArray> lines = out.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << out.out.constData();
    EXPECT_EQ(lines.at(0), "20 -30 True False ") << out.out.constData();
    EXPECT_TRUE(lines.at(1).startsWith("0 0 False True Changed words")) << out.out.constData();
}
