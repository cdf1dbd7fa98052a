// A plain save keeps the document data and the actions the user did not touch: the XMP
// packet, the information dictionary's own entries and creation date, page labels,
// language, viewer preferences, the open action, and actions of every kind on outline
// items and links, read back from the saved file by qpdf.
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// Builds small PDFs in memory, runs the probe on them in a temporary directory, and compares
// chosen values of the written file with the literals that went in. DocDataObjects turns qpdf's
// JSON into a lookup by reference, docDataChain flattens linked actions into a list of kinds, and
// the tests of the SaveDocumentDataOracle fixture share one rich document from docDataFixture.
// Each of those tests calls save() first and only then loads the output, because the object table
// is a snapshot taken at construction. The last two tests make their own inputs: one for files
// without a creation date, one that edits the information entries and compares them with the XMP
// packet through pikepdf.
SCRIVET_TEST_KIND("SaveDocumentDataOracle", "oracle", 180);

namespace {

using testsupport::runProbe;
using testsupport::runTool;

// The objects of a file as qpdf's JSON (version 2) gives them, by "n 0 R".
class DocDataObjects
{
public:
    // Reads the whole file once, so later lookups start no process. When qpdf gives no usable
    // JSON, the table and trailer stay empty and lookups return undefined values or empty
    // dictionaries.
    explicit DocDataObjects(const QString &path, const QString &password = QString())
    {
        QStringList args {"--json", "--json-key=qpdf", path};
        // Needed for encrypted output: qpdf has to open the file before it can list any object.
        if (!password.isEmpty())
            args.prepend("--password=" + password);
        const auto r = runTool("qpdf", args);
        const QJsonObject top = QJsonDocument::fromJson(r.out).object();
        // Version 2 output holds an array under "qpdf": element 0 describes the output, element 1
        // maps object names to objects. An index out of range gives an undefined value, hence an
        // empty object.
        const QJsonObject objects = top["qpdf"].toArray().at(1).toObject();
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            QString key = it.key();
            // "obj:10 0 R" becomes "10 0 R", exactly the spelling references have inside values,
            // so a reference can serve as the key. The "trailer" entry passes through here too and
            // is stored as "ler", which no reference can match; it is read separately below.
            key.remove(0, 4); // "obj:"
            m_objects.insert(key, it.value().toObject());
        }
        m_trailer = objects["trailer"].toObject()["value"].toObject();
    }

    // A value with its reference followed (a stream gives its dictionary).
    QJsonValue resolve(const QJsonValue &value) const
    {
        // qpdf writes references as strings such as "10 0 R", so the ending tells them from names
        // and numbers. Direct values are returned unchanged, which lets callers ignore whether the
        // writer made something direct or indirect.
        if (!value.isString() || !value.toString().endsWith(" R"))
            return value;
        // An unknown reference gives an empty object here and therefore an undefined value below,
        // not a failure. Only one step is followed: references inside the result have to be
        // resolved again.
        const QJsonObject o = m_objects.value(value.toString());
        if (o.contains("stream"))
            return o["stream"].toObject()["dict"];
        return o["value"];
    }
    // Anything that is not a dictionary, a missing key included, becomes an empty object, so long
    // chains of lookups need no checks in between.
    QJsonObject dict(const QJsonValue &value) const { return resolve(value).toObject(); }
    QJsonObject trailer() const { return m_trailer; }
    // How many objects hold `key` with `value` (as qpdf spells it).
    int countWith(const QString &key, const QString &value) const
    {
        // Looks only at the top level of each indirect object. A dictionary written inline inside
        // another is not counted, and neither are stream dictionaries, which have no "value". The
        // stored string is compared as it stands, without following references.
        int count = 0;
        for (const QJsonObject &o : m_objects)
            count += o["value"].toObject()[key].toString() == value;
        return count;
    }
    QJsonObject catalog() const { return dict(m_trailer["/Root"]); }
    QJsonObject info() const { return dict(m_trailer["/Info"]); }

private:
    QHash<QString, QJsonObject> m_objects;
    QJsonObject m_trailer;
};

