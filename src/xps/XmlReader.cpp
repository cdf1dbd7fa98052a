/*
 * Turns XPS markup into a tree of heap nodes and then replaces its markup-compatibility blocks by
 * the branch this reader supports. xml_parse_buffer converts UTF-16 input if needed and runs
 * xml_scan, which appends elements under a holder node on the stack and tracks the open element
 * through parser state. Once the top-level nodes are detached from that holder, the resolve pass
 * walks the tree with a stack of namespace prefixes and splices branches in place. Names and
 * values are copied out of the input, so the tree outlives the buffer, and xml_node_free releases
 * it.
 */
#include "xps/XmlReader.h"

#include "core/gfx_memory.h"
#include "core/gfx_string.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
        || c == '-' || c == '_' || c == ':';
}

void copyName(char *dst, const char *src, size_t len)
{
    // Name fields hold 48 bytes, so 47 characters and the terminator fit. Longer names are cut,
    // and two names that differ only after that point compare equal later.
    if (len > 47)
        len = 47;
    std::memcpy(dst, src, len);
    dst[len] = 0;
}

// The open elements form a stack through their parent pointers: current is the innermost one and
// depth counts how many lie above root. The root is a holder that is never handed out.
struct xml_parser_t
{
    xml_node_t root;
    xml_node_t *current;
    int depth;
};

bool xml_push_node(xml_parser_t &p, const char *name, size_t len)
{
    // The check comes before the allocation, so a refused element leaves nothing to free and the
    // tree stays consistent for the cleanup in xml_parse_buffer.
    if (p.depth >= kXmlMaxDepth)
        return false;
    auto *node = static_cast<xml_node_t *>(gfx_malloc(sizeof(xml_node_t)));
    std::memset(node, 0, sizeof(xml_node_t));
    copyName(node->name, name, len);
    node->parent = p.current;
    // last_child makes appending constant-time and keeps document order. It is null exactly when
    // the child list is empty.
    if (p.current->last_child)
        p.current->last_child->next_sibling = node;
    else
        p.current->first_child = node;
    p.current->last_child = node;
    p.current = node;
    ++p.depth;
    return true;
}

void xml_pop_node(xml_parser_t &p)
{
    // At the holder root this does nothing, so a surplus closing tag leaves both current and depth
    // as they are.
    if (p.current != &p.root) {
        p.current = p.current->parent;
        --p.depth;
    }
}

void xml_set_attr_value(xml_attr_t *attr, const char *raw, size_t len)
{
    // Decoding does not lengthen the text, so the raw length plus a terminator is enough. For
    // example, "a&lt;b" takes 6 raw bytes and is stored as the 3 bytes "a<b".
    char *out = static_cast<char *>(gfx_malloc(len + 1));
    size_t o = 0;
    size_t i = 0;
    while (i < len) {
        if (raw[i] == '&') {
            // The reference is decoded from a bounded copy so that it never reads past the
            // closing quote.
            char ref[16];
            // At most 15 bytes are copied, leaving room for the terminator. A reference whose
            // semicolon lies beyond them is not recognised, and its "&" is kept as plain text.
            size_t n = len - i < sizeof(ref) - 1 ? len - i : sizeof(ref) - 1;
            std::memcpy(ref, raw + i, n);
            ref[n] = 0;
            int cp = 0;
            const int used = xml_decode_entity(ref, &cp);
            char buf[4];
            const int w = gfx_utf8_encode(buf, cp);
            // A decoded reference is never longer than its text ("&#0;" and longer).
            if (o + size_t(w) <= len) {
                std::memcpy(out + o, buf, size_t(w));
                o += size_t(w);
            }
            i += size_t(used);
        } else {
            out[o++] = raw[i++];
        }
    }
    out[o] = 0;
    attr->value = out;
}

const char *findText(const char *from, const char *end, const char *what)
{
    const size_t n = std::strlen(what);
    for (const char *s = from; s + n <= end; ++s) {
        if (std::memcmp(s, what, n) == 0)
            return s;
    }
    return nullptr;
}

