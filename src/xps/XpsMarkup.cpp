/*
 * Turns attribute text and elements of XPS markup into graphics values: part names, matrices,
 * rectangles, colours and above all paths. geometry_read is the main entry for shapes: it resolves
 * resource references, runs the abbreviated path syntax through a tokenizer and command loop, adds
 * PathFigure elements segment by segment and finally transforms the whole path. Both routes share
 * the same arc code, which draws arcs as short lines. The figure functions take a stroking flag
 * because the outline and the filled area of one figure can differ. Malformed input mostly falls
 * back to defaults instead of reporting an error.
 */
#include "xps/XpsMarkup.h"

#include "core/gfx_string.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_path.h"
#include "xps/XmlReader.h"
#include "xps/XpsDocument.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- part names ----

int part_name_compare(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // The casts keep bytes above 127 positive, so the sign of the result follows byte order.
        // Only ASCII letters are folded: "/A.xaml" and "/a.xaml" compare equal.
        int ca = (unsigned char)*a;
        int cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z')
            ca += 32;
        if (cb >= 'A' && cb <= 'Z')
            cb += 32;
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
}

// Rewrites the name in place, dropping empty and "." segments and letting ".." remove the segment
// before it. "/a/b/../c" becomes "/a/c". A relative "a/../../b" becomes "../b", because the second
// ".." has nothing left to remove and is kept.
char *part_name_normalize(char *name)
{
    const bool absolute = name[0] == '/';
    const size_t len = std::strlen(name);
    // Segments written so far: start offsets into the output; a kept ".." is not removable.
    std::vector<size_t> starts;
    std::vector<bool> removable;
    std::vector<char> out;
    out.reserve(len + 2);
    if (absolute)
        out.push_back('/');
    size_t i = 0;
    while (i <= len) {
        size_t j = i;
        while (j < len && name[j] != '/')
            ++j;
        const size_t n = j - i;
        const char *seg = name + i;
        if (n == 0 || (n == 1 && seg[0] == '.')) {
            // dropped
        } else if (n == 2 && seg[0] == '.' && seg[1] == '.') {
            if (!removable.empty() && removable.back()) {
                // The start offset was taken before the separator was written, so cutting there
                // removes the segment together with its leading slash.
                out.resize(starts.back());
                starts.pop_back();
                removable.pop_back();
            } else if (!absolute) {
                // In a relative name a leading ".." still matters to whoever joins it to a base,
                // so it stays. In an absolute name it would climb above the root and is ignored.
                starts.push_back(out.size());
                if (!out.empty() && out.back() != '/')
                    out.push_back('/');
                out.push_back('.');
                out.push_back('.');
                removable.push_back(false);
            }
        } else {
            starts.push_back(out.size());
            if (!out.empty() && out.back() != '/')
                out.push_back('/');
            out.insert(out.end(), seg, seg + n);
            removable.push_back(true);
        }
        i = j + 1;
    }
    if (out.empty())
        out.push_back('.');
    // The output is never longer than the input (plus nothing), so it fits in place.
    std::memcpy(name, out.data(), out.size());
    name[out.size()] = 0;
    return name;
}

char *part_name_resolve(char *out, const char *base, const char *ref, size_t size)
{
    // A reference with a leading slash ignores the base. Otherwise the two are joined and
    // normalised: base "/Docs/1/" with "../p.fpage" gives "/Docs/1//../p.fpage" and then
    // "/Docs/p.fpage", so a trailing slash on the base does no harm.
    if (ref[0] == '/') {
        gfx_copy_string(out, ref, size);
    } else {
        gfx_copy_string(out, base, size);
        gfx_append_string(out, "/", size);
        gfx_append_string(out, ref, size);
    }
    return part_name_normalize(out);
}

// ---- static resources ----