// The /S of each action of a chain, following /Next.
QStringList docDataChain(const DocDataObjects &file, const QJsonValue &action)
{
    // A missing action gives an empty list, so comparing with a non-empty expected chain also
    // proves that the action exists.
    QStringList kinds;
    QJsonObject a = file.dict(action);
    // The limit of 16 ends the walk even if the actions form a loop. An empty dictionary, which is
    // what a missing /Next resolves to, ends it normally.
    for (int i = 0; i < 16 && !a.isEmpty(); ++i) {
        kinds << a["/S"].toString();
        a = file.dict(a["/Next"]);
    }
    return kinds;
}

// /Length counts the data alone; the line break before "endstream" is not part of it.
QByteArray docDataStream(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The modify date is an element and the metadata date an attribute, so a save has to update both
// forms. All dates start at the same old moment as the information dictionary's, which makes an
// entry that was not updated easy to see. The label is a property the save has no reason to touch.
const QByteArray kXmp
    = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
      "xmp:MetadataDate=\"2020-01-02T03:04:05Z\">\n"
      "<xmp:CreateDate>2020-01-02T03:04:05Z</xmp:CreateDate>\n"
      "<xmp:ModifyDate>2020-01-02T03:04:05Z</xmp:ModifyDate>\n"
      "<pdf:Producer>Old Producer</pdf:Producer>\n"
      "<xmp:Label>kept label</xmp:Label>\n"
      "</rdf:Description></rdf:RDF></x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";

// Three pages; the catalog carries every document-level entry a save keeps, additional
// actions included; pages 1 and 2 have open and close actions; the outline
// holds one item per action kind the program has no editor for, a chain, and one GoTo;
// page 1 has a link whose action is a Launch-to-Named chain, launching the file the GoToR
// item opens (one /Filespec object for both).
QByteArray docDataFixture()
{
    // The key is the object number, and the references in the bodies are written out by hand, so
    // renumbering an entry means changing each mention of it.
    QMap<int, QByteArray> o;
    // The label ranges name the pages i, A-5 and A-6: lower-case roman from page index 0, then
    // decimal with a prefix from index 1, starting at 5. The additional actions mix forms on
    // purpose: inline dictionaries, an indirect action (/WS), a script held in a stream (/DS) and
    // a chain (/DP).
    o[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 10 0 R /Outlines 20 0 R "
           "/PageLabels << /Nums [0 << /S /r >> 1 << /S /D /P (A-) /St 5 >>] >> "
           "/Lang (de-CH) /ViewerPreferences << /HideToolbar true /Direction /R2L >> "
           "/OpenAction 40 0 R /OCProperties << /OCGs [41 0 R] /D << /ON [41 0 R] >> >> "
           "/AA << /WC << /S /JavaScript /JS (close\\(\\);) >> /WS 42 0 R "
           "/DS << /S /JavaScript /JS 31 0 R >> /WP << /S /Named /N /Print >> "
           "/DP << /S /URI /URI (https://example.org/p) /Next << /S /Named /N /FirstPage >> >> "
           ">> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
    const QByteArray page = "/Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]";
    // The open action points at the third page by reference, so a save that renumbers pages has to
    // rewrite the destination as well.
    o[3] = "<< " + page
        + " /Annots [6 0 R] /AA << /O << /S /GoTo /D [5 0 R /Fit] >> "
          "/C << /S /Launch /F 30 0 R >> >> >>";
    // Here the whole /AA dictionary is indirect, whereas page 1 holds its own inline.
    o[4] = "<< " + page + " /AA 43 0 R >>";
    o[5] = "<< " + page + " >>";
    o[6] = "<< /Type /Annot /Subtype /Link /Rect [10 10 60 40] /Border [0 0 0] "
           "/A << /S /Launch /F 30 0 R /Next << /S /Named /N /LastPage >> >> >>";
    // The empty /Author is there to be dropped, and /Custom is an entry outside the standard set.
    o[7] = "<< /Title (T) /Author () /CreationDate (D:20200102030405Z) "
           "/ModDate (D:20200102030405Z) /Custom (kept) >>";
    o[10] = "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(kXmp.size())
        + " >>\nstream\n" + kXmp + "\nendstream";
    // /Last and /Count depend on the length of the action list below: nine items occupy objects 21
    // to 29.
    o[20] = "<< /Type /Outlines /First 21 0 R /Last 29 0 R /Count 9 >>";
    // The order matters: ActionsOfEveryKindAreKept compares by position and reaches the layer
    // action as the fourth item. The GoToR inside the /URI chain names its file with a plain
    // string, so it adds nothing to the count of /UF entries.
    const QList<QByteArray> actions = {
        "<< /S /GoToR /F 30 0 R /D [0 /Fit] /NewWindow true >>",
        "<< /S /Named /N /NextPage >>",
        "<< /S /GoToE /D [0 /Fit] /T << /R /C /N (att.pdf) >> >>",
        "<< /S /SetOCGState /State [/OFF 41 0 R] >>",
        "<< /S /ImportData /F (data.fdf) >>",
        "<< /S /Rendition /OP 0 /JS (play\\(\\);) >>",
        "<< /S /URI /URI (https://example.org/a) /Next << /S /Named /N /PrevPage "
        "/Next << /S /GoToR /F (other.pdf) /D [2 /Fit] >> >> >>",
        "<< /S /JavaScript /JS 31 0 R >>",
        "<< /S /GoTo /D [4 0 R /Fit] >>",
    };
    for (int i = 0; i < actions.size(); ++i) {
        // The dictionary is left open here, because the first item has no /Prev and the last has
        // no /Next; it is closed when stored.
        QByteArray item
            = "<< /Title (Item " + QByteArray::number(i) + ") /Parent 20 0 R /A " + actions.at(i);
        // Item i is object 21 + i, so its neighbours are 20 + i and 22 + i. For i = 1 that is
        // object 22 between 21 and 23.
        if (i > 0)
            item += " /Prev " + QByteArray::number(20 + i) + " 0 R";
        if (i + 1 < actions.size())
            item += " /Next " + QByteArray::number(22 + i) + " 0 R";
        o[21 + i] = item + " >>";
    }
    // In this document only this object has a /UF entry, which is what allows the tests to count
    // copies of it.
    o[30] = "<< /Type /Filespec /F (other.pdf) /UF <FEFF006F0074006800650072002E007000640066> >>";
    o[31] = docDataStream("app.alert('kept');");
    o[40] = "<< /S /JavaScript /JS (this.zoom = 50;) >>";
    o[41] = "<< /Type /OCG /Name (Layer) >>";
    o[42] = "<< /S /JavaScript /JS (save\\(\\);) /Next << /S /Named /N /NextPage >> >>";
    o[43] = "<< /C << /S /Named /N /PrevPage >> >>";
    return pdffixture::build(o, "/Root 1 0 R /Info 7 0 R");
}

// GoogleTest builds a new fixture object for each test, so each has its own directory and its own
// input, and the directory goes away with the object.
class SaveDocumentDataOracle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        in = dir.filePath("in.pdf");
        out = dir.filePath("out.pdf");
        ASSERT_TRUE(testsupport::writeFile(in, docDataFixture()));
    }
    // `extra` follows the two paths on the probe's command line. `password` must open the file
    // those options produce; leave it empty for an unencrypted save. A failed ASSERT leaves only
    // this helper, not the test that called it.
    void save(const QStringList &extra = {}, const QString &password = QString())
    {
        const auto r = runProbe(QStringList {"save", in, out} + extra);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const auto check = runTool("qpdf", {"--password=" + password, "--check", out});
        // qpdf exits with a code other than 0 for warnings as well as errors, so a file it merely
        // had to repair fails too.
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    }
    QTemporaryDir dir;
    QString in;
    QString out;
};

} // namespace

