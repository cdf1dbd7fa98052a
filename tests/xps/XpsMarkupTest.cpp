// The XML reader and the markup helpers, from tables of the cases they must get right.
#include "xps/XpsMarkup.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_path.h"
#include "xps/XmlReader.h"
#include "xps/XpsDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tests hand literal texts to the XML reader and the markup helpers and compare the results
// with literals, mostly row by row from a table. Tree owns one parsed document for the length of a
// scope, and outline flattens such a tree into a line of names. miniPath parses path text and has
// pathText write the cells out again, so geometry is compared as strings. The tests share no state
// and need no files, and they free by hand the paths they create.
struct Tree
{
    // Null when the reader refuses the text. The refusal cases destroy such a Tree as well, so
    // xml_node_free gets null there and has to accept it.
    xml_node_t *root;
    // The length is passed beside the pointer, so text holding zero bytes, such as the UTF-16
    // sample, reaches the reader whole.
    explicit Tree(const std::string &text)
        : root(xml_parse_buffer(text.c_str(), int(text.size())))
    {
    }
    ~Tree() { xml_node_free(root); }
};

// The path as text: "M x y", "L x y", "C x1 y1 x2 y2 x y", "Z", rounded to 3 decimals.
std::string pathText(const gfx_path_t *p)
{
    // A path is one flat run of cells: a command cell, then its coordinates. A move or line takes
    // 3 cells, a curve 7 and a close 1, so the loop has to jump by whole commands; a wrong count
    // would read a coordinate as a command.
    std::string out;
    char buf[64];
    for (int i = 0; i < p->count;) {
        const int k = p->cells[i].k;
        const int n = k == gfx_path_cmd_curve_to ? 6 : k == gfx_path_cmd_close ? 0 : 2;
        out += k == gfx_path_cmd_move_to ? "M"
            : k == gfx_path_cmd_line_to  ? "L"
            : k == gfx_path_cmd_curve_to ? "C"
                                         : "Z";
        for (int j = 1; j <= n; ++j) {
            // Adding 0.0 turns a negative zero into a plain one, so a computed -0.0 prints as
            // 0.000 and matches the tables. The largest float has 39 digits before the point,
            // which fits the buffer with sign, blank and decimals.
            std::snprintf(buf, sizeof buf, " %.3f", double(p->cells[i + j].v) + 0.0);
            out += buf;
        }
        out += ";";
        i += 1 + n;
    }
    return out;
}

// The path is turned into text and freed before the return, so callers have nothing to release.
// The fill rule is stored only when the caller gives a place for it.
std::string miniPath(const char *text, int *rule = nullptr)
{
    int r = 0;
    gfx_path_t *p = geometry_parse_mini_language(text, &r);
    std::string s = pathText(p);
    gfx_path_free(p);
    if (rule)
        *rule = r;
    return s;
}

} // namespace

TEST(XmlReader, StructureAndAttributes)
{
    // Both kinds of quote are used on purpose, and the two children test the sibling links as well
    // as the first child.
    Tree t("<a><b/><c x=\"1\" y='2'/></a>");
    ASSERT_NE(t.root, nullptr);
    EXPECT_STREQ(t.root->name, "a");
    xml_node_t *b = t.root->first_child;
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->name, "b");
    xml_node_t *c = b->next_sibling;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->attrs->name, "y"); // the attribute read last comes first
    EXPECT_STREQ(xml_node_attr(c, "x"), "1");

    // With the newest attribute at the front of the list, a lookup that stops at its first match
    // gives the later of two equal names, here 2.
    Tree twice("<a k=\"1\" k=\"2\"/>");
    EXPECT_STREQ(xml_node_attr(twice.root, "k"), "2");
    // Two liberties in one text: no blank between the attributes, and an element that is never
    // closed. Neither may cost the second attribute.
    Tree packed("<a b=\"1\"c=\"2\">");
    EXPECT_STREQ(xml_node_attr(packed.root, "c"), "2");

    // A longer element name is cut, not refused: of 60 letters 47 stay, which with the terminator
    // makes 48 bytes.
    const std::string longName(60, 'n');
    Tree cut("<" + longName + "/>");
    ASSERT_NE(cut.root, nullptr);
    EXPECT_EQ(std::strlen(cut.root->name), 47u);
}