// The scanning loop; false on a syntax error or too deep a nesting.
bool xml_scan(xml_parser_t &p, const char *s, const char *end)
{
    for (;;) {
        // Text between tags is skipped without being stored. Reaching the end of the data here
        // counts as success, even with elements still open.
        while (s < end && *s != '<')
            ++s;
        if (s >= end)
            return true;
        ++s;
        if (s < end && *s == '/') {
            ++s;
            while (s < end && isSpace(*s))
                ++s;
            while (s < end && isNameChar(*s))
                ++s;
            while (s < end && isSpace(*s))
                ++s;
            if (s >= end || *s != '>')
                return false;
            ++s;
            // The name in the closing tag was skipped, not compared: whichever element is
            // innermost gets closed.
            xml_pop_node(p);
            continue;
        }
        if (s < end && *s == '!') {
            // Comments and CDATA sections are jumped over whole, so a "<" inside them does not
            // start an element. Other "<!" constructs, a DOCTYPE among them, fail the parse.
            if (end - s >= 3 && std::memcmp(s, "!--", 3) == 0) {
                const char *close = findText(s + 3, end, "-->");
                if (!close)
                    return false;
                s = close + 3;
                continue;
            }
            if (end - s >= 8 && std::memcmp(s, "![CDATA[", 8) == 0) {
                const char *close = findText(s + 8, end, "]]>");
                if (!close)
                    return false;
                s = close + 3;
                continue;
            }
            return false;
        }
        if (s < end && *s == '?') {
            const char *close = findText(s + 1, end, "?>");
            if (!close)
                return false;
            s = close + 2;
            continue;
        }
        while (s < end && isSpace(*s))
            ++s;
        if (s >= end || !isNameChar(*s))
            return false;
        const char *name = s;
        while (s < end && isNameChar(*s))
            ++s;
        // The element is pushed before its attributes are read, because the attribute loop below
        // attaches them to p.current.
        if (!xml_push_node(p, name, size_t(s - name)))
            return false;
        if (s < end && *s == '>') {
            ++s;
            continue;
        }
        // An empty-element tag has no closing tag to come, so it is popped at once; otherwise the
        // following siblings would become its children.
        if (end - s >= 2 && s[0] == '/' && s[1] == '>') {
            s += 2;
            xml_pop_node(p);
            continue;
        }
        if (s >= end || !isSpace(*s))
            return false;
        for (;;) {
            while (s < end && isSpace(*s))
                ++s;
            if (s < end && *s == '>') {
                ++s;
                break;
            }
            if (end - s >= 2 && s[0] == '/' && s[1] == '>') {
                s += 2;
                xml_pop_node(p);
                break;
            }
            if (s >= end || !isNameChar(*s))
                return false;
            const char *an = s;
            while (s < end && isNameChar(*s))
                ++s;
            auto *attr = static_cast<xml_attr_t *>(gfx_malloc(sizeof(xml_attr_t)));
            std::memset(attr, 0, sizeof(xml_attr_t));
            copyName(attr->name, an, size_t(s - an));
            // The attribute is linked in before its value is parsed. If the syntax check fails
            // further on, freeing the tree also frees this record, whose value is still null from
            // the memset.
            attr->next = p.current->attrs;
            p.current->attrs = attr;
            while (s < end && isSpace(*s))
                ++s;
            if (s >= end || *s != '=')
                return false;
            ++s;
            while (s < end && isSpace(*s))
                ++s;
            if (s >= end || (*s != '"' && *s != '\''))
                return false;
            const char quote = *s++;
            const char *value = s;
            // Only the opening quote character ends the value, so ">" and the other kind of quote
            // may occur inside it.
            while (s < end && *s != quote)
                ++s;
            if (s >= end)
                return false;
            xml_set_attr_value(attr, value, size_t(s - value));
            ++s;
        }
    }
}

void freeAttrs(xml_attr_t *a)
{
    while (a) {
        xml_attr_t *next = a->next;
        free(a->value);
        free(a);
        a = next;
    }
}

} // namespace