// Compares the catalog and information entries with the fixture's literals, then checks that the
// packet's dates and producer equal those in the information dictionary, so that the two places
// cannot drift apart.
TEST_F(SaveDocumentDataOracle, CatalogAndInfoAreKept)
{
    REQUIRE_TOOL("qpdf");
    save();
    const DocDataObjects file(out);
    const QJsonObject info = file.info();
    // qpdf puts "u:" before text strings, while names keep their slash and have no such prefix.
    EXPECT_EQ(info["/CreationDate"].toString(), "u:D:20200102030405Z");
    EXPECT_EQ(info["/Custom"].toString(), "u:kept");
    EXPECT_EQ(info["/Title"].toString(), "u:T");
    // No empty entries are added or kept, and the modify date is the save's.
    for (const char *key : {"/Author", "/Subject", "/Keywords", "/Creator"})
        EXPECT_FALSE(info.contains(key)) << key;
    const QString modDate = info["/ModDate"].toString();
    EXPECT_TRUE(modDate.startsWith("u:D:20")) << qPrintable(modDate);
    // The prefix check above would also accept the fixture's old date, so this line is what shows
    // that the date was renewed.
    EXPECT_NE(modDate, "u:D:20200102030405Z");

    const QJsonObject root = file.catalog();
    EXPECT_EQ(root["/Lang"].toString(), "u:de-CH");
    const QJsonObject prefs = file.dict(root["/ViewerPreferences"]);
    EXPECT_EQ(prefs["/HideToolbar"].toBool(), true);
    EXPECT_EQ(prefs["/Direction"].toString(), "/R2L");
    const QJsonArray nums = file.dict(root["/PageLabels"])["/Nums"].toArray();
    // /Nums is a flat list of index and dictionary pairs: two ranges make four elements, and
    // element 3 is the dictionary of the second range.
    ASSERT_EQ(nums.size(), 4);
    EXPECT_EQ(file.dict(nums.at(3))["/P"].toString(), "u:A-");
    EXPECT_EQ(file.dict(nums.at(3))["/St"].toInt(), 5);
    const QJsonObject open = file.dict(root["/OpenAction"]);
    EXPECT_EQ(open["/S"].toString(), "/JavaScript");
    EXPECT_EQ(open["/JS"].toString(), "u:this.zoom = 50;");

    // The XMP packet: its own entries stay, its dates and producer follow the save.
    const QJsonValue metadata = root["/Metadata"];
    // A stream can only be an indirect object, so the entry has to be a reference string before
    // its number can be cut out.
    ASSERT_TRUE(metadata.isString());
    // "10 0 R" gives "10", the form --show-object takes.
    const QString number = metadata.toString().section(' ', 0, 0);
    const QByteArray xmp
        = runTool("qpdf", {"--show-object=" + number, "--filtered-stream-data", out}).out;
    EXPECT_TRUE(xmp.contains("<xmp:Label>kept label</xmp:Label>")) << xmp.constData();
    EXPECT_TRUE(xmp.contains("<xmp:CreateDate>2020-01-02T03:04:05Z</xmp:CreateDate>"));
    // Turns the PDF date into XMP's form. In "u:D:20200102030405Z" the century's digits are at 4
    // and 5, so the pairs from offset 6 are 20, 01, 02, 03, 04 and 05, giving
    // 2020-01-02T03:04:05Z. The fixed Z means the comparison holds only for a save that writes its
    // date in UTC.
    const QString xmpDate = "20" + modDate.mid(6, 2) + '-' + modDate.mid(8, 2) + '-'
        + modDate.mid(10, 2) + 'T' + modDate.mid(12, 2) + ':' + modDate.mid(14, 2) + ':'
        + modDate.mid(16, 2) + 'Z';
    EXPECT_TRUE(xmp.contains("<xmp:ModifyDate>" + xmpDate.toUtf8() + "</xmp:ModifyDate>"))
        << xmp.constData();
    EXPECT_TRUE(xmp.contains("xmp:MetadataDate=\"" + xmpDate.toUtf8() + "\""));
    // Drops the "u:" prefix. The text is searched for as it is, so this works only while the
    // producer has no characters that XML must escape.
    const QString producer = info["/Producer"].toString().mid(2);
    EXPECT_TRUE(xmp.contains("<pdf:Producer>" + producer.toUtf8() + "</pdf:Producer>"))
        << xmp.constData();
    // The substring checks above would pass on broken markup; xmllint parses the entire packet
    // from standard input.
    const auto xml = runTool("xmllint", {"--noout", "-"}, xmp);
    EXPECT_EQ(xml.exitCode, 0) << xml.err.constData();
}