// The element names of a tree in document order, children in brackets, after the reader has
// resolved alternate content.
std::string outline(const xml_node_t *node)
{
    // Siblings are walked in a loop and children by recursion, so a P holding A and a Canvas with
    // B inside gives "P[A Canvas[B]]".
    std::string out;
    for (; node; node = node->next_sibling) {
        out += out.empty() ? "" : " ";
        out += node->name;
        if (node->first_child)
            out += "[" + outline(node->first_child) + "]";
        // Putting a branch's children in the place of its block can leave the parent's last_child
        // on a node that is no longer in the list. The mark spoils the expected text then. The
        // root has no parent and skips the check.
        if (!node->next_sibling && node->parent && node->parent->last_child != node)
            out += "!last"; // the parent's end of list must be the last child
    }
    return out;
}

TEST(XmlReader, AlternateContentTakesTheBranchItUnderstands)
{
    // The prefix x is bound to the same namespace as the default one, so Requires="x" asks for
    // something the reader knows, while v9 stands for a namespace it doesn't. What decides is the
    // namespace a prefix is bound to, not its spelling.
    const std::string open = "<P xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
                             "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/"
                             "2006\" xmlns:v9=\"http://example.com/v9\" "
                             "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06\">";
    struct Case
    {
        const char *what;
        std::string body;
        const char *expected;
    };
    // The expected texts show that the block and its branch vanish and the branch's children move
    // up in their place. For "x v9" one of the two namespaces is unknown, so that choice is passed
    // over and the next one gives C. An empty fallback counts as taken and leaves nothing.
    const Case cases[] = {
        {"a choice of another namespace gives way to the fallback",
         "<A/><mc:AlternateContent><mc:Choice Requires=\"v9\"><v9:Circle/></mc:Choice>"
         "<mc:Fallback><B/><C/></mc:Fallback></mc:AlternateContent><D/>",
         "P[A B C D]"},
        {"a choice requiring only XPS is taken",
         "<mc:AlternateContent><mc:Choice Requires=\"x\"><B/></mc:Choice>"
         "<mc:Fallback><C/></mc:Fallback></mc:AlternateContent>",
         "P[B]"},
        {"a choice needing one unknown namespace of two is passed over",
         "<mc:AlternateContent><mc:Choice Requires=\"x v9\"><B/></mc:Choice>"
         "<mc:Choice Requires=\"x\"><C/></mc:Choice></mc:AlternateContent>",
         "P[C]"},
        {"no branch taken leaves nothing, the last child included",
         "<A/><mc:AlternateContent><mc:Choice Requires=\"v9\"><B/></mc:Choice>"
         "</mc:AlternateContent>",
         "P[A]"},
        {"a block inside the taken branch resolves too",
         "<mc:AlternateContent><mc:Fallback><mc:AlternateContent><mc:Fallback><B/>"
         "</mc:Fallback></mc:AlternateContent><C/></mc:Fallback></mc:AlternateContent>",
         "P[B C]"},
        {"blocks deeper in the tree and an empty fallback",
         "<Canvas><mc:AlternateContent><mc:Fallback/></mc:AlternateContent>"
         "<mc:AlternateContent><mc:Fallback><B/></mc:Fallback></mc:AlternateContent>"
         "</Canvas>",
         "P[Canvas[B]]"},
        {"the compatibility namespace under another prefix",
         "<k:AlternateContent xmlns:k=\"http://schemas.openxmlformats.org/"
         "markup-compatibility/2006\"><k:Fallback><B/></k:Fallback></k:AlternateContent>",
         "P[B]"},
        {"an element of that name in another namespace is kept",
         "<v9:AlternateContent><v9:Fallback/></v9:AlternateContent>",
         "P[v9:AlternateContent[v9:Fallback]]"},
    };
    for (const Case &c : cases) {
        Tree t(open + c.body + "</P>");
        ASSERT_NE(t.root, nullptr) << c.what;
        EXPECT_EQ(outline(t.root), c.expected) << c.what;
    }
}