// Numeric references are tried first, then the five predefined names, then a bare "&". For
// "&#x41;" strtol stops at the semicolon, so the code point is 65 and 6 bytes are consumed. The
// result is at least 1, which keeps the loop in xml_set_attr_value moving.
int xml_decode_entity(const char *text, int *codepoint)
{
    if (std::strncmp(text, "&#x", 3) == 0 || std::strncmp(text, "&#", 2) == 0) {
        const bool hex = text[2] == 'x';
        const char *digits = text + (hex ? 3 : 2);
        char *stop = nullptr;
        // A number too large for long is clamped by strtol to the largest long, which the range
        // test below then turns into the replacement character.
        const long v = std::strtol(digits, &stop, hex ? 16 : 10);
        if (stop && *stop == ';') {
            // Out-of-range values become the replacement character.
            *codepoint = (v < 0 || v > 0x10FFFF) ? 0xFFFD : int(v);
            return int(stop + 1 - text);
        }
    }
    static const struct
    {
        const char *text;
        int cp;
    } named[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    for (const auto &n : named) {
        const size_t len = std::strlen(n.text);
        if (std::strncmp(text, n.text, len) == 0) {
            *codepoint = n.cp;
            return int(len);
        }
    }
    *codepoint = '&';
    return 1;
}

namespace {

constexpr char kCompatibilityNs[] = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The namespaces this reader understands; a Choice that requires any other is passed over.
bool understoodNamespace(const char *uri)
{
    return std::strcmp(uri, "http://schemas.microsoft.com/xps/2005/06") == 0
        || std::strcmp(uri, "http://schemas.openxps.org/oxps/v1.0") == 0;
}

// Prefix declarations in force, innermost last.
struct NamespaceScope
{
    std::vector<std::pair<std::string, std::string>> bindings;

    size_t enter(const xml_node_t *node)
    {
        // The mark is the stack height before this element's declarations. Passing it to leave
        // drops them again, so enter and leave must nest like the elements themselves.
        const size_t mark = bindings.size();
        for (const xml_attr_t *a = node->attrs; a; a = a->next) {
            // Only prefixed declarations are kept, stored without the "xmlns:" part. A default
            // namespace is not recorded, and isCompatibility rejects unprefixed names accordingly.
            if (std::strncmp(a->name, "xmlns:", 6) == 0 && a->value)
                bindings.emplace_back(a->name + 6, a->value);
        }
        return mark;
    }
    void leave(size_t mark) { bindings.resize(mark); }
    const char *uriOf(const std::string &prefix) const
    {
        // Searching from the back lets an inner declaration hide an outer one of the same prefix.
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
            if (it->first == prefix)
                return it->second.c_str();
        }
        return nullptr;
    }
    // Whether the element's prefix names the compatibility namespace and its local name is
    // the one given.
    bool isCompatibility(const xml_node_t *node, const char *local) const
    {
        const char *colon = std::strchr(node->name, ':');
        if (!colon || std::strcmp(colon + 1, local) != 0)
            return false;
        const char *uri = uriOf(std::string(node->name, size_t(colon - node->name)));
        return uri && std::strcmp(uri, kCompatibilityNs) == 0;
    }
};

// The Requires attribute of a Choice, written bare or with the compatibility prefix.
const char *requiresAttr(const xml_node_t *choice)
{
    if (const char *bare = xml_node_attr(choice, "Requires"))
        return bare;
    // Any prefix in front of "Requires" is accepted here, since the prefix is not looked up in the
    // scope.
    for (const xml_attr_t *a = choice->attrs; a; a = a->next) {
        const char *colon = std::strchr(a->name, ':');
        if (colon && std::strcmp(colon + 1, "Requires") == 0)
            return a->value;
    }
    return nullptr;
}

bool choiceUnderstood(const xml_node_t *choice, NamespaceScope &scope)
{
    const char *required = requiresAttr(choice);
    if (!required)
        return false;
    // The Choice may itself declare the prefixes it requires, so its declarations must be in force
    // before the list is read. They are dropped again before returning.
    const size_t mark = scope.enter(choice);
    bool understood = false;
    // Requires is a whitespace-separated list of prefixes, and one unknown entry rejects the
    // Choice. With "a b", where only a maps to an understood namespace, the result is false. A
    // blank list also gives false, because understood starts that way.
    for (const char *s = required; *s;) {
        while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
            ++s;
        const char *end = s;
        while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r')
            ++end;
        if (end == s)
            break;
        const char *uri = scope.uriOf(std::string(s, size_t(end - s)));
        understood = uri && understoodNamespace(uri);
        if (!understood)
            break;
        s = end;
    }
    scope.leave(mark);
    return understood;
}

// Replaces each alternate-content block among the node's children by the content of the
// branch this reader takes: the first Choice whose required namespaces it understands,
// else the Fallback, else nothing. The taken content is looked at again, so that blocks
// nested in it resolve too.
void resolveChildren(xml_node_t *node, NamespaceScope &scope, int depth)
{
    // Top-level elements count as level 1, so a tree as deep as the parser accepts is walked
    // completely. The test bounds the recursion for deeper trees.
    if (depth > kXmlMaxDepth)
        return;
    xml_node_t *previous = nullptr;
    xml_node_t *c = node->first_child;
    while (c) {
        // The declarations are entered before the name is tested because the block often declares
        // the compatibility prefix on itself.
        const size_t mark = scope.enter(c);
        if (!scope.isCompatibility(c, "AlternateContent")) {
            resolveChildren(c, scope, depth + 1);
            scope.leave(mark);
            previous = c;
            c = c->next_sibling;
            continue;
        }
        xml_node_t *taken = nullptr;
        for (xml_node_t *branch = c->first_child; branch && !taken; branch = branch->next_sibling) {
            if (scope.isCompatibility(branch, "Choice") && choiceUnderstood(branch, scope))
                taken = branch;
        }
        // The Fallback is looked for only after no Choice was taken, so its position among the
        // branches does not matter.
        for (xml_node_t *branch = c->first_child; branch && !taken; branch = branch->next_sibling) {
            if (scope.isCompatibility(branch, "Fallback"))
                taken = branch;
        }
        scope.leave(mark);
        // Move the taken branch's children into the block's place, then free the block.
        xml_node_t *first = taken ? taken->first_child : nullptr;
        xml_node_t *last = taken ? taken->last_child : nullptr;
        if (taken) {
            // Detaching the children from the branch keeps them alive when the block is freed
            // below.
            taken->first_child = nullptr;
            taken->last_child = nullptr;
        }
        xml_node_t *after = c->next_sibling;
        // xml_node_free also frees following siblings, so the block must be cut from its list
        // first.
        c->next_sibling = nullptr;
        xml_node_free(c);
        // The list still ends at last here. Running this loop before the siblings after the block
        // are joined on limits it to the nodes that change parent.
        for (xml_node_t *k = first; k; k = k->next_sibling)
            k->parent = node;
        if (first) {
            last->next_sibling = after;
            (previous ? previous->next_sibling : node->first_child) = first;
            // Continuing at the first spliced node, with previous unchanged, is what lets a block
            // nested directly in the taken content be resolved in turn.
            c = first;
        } else {
            (previous ? previous->next_sibling : node->first_child) = after;
            c = after;
        }
        // If the block was the last child, last_child still points at the freed node. It moves to
        // the end of the spliced content or, with nothing taken, to the node before the block,
        // which is null for an emptied list.
        if (!after)
            node->last_child = first ? last : previous;
    }
}

} // namespace