// Walks the outline from /First along /Next and compares the kinds of each item's chain, then
// follows references out of some actions to see that their targets were written too.
TEST_F(SaveDocumentDataOracle, ActionsOfEveryKindAreKept)
{
    REQUIRE_TOOL("qpdf");
    save();
    const DocDataObjects file(out);
    // One row for each entry of the action list in docDataFixture, in the same order. A new action
    // there needs a row here.
    const QList<QStringList> expected = {
        {"/GoToR"},
        {"/Named"},
        {"/GoToE"},
        {"/SetOCGState"},
        {"/ImportData"},
        {"/Rendition"},
        {"/URI", "/Named", "/GoToR"},
        {"/JavaScript"},
        {"/GoTo"},
    };
    QJsonObject item = file.dict(file.dict(file.catalog()["/Outlines"])["/First"]);
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Stops at the first missing item; otherwise each later position would report the same
        // loss again.
        ASSERT_FALSE(item.isEmpty());
        EXPECT_EQ(docDataChain(file, item["/A"]), expected.at(i));
        item = file.dict(item["/Next"]);
    }
    // What the kept actions refer to comes along.
    item = file.dict(file.dict(file.catalog()["/Outlines"])["/First"]);
    const QJsonObject goToR = file.dict(item["/A"]);
    EXPECT_EQ(file.dict(goToR["/F"])["/UF"].toString(), "u:other.pdf");
    EXPECT_EQ(goToR["/D"].toArray().at(0).toInt(), 0);
    // Three steps from item 0 lead to item 3, the /SetOCGState action.
    for (int i = 0; i < 3; ++i)
        item = file.dict(item["/Next"]);
    const QJsonArray state = file.dict(item["/A"])["/State"].toArray();
    ASSERT_EQ(state.size(), 2);
    // Element 0 is the /OFF operator and element 1 the layer. Resolving it to a name shows that
    // the reference leads to the layer object under whatever number it now has.
    EXPECT_EQ(file.dict(state.at(1))["/Name"].toString(), "u:Layer");

    // The link's chain on page 1.
    const QJsonObject page
        = file.dict(file.dict(file.catalog()["/Pages"])["/Kids"].toArray().at(0));
    // The annotation array may be inline or an object of its own, so it is resolved first.
    const QJsonArray annots = file.resolve(page["/Annots"]).toArray();
    QStringList linkKinds;
    for (const QJsonValue &annot : annots) {
        // Other annotation kinds are passed over. The fixture has one link, so the list holds that
        // link's chain.
        if (file.dict(annot)["/Subtype"].toString() == "/Link")
            linkKinds = docDataChain(file, file.dict(annot)["/A"]);
    }
    EXPECT_EQ(linkKinds, (QStringList {"/Launch", "/Named"}));
    // The /Filespec dictionary both actions reach is written once.
    EXPECT_EQ(file.countWith("/UF", "u:other.pdf"), 1);
}