TEST(XmlReader, AcceptsAndRefuses)
{
    struct Case
    {
        std::string text;
        bool parses;
    };
    // The reader is lenient about structure and strict about syntax. Elements left open, a stray
    // end tag and character data before the root still parse, while unquoted or unended values,
    // missing names, a non-ASCII element name and a DOCTYPE make it return null. So does text
    // without any element.
    const std::vector<Case> cases = {
        {"<!DOCTYPE a><a/>", false},
        {"<?xml version=\"1.0\"?><!-- c --><a/>", true},
        {"<a><b>", true},
        {"</x><a/>", true},
        {"<![CDATA[ <x> ]]><a/>", true},
        {"<!-- open", false},
        {"<?xml", false},
        {"<a x=\"1/>", false},
        {"<a x 1/>", false},
        {"<a x=1/>", false},
        {"<a =\"1\"/>", false},
        {"<>", false},
        {"<a></a  b>", false},
        {"<\xc3\xa9/>", false},
        {"", false},
        {"no markup", false},
    };
    for (const Case &c : cases) {
        Tree t(c.text);
        EXPECT_EQ(t.root != nullptr, c.parses) << c.text;
    }
}

TEST(XmlReader, DecodesReferencesAndUtf16)
{
    // An unknown entity stays as written. In w the reference has no digits and yields code point
    // 0, which ends the string ahead of "tail". In e, 1114112 is hexadecimal 110000, one past the
    // last Unicode code point, so U+FFFD takes its place, while 1F600 becomes four UTF-8 bytes.
    Tree t("<a v=\"x&lt;y&#65;&#x42;&foo;\" w=\"&#x;tail\" e=\"&#x1F600;&#1114112;\"/>");
    ASSERT_NE(t.root, nullptr);
    EXPECT_STREQ(xml_node_attr(t.root, "v"), "x<yAB&foo;");
    EXPECT_STREQ(xml_node_attr(t.root, "w"), ""); // code point 0 ends the value
    EXPECT_STREQ(xml_node_attr(t.root, "e"), "\xF0\x9F\x98\x80\xEF\xBF\xBD");

    // The byte order mark FF FE announces little-endian UTF-16. The loop puts a zero high byte
    // after each character, so E9 becomes E9 00, which the reader has to give back as the UTF-8
    // bytes C3 A9.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<a v=\"\xE9\"/>"))
        utf16 += std::string {c == '\xE9' ? char(0xE9) : c, '\0'};
    Tree u(utf16);
    ASSERT_NE(u.root, nullptr);
    EXPECT_STREQ(xml_node_attr(u.root, "v"), "\xC3\xA9");
}

TEST(XmlReader, DeepNestingFailsAndLongListsFree)
{
    // Far beyond the depth limit the reader must give up with null; a reader or free that recursed
    // without a limit could run out of stack here.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<Canvas>";
    EXPECT_EQ(Tree(deep).root, nullptr);
    // The limit itself is still allowed: exactly kXmlMaxDepth open elements parse. Changing the
    // reader's comparison by one would fail here and not in the case above.
    std::string shallow;
    for (int i = 0; i < kXmlMaxDepth; ++i)
        shallow += "<C>";
    EXPECT_NE(Tree(shallow).root, nullptr);
    // Width has no such limit. When w goes out of scope 200,000 siblings are freed, and a free
    // that recursed along next_sibling would go that many calls deep.
    std::string wide = "<a>";
    for (int i = 0; i < 200000; ++i)
        wide += "<b x=\"1\"/>";
    Tree w(wide + "</a>");
    ASSERT_NE(w.root, nullptr);
    int n = 0;
    for (xml_node_t *c = w.root->first_child; c; c = c->next_sibling)
        ++n;
    EXPECT_EQ(n, 200000);
}