xml_node_t *resource_find_static(xps_resource_t *chain, const char *text, char *base_out)
{
    static const char prefix[] = "{StaticResource ";
    if (!text || std::strncmp(text, prefix, sizeof(prefix) - 1) != 0)
        return nullptr;
    char key[1024];
    gfx_copy_string(key, text + sizeof(prefix) - 1, sizeof(key));
    // The last brace ends the key, so a key may contain braces itself.
    char *close = std::strrchr(key, '}');
    if (close)
        *close = 0;
    // The inner loop goes through one dictionary, the outer one moves to the enclosing dictionary.
    // The innermost definition of a key therefore wins. The parent is read from dict, as it is set
    // on a dictionary's first entry.
    for (xps_resource_t *dict = chain; dict; dict = dict->parent) {
        for (xps_resource_t *e = dict; e; e = e->next) {
            if (e->name && std::strcmp(e->name, key) == 0) {
                // The base directory also sits on the first entry, hence dict and not e. base_out
                // must have room for 1024 bytes and keeps its content when the dictionary has no
                // base of its own.
                if (base_out && dict->base_uri)
                    gfx_copy_string(base_out, dict->base_uri, 1024);
                return e->data;
            }
        }
    }
    return nullptr;
}

// Swaps an attribute that refers to a resource for the element it names. On success the text
// becomes null and the element is set, so callers can treat the two as alternatives. Literal text
// and unknown keys leave both unchanged.
void resource_resolve_attr(xps_resource_t *chain, const char **value, xml_node_t **element_out,
                           char *base_out)
{
    if (!*value)
        return;
    if (xml_node_t *found = resource_find_static(chain, *value, base_out)) {
        *value = nullptr;
        *element_out = found;
    }
}

// Frees one dictionary along next; enclosing dictionaries reached through parent are left alone.
// name and data point into an XML tree, so they are not freed on their own, and they become
// invalid once base_xml is gone.
void resource_chain_free(xps_resource_t *entry)
{
    while (entry) {
        xps_resource_t *next = entry->next;
        xml_node_free(entry->base_xml);
        free(entry->base_uri);
        free(entry);
        entry = next;
    }
}

// ---- paths ----

gfx_point_t path_current_point(const gfx_path_t *path)
{
    gfx_point_t p {0, 0};
    // A path without a current point yields the origin, so callers need no separate case for it.
    if (!gfx_path_current_point(path, &p.x, &p.y))
        p = {0, 0};
    return p;
}

namespace {

// The angle that turns p onto q, positive when the cross product is. From (1, 0) to (0, 1) it is
// +π/2, and to (0, -1) it is -π/2. A zero-length vector gives 0.
float signedAngle(float px, float py, float qx, float qy)
{
    const double len
        = std::sqrt((double(px) * px + double(py) * py) * (double(qx) * qx + double(qy) * qy));
    double c = len > 0 ? (double(px) * qx + double(py) * qy) / len : 1;
    // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
    if (c > 1)
        c = 1;
    if (c < -1)
        c = -1;
    double a = std::acos(c);
    if (double(px) * qy - double(py) * qx < 0)
        a = -a;
    return float(a);
}

bool finite(float v)
{
    return std::isfinite(v);
}

} // namespace