// Checks additional actions on the catalog and on pages through one table, then the objects they
// refer to.
TEST_F(SaveDocumentDataOracle, PageAndDocumentActionsAreKept)
{
    REQUIRE_TOOL("qpdf");
    save();
    const DocDataObjects file(out);
    const QJsonObject root = file.catalog();
    const QJsonArray kids = file.dict(root["/Pages"])["/Kids"].toArray();
    ASSERT_EQ(kids.size(), 3);
    struct Row
    {
        QJsonObject owner;
        const char *trigger;
        QStringList chain;
    };
    // Each row gives the dictionary that owns the trigger, the trigger's key and the expected
    // chain. An owner lost in the save is an empty dictionary, gives an empty chain and fails its
    // row.
    const Row rows[] = {
        {file.dict(root["/AA"]), "/WC", {"/JavaScript"}},
        {file.dict(root["/AA"]), "/WS", {"/JavaScript", "/Named"}},
        {file.dict(root["/AA"]), "/DS", {"/JavaScript"}},
        {file.dict(root["/AA"]), "/WP", {"/Named"}},
        {file.dict(root["/AA"]), "/DP", {"/URI", "/Named"}},
        {file.dict(file.dict(kids.at(0))["/AA"]), "/O", {"/GoTo"}},
        {file.dict(file.dict(kids.at(0))["/AA"]), "/C", {"/Launch"}},
        {file.dict(file.dict(kids.at(1))["/AA"]), "/C", {"/Named"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.trigger);
        EXPECT_EQ(docDataChain(file, row.owner[row.trigger]), row.chain);
    }
    // The third page had no actions, so none may appear on it.
    EXPECT_FALSE(file.dict(kids.at(2)).contains("/AA"));
    // What they refer to: the stream a JavaScript action runs, the written third page, and
    // the /Filespec dictionary shared with the outline and the link, written once.
    const QJsonObject didSave = file.dict(file.dict(root["/AA"])["/DS"]);
    ASSERT_TRUE(didSave["/JS"].isString());
    const QString js = didSave["/JS"].toString().section(' ', 0, 0);
    // Asks for decoded data, so the comparison holds whether or not the writer compressed the
    // stream.
    EXPECT_EQ(runTool("qpdf", {"--show-object=" + js, "--filtered-stream-data", out}).out,
              "app.alert('kept');");
    const QJsonObject open = file.dict(file.dict(file.dict(kids.at(0))["/AA"])["/O"]);
    // Compares two reference strings from the saved file, not the fixture's "5 0 R", since the
    // writer is free to number the page differently.
    EXPECT_EQ(open["/D"].toArray().at(0).toString(), kids.at(2).toString());
    EXPECT_EQ(file.countWith("/UF", "u:other.pdf"), 1);
    // The fixture escapes the parentheses inside the PDF string; qpdf reports the text without the
    // backslashes.
    EXPECT_EQ(file.dict(file.dict(root["/AA"])["/WC"])["/JS"].toString(), "u:close();");
}

// Encryption covers strings and streams, so this samples both: strings in the information
// dictionary, the catalog and a file specification, and the packet stream. The user password alone
// has to be enough to read them.
TEST_F(SaveDocumentDataOracle, KeptDataSurviveEncryption)
{
    REQUIRE_TOOL("qpdf");
    save({"--user", "u", "--owner", "o"}, "u");
    const DocDataObjects file(out, "u");
    EXPECT_EQ(file.info()["/CreationDate"].toString(), "u:D:20200102030405Z");
    EXPECT_EQ(file.catalog()["/Lang"].toString(), "u:de-CH");
    const QJsonObject item = file.dict(file.dict(file.catalog()["/Outlines"])["/First"]);
    EXPECT_EQ(file.dict(file.dict(item["/A"])["/F"])["/UF"].toString(), "u:other.pdf");
    const QString number = file.catalog()["/Metadata"].toString().section(' ', 0, 0);
    const QByteArray xmp
        = runTool("qpdf",
                  {"--password=u", "--show-object=" + number, "--filtered-stream-data", out})
              .out;
    EXPECT_TRUE(xmp.contains("<xmp:Label>kept label</xmp:Label>")) << xmp.constData();
}

// A file without a creation date (with no information dictionary, or one without the entry)
// is not given one by a plain save; the modify date is the save's.
TEST(SaveDocumentDataNoDate, NoCreationDateIsAdded)
{
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // With the first trailer object 4 is in the file but nothing refers to it; with the second it
    // is an information dictionary that has a title and no date.
    const QList<QByteArray> trailers = {"/Root 1 0 R", "/Root 1 0 R /Info 4 0 R"};
    for (const QByteArray &trailer : trailers) {
        SCOPED_TRACE(trailer.constData());
        QMap<int, QByteArray> o;
        o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
        o[4] = "<< /Title (Undated) >>";
        // Both rounds use the same names, so the second overwrites the first's files.
        const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
        ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, trailer)));
        const auto r = runProbe({"save", in, out});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QJsonObject info = DocDataObjects(out).info();
        EXPECT_FALSE(info.contains("/CreationDate"));
        EXPECT_TRUE(info["/ModDate"].toString().startsWith("u:D:20"));
    }
}