TEST(XpsMarkup, PartNames)
{
    struct Case
    {
        const char *base, *ref, *expect;
    };
    // A rooted reference ignores the base. Each ".." drops one segment, and at the root there is
    // nothing left to drop: from /Documents/1/ the first two of four remove "1" and "Documents",
    // the other two do nothing, and the result is /etc/passwd as a name inside the package.
    const Case cases[] = {
        {"", "/Documents/1/Pages/../Resources/./f.ttf", "/Documents/1/Resources/f.ttf"},
        {"", "/a/b/../../../c", "/c"},
        {"/Documents/1", "Pages/1.fpage", "/Documents/1/Pages/1.fpage"},
        {"/Documents/1", "../Pages/1.fpage", "/Documents/Pages/1.fpage"},
        {"/Documents/1", "/abs/x", "/abs/x"},
        {"/Documents/1/", "../../../../etc/passwd", "/etc/passwd"},
    };
    for (const Case &c : cases) {
        char out[1024];
        EXPECT_STREQ(part_name_resolve(out, c.base, c.ref, sizeof out), c.expect) << c.ref;
    }
    // Without a leading slash an unmatched ".." is kept: in a//b/../../../c the first two remove b
    // and a, the third stays, giving ../c. A rooted name drops it, so "/.." is "/". An empty name
    // becomes ".".
    for (auto c : {std::pair {"a//b/../../../c", "../c"}, std::pair {"/..", "/"},
                   std::pair {"a/./", "a"}, std::pair {"", "."}}) {
        // part_name_normalize rewrites its argument in place, so the literal is first copied to a
        // writable buffer.
        char name[1024];
        std::strcpy(name, c.first);
        EXPECT_STREQ(part_name_normalize(name), c.second) << c.first;
    }
    // Part names compare without regard to letter case, and 0 means equal, as with strcmp.
    EXPECT_EQ(part_name_compare("/Resources/Font.TTF", "/resources/font.ttf"), 0);
    EXPECT_NE(part_name_compare("fonts/a.ttf", "fonts/b.ttf"), 0);
}