namespace {

// An arc from (x0, y0), the path's current point, to (x, y).
void arcFrom(gfx_path_t *path, float x0, float y0, float rx, float ry, float rotation,
             int large_arc, int sweep, float x, float y)
{
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Without two usable radii there is no ellipse, so the arc becomes a straight line. The test
    // for equal end points also avoids a chord of length zero in the computation below.
    if (!finite(rx) || !finite(ry) || !finite(rotation) || rx < 0.001f || ry < 0.001f
        || (x == x0 && y == y0)) {
        gfx_path_line_to(path, x, y);
        return;
    }
    // Half the chord, turned into the ellipse's own axes. With the origin at the chord's midpoint,
    // the start is (x1, y1) and the end is (-x1, -y1).
    const gfx_point_t d1
        = gfx_vector_transform(gfx_matrix_rotate(-rotation), (x0 - x) / 2, (y0 - y) / 2);
    const double x1 = d1.x, y1 = d1.y;
    const double L = x1 * x1 / (double(rx) * rx) + y1 * y1 / (double(ry) * ry);
    // The radii are too small to reach both points and grow by the same factor until they just do.
    // With radii 1 from (0, 0) to (4, 0), x1 is -2 and L is 4, so both radii become 2.
    if (L > 1) {
        rx = float(rx * std::sqrt(L));
        ry = float(ry * std::sqrt(L));
    }
    const double rx2 = double(rx) * rx, ry2 = double(ry) * ry;
    const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
    double t = den > 0 ? (rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / den : 0;
    // After the radii were enlarged the true value is 0, and rounding may leave it just below,
    // where sqrt would give NaN.
    if (t < 0)
        t = 0;
    double c = std::sqrt(t);
    // Two ellipses of this size pass through both points, with centres on opposite sides of the
    // chord. The flags choose one: equal flags take the negative root.
    if ((large_arc != 0) == (sweep != 0))
        c = -c;
    const double cx1 = c * rx * y1 / ry;
    const double cy1 = -c * ry * x1 / rx;
    const gfx_point_t cr
        = gfx_vector_transform(gfx_matrix_rotate(rotation), float(cx1), float(cy1));
    const float cx = cr.x + (x0 + x) / 2;
    const float cy = cr.y + (y0 + y) / 2;
    // Start and end seen from the centre and divided by the radii lie on the unit circle, where
    // plain angles can be measured.
    const float ux = float((x1 - cx1) / rx), uy = float((y1 - cy1) / ry);
    const float vx = float((-x1 - cx1) / rx), vy = float((-y1 - cy1) / ry);
    const float a1 = signedAngle(1, 0, ux, uy);
    const float span = signedAngle(ux, uy, vx, vy);
    // Maps the unit circle onto the ellipse: scale to the radii, turn by the rotation, then move
    // to the centre.
    const gfx_matrix_t m = gfx_matrix_concat(
        gfx_matrix_concat(gfx_matrix_scale(rx, ry), gfx_matrix_rotate(rotation)),
        gfx_matrix_translate(cx, cy));
    const double twoPi = 2 * M_PI;
    // This is π/180, so the arc is approximated by one line for about each degree.
    const double step = 0.017453292;
    double e = double(a1) + span;
    // span can be negative, so the end angle is raised by full turns until it is not below the
    // start. The cap on turns keeps the loop finite for any input.
    for (int guard = 0; e < a1 && guard < 4; ++guard)
        e += twoPi;
    auto lineAt = [&](double a) {
        const gfx_point_t p = gfx_point_transform(m, float(std::cos(a)), float(std::sin(a)));
        gfx_path_line_to(path, p.x, p.y);
    };
    if (std::isfinite(e) && std::isfinite(double(a1))) {
        // With sweep the angle rises from a1 to e, otherwise it falls from a1 plus a full turn to
        // e. From (1, 0) to (0, 1) with radii 1, large_arc 0 and sweep 1, the centre is (0, 0) and
        // the angle runs from 0 to 90 degrees. With sweep 0 the centre is (1, 1) and it falls from
        // 270 to 180.
        if (sweep) {
            for (double a = a1; a < e; a += step)
                lineAt(a);
        } else {
            for (double a = a1 + twoPi; a > e; a -= step)
                lineAt(a);
        }
        lineAt(e);
    }
    // The computed end carries rounding errors, so the path is led to the exact end point. Later
    // segments and closing then start from the right place.
    gfx_path_line_to(path, x, y);
}

} // namespace

void path_arc_to(gfx_path_t *path, float rx, float ry, float rotation, int large_arc, int sweep,
                 float x, float y)
{
    // Asks the path for its current point. The command loop of the mini-language calls arcFrom
    // directly with the point it tracks itself.
    const gfx_point_t cur = path_current_point(path);
    arcFrom(path, cur.x, cur.y, rx, ry, rotation, large_arc, sweep, x, y);
}

namespace {

// One command letter or one number. text points into the source string, which must outlive the
// tokens, and c is the character found there.
struct Token
{
    bool letter;
    const char *text;
    char c;
};

bool startsNumber(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool inNumber(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

std::vector<Token> tokenize(const char *s)
{
    std::vector<Token> tokens;
    while (*s) {
        const char c = *s;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            tokens.push_back({true, s, c});
            ++s;
        } else if (startsNumber(c)) {
            tokens.push_back({false, s, c});
            // An "e" within a number is consumed here, so "1e3" is one number token and its "e" is
            // not mistaken for a command.
            while (*s && inNumber(*s))
                ++s;
        } else {
            // Commas, blanks and other characters merely separate tokens.
            ++s;
        }
    }
    return tokens;
}

int commandArity(char c)
{
    // The count of numbers one run of the command takes. 0 stands for closing as well as for
    // unknown letters, and the command loop drops numbers that follow either.
    switch (c) {
    case 'F':
    case 'H':
    case 'h':
    case 'V':
    case 'v':
        return 1;
    case 'M':
    case 'm':
    case 'L':
    case 'l':
        return 2;
    case 'S':
    case 's':
    case 'Q':
    case 'q':
        return 4;
    case 'C':
    case 'c':
        return 6;
    case 'A':
    case 'a':
        return 7;
    default:
        return 0;
    }
}

// A number token's text, copied out so that parsing stops at the token's end.
void tokenText(const Token &t, char *buf, size_t size)
{
    size_t n = 0;
    const char *s = t.text;
    // One byte is reserved for the terminator, so a longer number is cut to size - 1 characters.
    while (s[n] && inNumber(s[n]) && n + 1 < size)
        ++n;
    std::memcpy(buf, s, n);
    buf[n] = 0;
}

} // namespace

gfx_path_t *geometry_parse_mini_language(const char *text, int *fill_rule)
{
    gfx_path_t *path = gfx_path_create();
    if (!text)
        return path;
    const std::vector<Token> tokens = tokenize(text);
    size_t i = 0;
    char cmd = 0;
    char previous = 0;
    float rvx = 0, rvy = 0;
    // The current point and the start of the figure, followed here as the commands go: asking
    // the path walks all of it, which made long path data take time growing with its square.
    gfx_point_t cur {0, 0}, start {0, 0};
    // A drawing command on an empty path adds nothing, and leaves the current point at 0,0.
    const auto reach = [&](float x, float y) {
        if (path->count > 0)
            cur = {x, y};
    };
    while (i < tokens.size()) {
        if (tokens[i].letter) {
            // A number in this position leaves cmd as it is, which repeats the last command: "L
            // 1,2 3,4" draws two lines. Each pass consumes at least one token, so the loop ends.
            cmd = tokens[i].c;
            ++i;
        } else if (commandArity(cmd) == 0) {
            ++i; // a number no command takes
            continue;
        }
        const int n = commandArity(cmd);
        // Arguments missing before the next letter or the end of the text stay 0: "L 5" draws to
        // (5, 0).
        float v[7] = {0, 0, 0, 0, 0, 0, 0};
        int ints[7] = {0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < n; ++k) {
            if (i < tokens.size() && !tokens[i].letter) {
                char buf[64];
                tokenText(tokens[i], buf, sizeof(buf));
                v[k] = gfx_parse_float(buf);
                ints[k] = std::atoi(buf);
                ++i;
            }
        }
        // rvx and rvy hold the last cubic's end point minus its second control point. Smooth
        // curves mirror that control point, but only directly after another cubic; otherwise their
        // first control point is the current point.
        if (!(previous == 'C' || previous == 'c' || previous == 'S' || previous == 's')) {
            rvx = 0;
            rvy = 0;
        }
        switch (cmd) {
        case 'F':
            if (fill_rule)
                *fill_rule = ints[0];
            break;
        case 'M':
        case 'm': {
            const float ox = cmd == 'm' ? cur.x : 0, oy = cmd == 'm' ? cur.y : 0;
            gfx_path_move_to(path, ox + v[0], oy + v[1]);
            // A move sets both the current point and the start of the figure, the place Z returns
            // to.
            cur = start = {ox + v[0], oy + v[1]};
            break;
        }
        case 'L':
        case 'l': {
            const float ox = cmd == 'l' ? cur.x : 0, oy = cmd == 'l' ? cur.y : 0;
            gfx_path_line_to(path, ox + v[0], oy + v[1]);
            reach(ox + v[0], oy + v[1]);
            break;
        }
        case 'H':
        case 'h': {
            const float x = cmd == 'h' ? cur.x + v[0] : v[0];
            gfx_path_line_to(path, x, cur.y);
            reach(x, cur.y);
            break;
        }
        case 'V':
        case 'v': {
            const float y = cmd == 'v' ? cur.y + v[0] : v[0];
            gfx_path_line_to(path, cur.x, y);
            reach(cur.x, y);
            break;
        }
        case 'C':
        case 'c': {
            const float ox = cmd == 'c' ? cur.x : 0, oy = cmd == 'c' ? cur.y : 0;
            const float x2 = ox + v[2], y2 = oy + v[3], x = ox + v[4], y = oy + v[5];
            gfx_path_curve_to(path, ox + v[0], oy + v[1], x2, y2, x, y);
            rvx = x - x2;
            rvy = y - y2;
            reach(x, y);
            break;
        }
        case 'S':
        case 's': {
            const float ox = cmd == 's' ? cur.x : 0, oy = cmd == 's' ? cur.y : 0;
            const float x2 = ox + v[0], y2 = oy + v[1], x = ox + v[2], y = oy + v[3];
            // For a curve that ended at (10, 10) with its second control point at (8, 6), rv is
            // (2, 4) and this first control point is (12, 14). cur must still be the old point
            // here, so reach comes afterwards.
            gfx_path_curve_to(path, cur.x + rvx, cur.y + rvy, x2, y2, x, y);
            rvx = x - x2;
            rvy = y - y2;
            reach(x, y);
            break;
        }
        case 'Q':
        case 'q': {
            const float ox = cmd == 'q' ? cur.x : 0, oy = cmd == 'q' ? cur.y : 0;
            const float px = ox + v[0], py = oy + v[1], ex = ox + v[2], ey = oy + v[3];
            // A quadratic curve is drawn as the equal cubic, whose control points lie two thirds
            // of the way from each end to px, py. With x values 0, 3 and 6 the controls fall at 2
            // and 4.
            gfx_path_curve_to(path, (cur.x + 2 * px) / 3, (cur.y + 2 * py) / 3, (ex + 2 * px) / 3,
                              (ey + 2 * py) / 3, ex, ey);
            reach(ex, ey);
            break;
        }
        case 'A':
        case 'a': {
            const float ox = cmd == 'a' ? cur.x : 0, oy = cmd == 'a' ? cur.y : 0;
            // Only the end point is relative for "a"; radii, rotation and flags are taken as
            // written. The flags come from the integer parse.
            arcFrom(path, cur.x, cur.y, v[0], v[1], v[2], ints[3], ints[4], ox + v[5], oy + v[6]);
            reach(ox + v[5], oy + v[6]);
            break;
        }
        case 'Z':
        case 'z':
            gfx_path_close(path);
            // After closing, relative commands count from the figure's start.
            reach(start.x, start.y);
            break;
        default:
            break;
        }
        previous = cmd;
    }
    return path;
}

namespace {

// Points of a segment's Points attribute: separated by spaces, each "x,y".
std::vector<gfx_point_t> readPoints(const char *s)
{
    std::vector<gfx_point_t> pts;
    if (!s)
        return pts;
    while (*s) {
        while (*s == ' ')
            ++s;
        if (!*s)
            break;
        float x = 0, y = 0;
        // An entry that is not a pair is left out and reading resumes after the next space, so
        // "1,2 x 3,4" yields two points.
        if (std::sscanf(s, "%g,%g", &x, &y) == 2)
            pts.push_back({x, y});
        while (*s && *s != ' ')
            ++s;
    }
    return pts;
}

bool unstroked(xml_node_t *e)
{
    const char *v = xml_node_attr(e, "IsStroked");
    // A missing attribute means stroked; only the exact text "false" makes a gap.
    return v && std::strcmp(v, "false") == 0;
}

} // namespace

bool point_from_text(const char *text, float *x, float *y)
{
    // The outputs are written only when both numbers were read. Callers that ignore the result
    // rely on this and set their defaults beforehand.
    float a = 0, b = 0;
    if (!text || std::sscanf(text, "%g,%g", &a, &b) != 2)
        return false;
    *x = a;
    *y = b;
    return true;
}

void figure_add_arc_segment(gfx_path_t *path, xml_node_t *element, int stroking, int *unstroked_out)
{
    const char *point = xml_node_attr(element, "Point");
    const char *size = xml_node_attr(element, "Size");
    const char *rotation = xml_node_attr(element, "RotationAngle");
    const char *large = xml_node_attr(element, "IsLargeArc");
    const char *sweep = xml_node_attr(element, "SweepDirection");
    // The segment is left out unless the five attributes are present, and the current point then
    // stays where it was.
    if (!point || !size || !rotation || !large || !sweep)
        return;
    float x = 0, y = 0, rx = 0, ry = 0;
    point_from_text(point, &x, &y);
    point_from_text(size, &rx, &ry);
    // When stroking, an unstroked segment becomes a move to its end point, which leaves a gap in
    // the outline. When filling it is drawn as usual, since it still bounds the area.
    if (stroking && unstroked(element)) {
        *unstroked_out = 1;
        gfx_path_move_to(path, x, y);
        return;
    }
    path_arc_to(path, rx, ry, gfx_parse_float(rotation), std::strcmp(large, "true") == 0,
                std::strcmp(sweep, "Clockwise") == 0, x, y);
}

void figure_add_line_segment(gfx_path_t *path, xml_node_t *element, int stroking,
                             int *unstroked_out)
{
    const std::vector<gfx_point_t> pts = readPoints(xml_node_attr(element, "Points"));
    // The gap applies to the whole element, so each of its points becomes a move and the next
    // segment starts from the last one.
    const bool gap = stroking && unstroked(element);
    if (gap)
        *unstroked_out = 1;
    for (const gfx_point_t &p : pts) {
        if (gap)
            gfx_path_move_to(path, p.x, p.y);
        else
            gfx_path_line_to(path, p.x, p.y);
    }
}

void figure_add_bezier_segment(gfx_path_t *path, xml_node_t *element, int stroking,
                               int *unstroked_out)
{
    const std::vector<gfx_point_t> pts = readPoints(xml_node_attr(element, "Points"));
    const bool gap = stroking && unstroked(element);
    if (gap)
        *unstroked_out = 1;
    // Three points make one curve and a remainder is dropped: 7 points give curves at i = 0 and 3.
    // Writing the test as i + 2 avoids an unsigned underflow for short lists.
    for (size_t i = 0; i + 2 < pts.size(); i += 3) {
        if (gap)
            gfx_path_move_to(path, pts[i + 2].x, pts[i + 2].y);
        else
            gfx_path_curve_to(path, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x,
                              pts[i + 2].y);
    }
}

void figure_add_quadratic_segment(gfx_path_t *path, xml_node_t *element, int stroking,
                                  int *unstroked_out)
{
    const std::vector<gfx_point_t> pts = readPoints(xml_node_attr(element, "Points"));
    const bool gap = stroking && unstroked(element);
    if (gap)
        *unstroked_out = 1;
    // The path is asked for its current point once; each curve then ends where the next
    // one starts.
    gfx_point_t cur = path_current_point(path);
    // Points are taken as pairs of control point and end point; a single one left over is ignored.
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
        const gfx_point_t p = pts[i], e = pts[i + 1];
        if (gap) {
            gfx_path_move_to(path, e.x, e.y);
            cur = e;
            continue;
        }
        gfx_path_curve_to(path, (cur.x + 2 * p.x) / 3, (cur.y + 2 * p.y) / 3, (e.x + 2 * p.x) / 3,
                          (e.y + 2 * p.y) / 3, e.x, e.y);
        // On an empty path the curve adds nothing, so the current point must not move either.
        if (path->count > 0)
            cur = e;
    }
}

void figure_read(gfx_path_t *path, xml_node_t *element, int stroking)
{
    const char *closedText = xml_node_attr(element, "IsClosed");
    const char *filledText = xml_node_attr(element, "IsFilled");
    // The defaults differ: without the attributes a figure is open but filled.
    const bool closed = closedText && std::strcmp(closedText, "true") == 0;
    const bool filled = !filledText || std::strcmp(filledText, "true") == 0;
    float sx = 0, sy = 0;
    point_from_text(xml_node_attr(element, "StartPoint"), &sx, &sy);
    // An unfilled figure adds nothing to the area, yet its outline is still drawn when stroking.
    if (!stroking && !filled)
        return;
    gfx_path_move_to(path, sx, sy);
    int skipped = 0;
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        if (std::strcmp(c->name, "ArcSegment") == 0)
            figure_add_arc_segment(path, c, stroking, &skipped);
        else if (std::strcmp(c->name, "PolyBezierSegment") == 0)
            figure_add_bezier_segment(path, c, stroking, &skipped);
        else if (std::strcmp(c->name, "PolyLineSegment") == 0)
            figure_add_line_segment(path, c, stroking, &skipped);
        else if (std::strcmp(c->name, "PolyQuadraticBezierSegment") == 0)
            figure_add_quadratic_segment(path, c, stroking, &skipped);
    }
    if (closed) {
        // After a gap the path has been restarted by a move, so closing it would lead back to the
        // point behind the gap. A line to the figure's real start point is drawn instead.
        if (stroking && skipped)
            gfx_path_line_to(path, sx, sy);
        else
            gfx_path_close(path);
    }
}