namespace {

// The packet's title, author, subject, keywords and creator tool and the information
// dictionary's entries, as pikepdf reads them ("-" for a property the packet lacks).
QJsonObject xmpAndInfo(const QString &path)
{
    // pikepdf returns ordered properties such as dc:creator as lists, which the script joins with
    // "; " so that every value compares as one string. The path is passed as an argument, so it
    // needs no quoting inside the script.
    const auto r = runTool("/usr/bin/python3",
                           {"-c",
                            "import json, sys, pikepdf\n"
                            "p = pikepdf.open(sys.argv[1])\n"
                            "m = p.open_metadata()\n"
                            "def get(k):\n"
                            "    v = m.get(k, '-')\n"
                            "    return '; '.join(v) if isinstance(v, list) else str(v)\n"
                            "out = {k: get(k) for k in ('dc:title', 'dc:creator', "
                            "'dc:description', 'pdf:Keywords', 'xmp:CreatorTool', 'xmp:Label')}\n"
                            "out['info'] = {k: str(v) for k, v in p.docinfo.items()}\n"
                            "print(json.dumps(out))\n",
                            path});
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failure
    // the caller gets whatever JSON was printed, or an empty object.
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

// A packet naming every property the document properties edit, in both of the forms XMP
// allows for simple ones (an element, an attribute).
const QByteArray kFullXmp
    = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old title</rdf:li></rdf:Alt></dc:title>\n"
      "<dc:creator><rdf:Seq><rdf:li>Old author</rdf:li></rdf:Seq></dc:creator>\n"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old subject</rdf:li></rdf:Alt>"
      "</dc:description>\n"
      "</rdf:Description>\n"
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" pdf:Keywords=\"old words\">\n"
      "<xmp:CreatorTool>Old tool</xmp:CreatorTool>\n"
      "<xmp:Label>kept label</xmp:Label>\n"
      "</rdf:Description></rdf:RDF></x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";

// Wraps a packet and an information dictionary in a one-page document. Both are parameters so that
// a test can make them agree or disagree.
QByteArray xmpFixture(const QByteArray &xmp, const QByteArray &info)
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    o[4] = "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size())
        + " >>\nstream\n" + xmp + "\nendstream";
    o[5] = info;
    return pdffixture::build(o, "/Root 1 0 R /Info 5 0 R");
}

} // namespace