void xml_resolve_alternate_content(xml_node_t *root)
{
    NamespaceScope scope;
    // Top-level nodes are searched for blocks but not replaced themselves, so the caller's root
    // pointer stays valid.
    for (xml_node_t *top = root; top; top = top->next_sibling) {
        const size_t mark = scope.enter(top);
        resolveChildren(top, scope, 1);
        scope.leave(mark);
    }
}

xml_node_t *xml_parse_buffer(const char *data, int length)
{
    if (!data || length <= 0)
        return nullptr;
    char *converted = gfx_utf16_bom_to_utf8(data, length);
    const char *text = converted ? converted : data;
    // After conversion the byte count differs from the input's, so it is measured on the converted
    // text.
    const int textLength = text == data ? length : int(std::strlen(text));
    xml_parser_t p;
    std::memset(&p.root, 0, sizeof(p.root));
    p.current = &p.root;
    p.depth = 0;
    const bool ok = xml_scan(p, text, text + textLength);
    if (converted && converted != data)
        free(converted);
    if (!ok) {
        // The holder lives on the stack, so freeing starts at its first child. That releases
        // whatever was built before the error.
        xml_node_free(p.root.first_child);
        return nullptr;
    }
    // The parents still point at the holder, which goes away when this function returns.
    for (xml_node_t *n = p.root.first_child; n; n = n->next_sibling)
        n->parent = nullptr;
    xml_resolve_alternate_content(p.root.first_child);
    return p.root.first_child;
}

bool xml_named(const xml_node_t *node, const char *name)
{
    return node && std::strcmp(node->name, name) == 0;
}

const char *xml_node_attr(const xml_node_t *node, const char *name)
{
    if (!node)
        return nullptr;
    // The parser puts each new attribute in front, so for a name written twice this finds the
    // later one.
    for (const xml_attr_t *a = node->attrs; a; a = a->next) {
        if (std::strcmp(a->name, name) == 0)
            return a->value;
    }
    return nullptr;
}

void xml_node_free(xml_node_t *node)
{
    // Children are spliced in front of the following siblings, so the whole tree is freed
    // in one loop whatever its depth.
    while (node) {
        if (node->first_child) {
            // This relies on last_child being the true end of the list, otherwise nodes would be
            // lost. For A with children B and C and sibling D, the chain becomes A, B, C, D before
            // A is freed.
            node->last_child->next_sibling = node->next_sibling;
            node->next_sibling = node->first_child;
            node->first_child = nullptr;
            node->last_child = nullptr;
        }
        xml_node_t *next = node->next_sibling;
        freeAttrs(node->attrs);
        free(node);
        node = next;
    }
}