TEST(XpsMarkup, AbbreviatedGeometry)
{
    struct Case
    {
        const char *text;
        const char *expect;
    };
    // For Q from 0,0 with control 10,0 and end 10,10, the cubic controls lie two thirds of the way
    // from either end to the control: 6.667,0 and 10,3.333. S mirrors the last control: 20,10
    // about 20,20 is 20,30. A second pair after M is another move, numbers after Z or before a
    // command are dropped, T is skipped with its numbers, and a missing coordinate counts as 0. An
    // arc with a tiny radius or no extent becomes a line.
    const Case cases[] = {
        {"F1 M 0,0 L 10,0 10,10 Z", "M 0.000 0.000;L 10.000 0.000;L 10.000 10.000;Z;"},
        {"M 0,0 5,5 L 9,9", "M 0.000 0.000;M 5.000 5.000;L 9.000 9.000;"},
        {"M 0 0 C 10 0 20 10 20 20 S 30 40 40 40",
         "M 0.000 0.000;C 10.000 0.000 20.000 10.000 20.000 20.000;"
         "C 20.000 30.000 30.000 40.000 40.000 40.000;"},
        {"M 0 0 Q 10 0 10 10", "M 0.000 0.000;C 6.667 0.000 10.000 3.333 10.000 10.000;"},
        {"M 1,1 h 4 v 3 H 0 V 0",
         "M 1.000 1.000;L 5.000 1.000;L 5.000 4.000;L 0.000 4.000;"
         "L 0.000 0.000;"},
        {"m 1,1 l 2,2 z 5 5", "M 1.000 1.000;L 3.000 3.000;Z;"},
        {"1 2 3 M 0,0 T 4 4 L 1", "M 0.000 0.000;L 1.000 0.000;"},
        {"M 0,0 A 0.0005 1 0 0 1 5,5", "M 0.000 0.000;L 5.000 5.000;"},
        {"M 2,2 A 3 3 0 0 1 2,2", "M 2.000 2.000;L 2.000 2.000;"},
        // Relative commands go on from where the one before ended: after a close, from the
        // figure's start; on a path that has nothing yet, from 0,0.
        {"M 1,1 L 5,1 5,5 Z l 2,0 m 1,1 z h 1",
         "M 1.000 1.000;L 5.000 1.000;L 5.000 5.000;Z;L 3.000 1.000;M 4.000 2.000;Z;"
         "L 5.000 2.000;"},
        {"l 5,5 h 2 m 1,1 l 1,0", "M 1.000 1.000;L 2.000 1.000;"},
        {"M 0,0 q 3 0 3 3 q 0 3 -3 3 c 0 0 1 1 2 2 s 1 1 2 2",
         "M 0.000 0.000;C 2.000 0.000 3.000 1.000 3.000 3.000;"
         "C 3.000 5.000 2.000 6.000 0.000 6.000;C 0.000 6.000 1.000 7.000 2.000 8.000;"
         "C 3.000 9.000 3.000 9.000 4.000 10.000;"},
        {"M 5,5 a 0.0001 1 0 0 1 1,1 v 2 a 0.0001 1 0 0 1 -6,-8",
         "M 5.000 5.000;L 6.000 6.000;L 6.000 8.000;L 0.000 0.000;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(miniPath(c.text), c.expect) << c.text;
    // F1 has to set the rule even when the path draws nothing. The start value 0 differs from the
    // expected 1, so an untouched variable can't pass.
    int rule = 0;
    miniPath("F1 M 0,0", &rule);
    EXPECT_EQ(rule, 1);
}

TEST(XpsMarkup, ArcsRunThroughTheRightSide)
{
    // The ends 10,0 and -10,0 lie a full diameter apart on a circle of radius 10 about the origin.
    // Both possible arcs are half circles, so the sweep flag alone picks the side.
    for (int sweep : {1, 0}) {
        gfx_path_t *p = gfx_path_create();
        gfx_path_move_to(p, 10, 0);
        path_arc_to(p, 10, 10, 0, 0, sweep, -10, 0);
        float maxY = -1e9f, minY = 1e9f;
        // The step of three cells holds because arcs are flattened to lines: command, x, y. If
        // path_arc_to came to emit curves, this loop would read the wrong cells.
        for (int i = 0; i < p->count; i += 3) {
            maxY = std::max(maxY, p->cells[i + 2].v);
            minY = std::min(minY, p->cells[i + 2].v);
        }
        const gfx_point_t end = path_current_point(p);
        EXPECT_FLOAT_EQ(end.x, -10);
        EXPECT_FLOAT_EQ(end.y, 0);
        // Clockwise on a y-down page: through (0, 10); the other way through (0, -10).
        if (sweep)
            EXPECT_NEAR(maxY, 10, 0.01);
        else
            EXPECT_NEAR(minY, -10, 0.01);
        // A half circle in one-degree steps gives about 180 points and the first move; 170 leaves
        // room for rounding of the step count.
        EXPECT_GT(p->count / 3, 170); // one-degree steps
        gfx_path_free(p);
    }
}

TEST(XpsMarkup, Colours)
{
    struct Case
    {
        const char *text;
        const char *space;
        // Alpha comes first, then up to four components; entries a row leaves out are zero.
        float v[5];
    };
    // Hex digits are read in pairs from the left, so #0F0 is red 0F = 15, green 0 and no blue.
    // After sc#, three numbers are a colour and four begin with alpha. For ContextColor the count
    // after alpha picks the space: four give CMYK, one gives gray.
    const Case cases[] = {
        {"#80FF0000", "DeviceRGB", {128 / 255.0f, 1, 0, 0}},
        {"#00FF00", "DeviceRGB", {1, 0, 1, 0}},
        {"#0F0", "DeviceRGB", {1, 15 / 255.0f, 0, 0}},
        {"sc#0.5,0.25,1", "DeviceRGB", {1, 0.5f, 0.25f, 1}},
        {"sc#0.5,1,0,0", "DeviceRGB", {0.5f, 1, 0, 0}},
        {"ContextColor /p.icc 1,0.1,0.2,0.3,0.4", "DeviceCMYK", {1, 0.1f, 0.2f, 0.3f, 0.4f}},
        {"ContextColor /p.icc 0.5,0.25", "DeviceGray", {0.5f, 0.25f}},
        {"Red", "DeviceRGB", {1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        gfx_colorspace_t *cs = nullptr;
        // The call passes no length, so the size of 32 is something color_from_text and its
        // callers have to agree on.
        float v[32];
        color_from_text(c.text, &cs, v);
        EXPECT_STREQ(cs->name, c.space) << c.text;
        // The bound is inclusive because value 0 is alpha and the n components follow it.
        for (int i = 0; i <= cs->n; ++i)
            EXPECT_NEAR(v[i], c.v[i], 1e-4) << c.text << " value " << i;
    }
    // A list longer than the caller's array stores what fits.
    std::string longList = "ContextColor /p.icc 1";
    // Alpha and 100 components are more than three times what v holds, so a store without a limit
    // would write past it. A component count that fits no other space ends as gray.
    for (int i = 0; i < 100; ++i)
        longList += ",0.5";
    gfx_colorspace_t *cs = nullptr;
    float v[32];
    color_from_text(longList.c_str(), &cs, v);
    EXPECT_STREQ(cs->name, "DeviceGray");
}

TEST(XpsMarkup, MatricesRectanglesCaps)
{
    gfx_matrix_t m;
    matrix_from_text("1,0,0,1,10,20", &m);
    EXPECT_FLOAT_EQ(m.e, 10);
    EXPECT_FLOAT_EQ(m.f, 20);
    // Missing numbers keep their identity values: a becomes 2 and d stays 1. m still holds the
    // matrix read before, so this also shows that the helper starts afresh.
    matrix_from_text("2", &m);
    EXPECT_FLOAT_EQ(m.a, 2);
    EXPECT_FLOAT_EQ(m.d, 1);
    // Blanks do not separate the numbers of a matrix, so nothing reaches e and it stays 0.
    matrix_from_text("1 0 0 1 10 20", &m);
    EXPECT_FLOAT_EQ(m.e, 0);
    gfx_rect_t r;
    // The text is x, y, width, height while the rectangle keeps corners: 1 + 3 = 4 and 2 + 4 = 6.
    rect_from_text("1,2,3,4", &r);
    EXPECT_FLOAT_EQ(r.x1, 4);
    EXPECT_FLOAT_EQ(r.y1, 6);
    // Empty text sets the rectangle too: x1 is 1 afterwards, not the 4 left by the call before.
    rect_from_text("", &r);
    EXPECT_FLOAT_EQ(r.x1, 1);
    EXPECT_EQ(line_cap_from_name("Round"), 1);
    EXPECT_EQ(line_cap_from_name("Triangle"), 3);
    // Cap names are matched with their letter case, and an unknown or null name falls back to 0.
    EXPECT_EQ(line_cap_from_name("round"), 0);
    EXPECT_EQ(line_cap_from_name(nullptr), 0);
}

TEST(XpsMarkup, StaticResourcesAndFigures)
{
    Tree t("<R><SolidColorBrush x:Key=\"B1\" Color=\"#1\"/><SolidColorBrush x:Key=\"B1\" "
           "Color=\"#2\"/><PathGeometry x:Key=\"G\"><PathFigure StartPoint=\"0,0\" "
           "IsClosed=\"true\" IsFilled=\"false\"><PolyLineSegment Points=\"10,0 10,10\" "
           "IsStroked=\"false\"/></PathFigure></PathGeometry></R>");
    ASSERT_NE(t.root, nullptr);
    // Entries go in front: the later of two equal keys is found first.
    std::vector<xps_resource_t> entries(3);
    int i = 0;
    xps_resource_t *head = nullptr;
    for (xml_node_t *c = t.root->first_child; c; c = c->next_sibling, ++i) {
        // Each entry points at the one made before it by address. That is why the vector gets its
        // full size first: growing it here would move the entries and break the links.
        entries[size_t(i)] = {xml_node_attr(c, "x:Key"), nullptr, nullptr, c, head, nullptr};
        head = &entries[size_t(i)];
    }
    xml_node_t *found = resource_find_static(head, "{StaticResource B1}", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(xml_node_attr(found, "Color"), "#2");
    // The key is taken exactly as written up to the brace, so a trailing blank makes it another
    // key. Text without the braces is no reference at all.
    EXPECT_EQ(resource_find_static(head, "{StaticResource B1 }", nullptr), nullptr);
    EXPECT_EQ(resource_find_static(head, "B1", nullptr), nullptr);

    xml_node_t *geometry = resource_find_static(head, "{StaticResource G}", nullptr);
    ASSERT_NE(geometry, nullptr);
    int rule = 0;
    // The third argument asks for the fill with 0 and for the stroke with 1. An unfilled figure
    // still gives a path, only an empty one, and the caller has to free it.
    gfx_path_t *fill = geometry_read(head, geometry, 0, &rule);
    EXPECT_EQ(fill->count, 0); // not filled
    gfx_path_free(fill);
    // The closing edge is a line and not a Z: after the gaps the last move is 10,10, so a Z would
    // close to that point instead of the figure's start at 0,0.
    gfx_path_t *stroke = geometry_read(head, geometry, 1, &rule);
    // Unstroked segments leave gaps: moves instead of lines, then a line back to the start.
    EXPECT_EQ(pathText(stroke), "M 0.000 0.000;M 10.000 0.000;M 10.000 10.000;L 0.000 0.000;");
    gfx_path_free(stroke);
}