gfx_path_t *geometry_read(xps_resource_t *chain, xml_node_t *element, int stroking, int *fill_rule)
{
    const char *figures = xml_node_attr(element, "Figures");
    const char *fillRule = xml_node_attr(element, "FillRule");
    const char *transform = xml_node_attr(element, "Transform");
    xml_node_t *transformElement = nullptr;
    xml_node_t *figuresElement = nullptr;
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        if (std::strcmp(c->name, "PathGeometry.Transform") == 0)
            transformElement = c->first_child;
    }
    // This follows the search for the child element, so a resolved Transform reference replaces a
    // transform given as a child.
    resource_resolve_attr(chain, &transform, &transformElement, nullptr);
    resource_resolve_attr(chain, &figures, &figuresElement, nullptr);
    // The attribute is applied before the figures are parsed, so an F command in the path data
    // overrides it. Other attribute values leave the caller's setting alone.
    if (fillRule && fill_rule) {
        if (std::strcmp(fillRule, "NonZero") == 0)
            *fill_rule = 1;
        else if (std::strcmp(fillRule, "EvenOdd") == 0)
            *fill_rule = 0;
    }
    gfx_matrix_t m = gfx_identity;
    if (transform)
        matrix_from_text(transform, &m);
    // matrix_from_element overwrites the whole matrix, so the element replaces the text form and
    // is not combined with it.
    if (transformElement)
        matrix_from_element(transformElement, &m);
    gfx_path_t *path
        = figures ? geometry_parse_mini_language(figures, fill_rule) : gfx_path_create();
    // A Figures reference can lead to a single PathFigure; it is added ahead of the figures
    // written as children.
    if (figuresElement && std::strcmp(figuresElement->name, "PathFigure") == 0)
        figure_read(path, figuresElement, stroking);
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        if (std::strcmp(c->name, "PathFigure") == 0)
            figure_read(path, c, stroking);
    }
    // Transforming at the end treats figures from the text, the resource and the children alike.
    if (transform || transformElement)
        gfx_path_transform(path, m);
    return path;
}