// After the user changes the information entries, readers that prefer the XMP packet show
// the new values: pikepdf reads them from the packet equal to the information dictionary's.
// Entries the user left alone stay as the packet had them, even where it disagrees.
TEST(SaveDocumentDataXmp, PacketFollowsTheEditedProperties)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("xmllint");
    // Tries the import itself, because an installed interpreter does not imply the module. Under
    // CI its absence fails the test, so the check cannot silently drop out there.
    if (runTool("/usr/bin/python3", {"-c", "import pikepdf"}).exitCode != 0) {
        if (testsupport::underCi())
            FAIL() << "python3 with pikepdf is missing";
        GTEST_SKIP() << "python3 with pikepdf is missing";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same values as in kFullXmp, so both places agree before the edit and any later
    // difference comes from the edit.
    const QByteArray oldInfo = "<< /Title (Old title) /Author (Old author) /Subject (Old subject) "
                               "/Keywords (old words) /Creator (Old tool) >>";
    // The first row's title has characters XML must escape, and the expected value is the plain
    // text. In the second, clearing the keywords must remove the property, hence "-". The third
    // edits a packet that lacks these properties, so they have to be added. The last has an empty
    // script and must leave the packet's own title, "Old title", although the dictionary says
    // "Info title".
    const struct
    {
        const char *name;
        QByteArray xmp;
        QByteArray info;
        QString script;
        // Expected dc:title, dc:creator, dc:description, pdf:Keywords, xmp:CreatorTool.
        QStringList packet;
    } rows[] = {
        {"every entry changed",
         kFullXmp,
         oldInfo,
         "set-info title \"New <title> & more\"\nset-info author Ann Author\n"
         "set-info subject New subject\nset-info keywords new words\n"
         "set-info creator New tool\n",
         {"New <title> & more", "Ann Author", "New subject", "new words", "New tool"}},
        {"one entry changed, one cleared",
         kFullXmp,
         oldInfo,
         "set-info title Only the title\nset-info keywords \"\"\n",
         {"Only the title", "Old author", "Old subject", "-", "Old tool"}},
        {"a packet without the properties",
         kXmp,
         "<< /Title (T) >>",
         "set-info title Added title\nset-info creator Added tool\n",
         {"Added title", "-", "-", "-", "Added tool"}},
        {"nothing changed, the packet disagreeing",
         kFullXmp,
         "<< /Title (Info title) >>",
         "",
         {"Old title", "Old author", "Old subject", "old words", "Old tool"}},
    };
    // These keys, the dictionary keys below and each row's expected list are matched by position,
    // and the loop's bound of 5 is their common length.
    const char *const keys[]
        = {"dc:title", "dc:creator", "dc:description", "pdf:Keywords", "xmp:CreatorTool"};
    const char *const infoKeys[] = {"/Title", "/Author", "/Subject", "/Keywords", "/Creator"};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
        const QString script = dir.filePath("script.txt");
        ASSERT_TRUE(testsupport::writeFile(in, xmpFixture(row.xmp, row.info)));
        ASSERT_TRUE(testsupport::writeFile(script, row.script.toUtf8()));
        const auto r = runProbe({"edit", in, out, script});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QJsonObject read = xmpAndInfo(out);
        const QJsonObject info = read["info"].toObject();
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(keys[i]);
            EXPECT_EQ(read[keys[i]].toString(), row.packet.at(i));
            // After an edit both places say the same.
            if (!row.script.isEmpty()) {
                // An entry missing from the dictionary is read as "-", the mark the Python script
                // gives a missing property, so a cleared entry has to be gone from both places.
                EXPECT_EQ(info.contains(infoKeys[i]) ? info[infoKeys[i]].toString() : "-",
                          row.packet.at(i));
            }
        }
        // Both packets used by the rows contain this label, which no script edits.
        EXPECT_EQ(read["xmp:Label"].toString(), "kept label");
        // The packet stays well-formed XML.
        const QString number
            = DocDataObjects(out).catalog()["/Metadata"].toString().section(' ', 0, 0);
        const QByteArray xmp
            = runTool("qpdf", {"--show-object=" + number, "--filtered-stream-data", out}).out;
        // This catches a value inserted without escaping, such as the "<title>" and "&" of the
        // first row.
        const auto xml = runTool("xmllint", {"--noout", "-"}, xmp);
        EXPECT_EQ(xml.exitCode, 0) << xml.err.constData() << xmp.constData();
    }
}