// ---- values ----

int line_cap_from_name(const char *text)
{
    if (!text)
        return 0;
    if (std::strcmp(text, "Round") == 0)
        return 1;
    if (std::strcmp(text, "Square") == 0)
        return 2;
    if (std::strcmp(text, "Triangle") == 0)
        return 3;
    // A missing attribute gives the same cap, 0, as a name not listed above.
    return 0;
}

namespace {

// Up to `count` comma-separated numbers into values; missing ones keep what is there.
void numberList(const char *s, float *values, int count)
{
    // A list that ends early stops the loop, so the caller's defaults remain for the rest.
    for (int i = 0; s && *s && i < count; ++i) {
        values[i] = gfx_parse_float(s);
        s = std::strchr(s, ',');
        if (s)
            ++s;
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Other characters count as 0, so a malformed colour still yields a value in range.
    return 0;
}

} // namespace

void matrix_from_text(const char *text, gfx_matrix_t *matrix)
{
    // The defaults form the identity, so a shortened "2,0,0,2" scales by 2 without moving.
    float v[6] = {1, 0, 0, 1, 0, 0};
    numberList(text, v, 6);
    *matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
}

void matrix_from_element(xml_node_t *element, gfx_matrix_t *matrix)
{
    *matrix = gfx_identity;
    // A null element, another element type or a missing Matrix attribute leaves the identity set
    // above.
    if (element && std::strcmp(element->name, "MatrixTransform") == 0) {
        if (const char *m = xml_node_attr(element, "Matrix"))
            matrix_from_text(m, matrix);
    }
}

void rect_from_text(const char *text, gfx_rect_t *rect)
{
    float v[4] = {0, 0, 1, 1};
    // The text gives position and size, while the rectangle stores two corners: "10,20,30,40"
    // becomes 10, 20, 40, 60.
    numberList(text, v, 4);
    *rect = {v[0], v[1], v[0] + v[2], v[1] + v[3]};
}

// Writes alpha to values[0] and the colour components after it, so values needs room for 32
// floats. Null or unrecognised text gives opaque black in RGB.
void color_from_text(const char *text, gfx_colorspace_t **colorspace, float *values)
{
    *colorspace = gfx_colorspace_device_rgb();
    values[0] = 1;
    values[1] = values[2] = values[3] = 0;
    if (!text)
        return;
    if (text[0] == '#') {
        const size_t len = std::strlen(text);
        auto pair = [&](size_t at) {
            const char hi = at < len ? text[at] : 0;
            const char lo = at + 1 < len ? text[at + 1] : 0;
            return float(hexDigit(hi) * 16 + hexDigit(lo)) / 255.0f;
        };
        // Eight digits start with alpha: "#80FF0000" gives alpha 128/255, about 0.5, and full red.
        // Any other length is read as six digits with alpha 1, and digits past the end count as 0.
        if (len == 9) {
            values[0] = pair(1);
            values[1] = pair(3);
            values[2] = pair(5);
            values[3] = pair(7);
        } else {
            values[0] = 1;
            values[1] = pair(1);
            values[2] = pair(3);
            values[3] = pair(5);
        }
        return;
    }
    if (std::strncmp(text, "sc#", 3) == 0) {
        int commas = 0;
        for (const char *s = text; *s; ++s)
            commas += *s == ',';
        // Two commas mean three components with alpha left at 1; three commas mean that alpha
        // comes first.
        if (commas == 2)
            std::sscanf(text, "sc#%g,%g,%g", &values[1], &values[2], &values[3]);
        else if (commas == 3)
            std::sscanf(text, "sc#%g,%g,%g,%g", &values[0], &values[1], &values[2], &values[3]);
        return;
    }
    if (std::strncmp(text, "ContextColor ", 13) == 0) {
        char buf[1024];
        gfx_copy_string(buf, text, sizeof(buf));
        // The word after "ContextColor" is skipped without being used. The colour space follows
        // from the count of numbers alone. Without a space behind that word the defaults stay.
        const char *s = std::strchr(buf + 13, ' ');
        if (!s)
            return;
        ++s;
        int n = 1;
        for (const char *t = s; *t; ++t)
            n += *t == ',';
        // The caller's array holds 32 values: the rest of a longer list is dropped.
        const int stored = n < 32 ? n : 32;
        for (int i = 0; i < stored; ++i) {
            if (s && *s) {
                values[i] = gfx_parse_float(s);
                s = std::strchr(s, ',');
                if (s) {
                    ++s;
                    if (*s == ' ')
                        ++s;
                }
            } else {
                values[i] = 0;
            }
        }
        // n includes alpha, so 4 numbers are alpha and RGB, and 5 are alpha and CMYK. Other counts
        // are taken as gray.
        if (n == 4)
            *colorspace = gfx_colorspace_device_rgb();
        else if (n == 5)
            *colorspace = gfx_colorspace_device_cmyk();
        else
            *colorspace = gfx_colorspace_device_gray();
    }
}

void context_set_color(xps_document_t *doc, gfx_colorspace_t *colorspace, const float *values)
{
    doc->colorspace = colorspace;
    const int n = colorspace ? colorspace->n : 0;
    // values[0] is alpha, so components are read from index 1 on. The limit of 8 is the size of
    // the record's colour array.
    for (int i = 0; i < n && i < 8; ++i)
        doc->color[i] = values[i + 1];
    // opacity_top counts the stacked opacities, so the one in force is at opacity_top - 1. With 2
    // entries, the top one being 0.5, and a colour alpha of 0.8, the result is 0.4. An empty stack
    // leaves the colour's alpha unchanged.
    const int top = doc->opacity_top > 0 && doc->opacity_top <= 64 ? doc->opacity_top - 1 : 0;
    doc->alpha = values[0] * (doc->opacity_top > 0 ? doc->opacity[top] : 1.0f);
}
